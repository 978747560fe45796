#pragma once

#include "searchmodel/LiveSearchView.h"
#include "ui/TwoLineRowButton.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class SearchWindowApplication;
class TextSearchController;

// One saved View in a list of Views: the View's symbol (`pinnedSymbol`,
// "pin.fill" or the outlined "pin", when pinned, else
// "line.3.horizontal.decrease.circle") beside its name.
class SearchLiveViewRow : public TwoLineRowButton
{
    Q_OBJECT

public:
    static inline const QString filledPin = QStringLiteral("pin.fill");
    static inline const QString outlinedPin = QStringLiteral("pin");

    SearchLiveViewRow(const LiveSearchView &view, const QString &pinnedSymbol = filledPin,
        QWidget *parent = nullptr);

    const QUuid &viewID() const { return m_id; }
    // The name of the symbol the row shows.
    QString symbol() const;

protected:
    void paintBackground(QPainter &painter, const QRectF &shape) override;
    void paintSymbol(QPainter &painter, const QRectF &box) override;

private:
    QUuid m_id;
    bool m_pinned;
    QString m_pinnedSymbol;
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
