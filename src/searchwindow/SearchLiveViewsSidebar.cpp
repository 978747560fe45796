/*
 * Shows the registry's saved searches as a column of rows and passes clicks and menu choices on to
 * the application or the registry. update() compares the published views with the ones last shown
 * and rebuilds the rows only on a difference. The column does not subscribe to the registry, so
 * its owner has to call update() when the views change. Pinning and deleting run as coroutines
 * that nobody waits for; their failures end up as the controller's message. The rows draw their
 * own symbols with the painting helpers at the top.
 */
#include "searchwindow/SearchLiveViewsSidebar.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowApplication.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchController.h"
#include "platform/widgets/ThemedIcon.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace vantrel {

namespace {

constexpr int kRowSymbolSide = 16;
constexpr int kRowPadding = 6;
constexpr int kRowSpacing = 6;

const QString kViewSymbol = QStringLiteral("line.3.horizontal.decrease.circle");

// A pin, filled or outlined: a round head over a short needle.
void paintPin(QPainter &painter, const QRectF &box, const QColor &colour, bool filled)
{
    // All measures are fractions of the box width, so the pin scales with it. In a 16 pixel box
    // the head has a radius of 4.48 and its centre lies 5.12 below the top.
    const qreal side = box.width();
    const QPointF head(box.center().x(), box.top() + side * 0.32);
    painter.setPen(QPen(colour, side * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(head, QPointF(head.x(), box.bottom() - side * 0.05));
    if (filled) {
        // Without a pen the filled head keeps its exact radius; a stroke would widen it by half
        // the pen's thickness.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        painter.setPen(QPen(colour, side * 0.08));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(head, side * 0.28, side * 0.28);
    painter.drawRect(QRectF(head.x() - side * 0.3, head.y() + side * 0.18, side * 0.6, side * 0.1));
}

// Three lines of falling length inside a circle: a filter.
void paintFilterCircle(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal side = box.width();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, side * 0.08));
    // The inset keeps the stroke inside the box: at 16 pixels it is 0.96, while half the pen is
    // 0.64.
    painter.drawEllipse(box.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06));
    painter.setPen(QPen(colour, side * 0.08, Qt::SolidLine, Qt::RoundCap));
    const qreal centre = box.center().x();
    const qreal widths[] = {0.46, 0.32, 0.16};
    for (int i = 0; i < 3; ++i) {
        // At 16 pixels the lines lie 5.44, 8 and 10.56 below the top and are 7.36, 5.12 and 2.56
        // long, before the round caps.
        const qreal y = box.top() + side * (0.34 + 0.16 * i);
        const qreal half = side * widths[i] / 2;
        painter.drawLine(QPointF(centre - half, y), QPointF(centre + half, y));
    }
}

// Runs a pin, unpin or delete; its failure becomes the window's message.
QCoro::Task<void> reportViewChangeFailure(
    QCoro::Task<void> change, QPointer<TextSearchController> model)
{
    std::optional<QString> failure;
    try {
        // A failure of the change is rethrown here, which is why the wait sits inside the try
        // block.
        co_await std::move(change);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (failure && model)
        model->setMessage(*failure);
}

} // namespace

// ---- One row.

SearchLiveViewRow::SearchLiveViewRow(
    const LiveSearchView &view, const QString &pinnedSymbol, QWidget *parent)
    : TwoLineRowButton(
        view.name, {kRowSymbolSide, kRowPadding, kRowPadding, kRowSpacing, 5}, parent)
    , m_id(view.id)
    , m_pinned(view.pinned)
    , m_pinnedSymbol(pinnedSymbol)
{
    setObjectName(QStringLiteral("search.liveView"));
    setToolTip(plainToolTip(searchScopeBehaviorLabel(view.rule.scope.kind)
        + QStringLiteral(" \u00B7 ") + view.rule.query));
}

QString SearchLiveViewRow::symbol() const
{
    return m_pinned ? m_pinnedSymbol : kViewSymbol;
}

void SearchLiveViewRow::paintBackground(QPainter &painter, const QRectF &shape)
{
    // Leaves one pixel free on each side, so the backgrounds of neighbouring rows do not touch
    // although the list has no spacing.
    TwoLineRowButton::paintBackground(painter, shape.adjusted(1, 1, -1, -1));
}

void SearchLiveViewRow::paintSymbol(QPainter &painter, const QRectF &box)
{
    const QColor accent = palette().color(QPalette::Highlight);
    // A pinned row draws a filled pin only when it was given the filledPin symbol, and an outlined
    // one for any other name. An unpinned row shows the filter circle.
    if (m_pinned)
        paintPin(painter, box, accent, m_pinnedSymbol == filledPin);
    else
        paintFilterCircle(painter, box, accent);
}

// ---- The column.

SearchLiveViewsSidebar::SearchLiveViewsSidebar(TextSearchController &model,
    DocumentRegistry &registry, SearchWindowApplication *application, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_registry(registry)
    , m_application(application)
{
    setObjectName(QStringLiteral("search.liveViews"));
    setFixedWidth(190);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);

    auto *heading = new QLabel(QStringLiteral("Live Views"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setContentsMargins(12, 0, 12, 0);
    column->addWidget(heading);
    QLabel *hint = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, this);
    hint->setText(QStringLiteral("Saved searches update while their windows are visible."));
    hint->setWordWrap(true);
    hint->setContentsMargins(12, 0, 12, 0);
    column->addWidget(hint);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("search.liveViewList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The row container follows the width of the viewport, so rows fit the column without the
    // horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(scroll);
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(6, 0, 6, 0);
    m_list->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top; update() inserts in front of
    // it.
    m_list->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);

    QLabel *footer = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, this);
    footer->setText(QStringLiteral("Deleting a View keeps every document."));
    footer->setWordWrap(true);
    footer->setContentsMargins(12, 12, 12, 12);
    column->addWidget(footer);
    update();
}

void SearchLiveViewsSidebar::update()
{
    const QList<LiveSearchView> &views = m_registry.searchViews();
    // Skipping equal lists keeps the existing rows, with their hover and focus, when update() is
    // called without a change. m_built lets the first call through even if there are no views yet.
    if (m_built && views == m_shown)
        return;
    m_built = true;
    m_shown = views;
    // Rows are made afresh in the published order.
    for (SearchLiveViewRow *row : std::as_const(m_rows)) {
        m_list->removeWidget(row);
        // Deletion waits for the event loop, since this may run inside a signal sent by one of
        // these rows. Until then a row is out of the layout but still a child of the container, so
        // it must be hidden or it would be painted over the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const LiveSearchView &view : views) {
        auto *row
            = new SearchLiveViewRow(view, SearchLiveViewRow::filledPin, m_list->parentWidget());
        // The handlers hold copies of the id and the view, because the reference points into the
        // registry's list, which can change before a click arrives.
        const QUuid id = view.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { openView(id); });
        connect(row, &QWidget::customContextMenuRequested, this,
            [this, row, view](const QPoint &at) { showMenu(view, row->mapToGlobal(at)); });
        // Inserts just before the stretch, which keeps the published order. With only the stretch
        // present the count is 1 and the first row goes to index 0, the next one to index 1.
        m_list->insertWidget(m_list->count() - 1, row);
        m_rows.append(row);
    }
}

