#pragma once

#include "search/model/LiveSearchView.h"

#include <QAbstractButton>
#include <QList>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class SearchWindowApplication;
class TextSearchController;

// One saved View in the sidebar: the whole row is a plain button showing the
// View's symbol ("pin.fill" when pinned, else
// "line.3.horizontal.decrease.circle") and its name on at most two lines.
// Its text is the name, so it reads and is found by the name.
class SearchLiveViewRow : public QAbstractButton
{
    Q_OBJECT

public:
    SearchLiveViewRow(const LiveSearchView &view, QWidget *parent = nullptr);

    const QUuid &viewID() const { return m_id; }
    // The name of the symbol the row shows.
    QString symbol() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The name's lines within `width`, at most two, the second elided.
    QStringList nameLines(int width) const;
    int textWidth(int rowWidth) const;

    QUuid m_id;
    QString m_name;
    bool m_pinned;
    bool m_hovered = false;
};

// The "Live Views" column of the search panel: every saved View of the
// library in the order the registry publishes them. A click opens the View
// in its own window; the context menu pins, unpins or deletes it. A failed
// pin or delete becomes the controller's message (the window's "Search"
// alert). Keeps no state of its own.
class SearchLiveViewsSidebar : public QWidget
{
    Q_OBJECT

public:
    SearchLiveViewsSidebar(TextSearchController &model, DocumentRegistry &registry,
        SearchWindowApplication *application, QWidget *parent = nullptr);

    // Shows the registry's Views as they are now.
    void update();
    const QList<SearchLiveViewRow *> &rows() const { return m_rows; }

    // The row actions, also reached from each row's context menu.
    void openView(const QUuid &viewID);
    void togglePinned(const QUuid &viewID);
    void deleteView(const QUuid &viewID);

private:
    void showMenu(const LiveSearchView &view, const QPoint &at);

    TextSearchController &m_model;
    DocumentRegistry &m_registry;
    SearchWindowApplication *m_application;
    QVBoxLayout *m_list;
    QList<SearchLiveViewRow *> m_rows;
    QList<LiveSearchView> m_shown;
    bool m_built = false;
};

} // namespace vantrel
