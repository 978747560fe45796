#pragma once

#include "records/RecoveryDocument.h"

#include <QAbstractButton>
#include <QPoint>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;

namespace vantrel {

class DocumentRegistry;

// One document's tab: the document's kind as a symbol, its title on one line
// and a dot while it is modified; the selected tab is wider, lighter and
// underlined in the accent colour. The owner reacts to clicks.
class RecoveryTabItem : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int minimumTabWidth = 80;
    static constexpr int maximumSelectedWidth = 280;
    static constexpr int maximumWidth = 170;
    static constexpr int padding = 8;
    static constexpr int spacing = 5;
    static constexpr int dotSize = 5;

    RecoveryTabItem(QUuid documentID, QWidget *parent = nullptr);

    const QUuid &documentID() const { return m_documentID; }
    // Reads the title, kind, modified state and selection afresh; whether the
    // width the tab asks for may have changed.
    bool refresh(const DocumentRegistry &registry, const std::optional<QUuid> &selected);

    bool isSelected() const { return m_selected; }
    bool isModified() const { return m_modified; }
    const QString &title() const { return m_title; }
    // The symbol's name: "doc.text", "text.alignleft" or
    // "chevron.left.forwardslash.chevron.right".
    const QString &iconName() const { return m_iconName; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The drag data of this tab, made when a drag starts; without it the tab
    // cannot be dragged.
    std::function<QMimeData *()> dragData;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int maximumTabWidth() const;

    QUuid m_documentID;
    // What the last refresh read: a refresh with the same header, selection
    // and state has nothing to redo (a window may hold thousands of tabs).
    std::optional<std::optional<RecoveryDocument>> m_shownHeader;
    QString m_title;
    QString m_iconName;
    bool m_selected = false;
    bool m_modified = false;
    std::optional<QPoint> m_pressedAt;
};

} // namespace vantrel