void SearchLiveViewsSidebar::showMenu(const LiveSearchView &view, const QPoint &at)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("search.liveViewMenu"));
    // popup() returns at once, so the menu cannot live on the stack; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = view.id;
    // The caption comes from the view as it was when its row was built. The action carries only
    // the id.
    menu->addAction(view.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), this,
        [this, id] { togglePinned(id); });
    QAction *remove
        = menu->addAction(QStringLiteral("Delete View"), this, [this, id] { deleteView(id); });
    // The destructive item carries the delete symbol.
    remove->setIcon(themedIcon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon, this));
    menu->popup(at);
}

void SearchLiveViewsSidebar::openView(const QUuid &viewID)
{
    // The application shows the window and reports its own failures.
    if (m_application)
        m_application->openSearchViewWindow(viewID);
}

void SearchLiveViewsSidebar::togglePinned(const QUuid &viewID)
{
    // The returned task is dropped on purpose: the change goes on by itself, and the list shows
    // the result at the next update() after the registry has changed.
    reportViewChangeFailure(vantrel::toggleViewPinned(m_registry, viewID), &m_model);
}

void SearchLiveViewsSidebar::deleteView(const QUuid &viewID)
{
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    reportViewChangeFailure(vantrel::deleteView(m_registry, viewID), &m_model);
}

} // namespace vantrel
