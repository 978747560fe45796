#include "searchwindow/SearchLiveViewsSidebar.h"

#include "searchwindow/SearchWindowApplication.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchController.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <utility>

namespace vantrel {

namespace {

constexpr int kRowSymbolSide = 16;
constexpr int kRowPadding = 6;
constexpr int kRowSpacing = 6;

const QString kPinSymbol = QStringLiteral("pin.fill");
const QString kViewSymbol = QStringLiteral("line.3.horizontal.decrease.circle");

// A filled pin: a round head over a short needle.
void paintPin(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal side = box.width();
    const QPointF head(box.center().x(), box.top() + side * 0.32);
    painter.setPen(QPen(colour, side * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(head, QPointF(head.x(), box.bottom() - side * 0.05));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(head, side * 0.28, side * 0.28);
    painter.drawRect(QRectF(head.x() - side * 0.3, head.y() + side * 0.18, side * 0.6, side * 0.1));
}

// Three lines of falling length inside a circle: a filter.
void paintFilterCircle(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal side = box.width();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, side * 0.08));
    painter.drawEllipse(box.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06));
    painter.setPen(QPen(colour, side * 0.08, Qt::SolidLine, Qt::RoundCap));
    const qreal centre = box.center().x();
    const qreal widths[] = {0.46, 0.32, 0.16};
    for (int i = 0; i < 3; ++i) {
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
        co_await std::move(change);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (failure && model)
        model->setMessage(*failure);
}

} // namespace

// ---- One row.

SearchLiveViewRow::SearchLiveViewRow(const LiveSearchView &view, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(view.id)
    , m_name(view.name)
    , m_pinned(view.pinned)
{
    setObjectName(QStringLiteral("search.liveView"));
    // An ampersand in a name is shown, not taken as a mnemonic.
    setText(QString(view.name).replace(u'&', QStringLiteral("&&")));
    setAccessibleName(view.name);
    setToolTip(searchScopeBehaviorLabel(view.rule.scope.kind) + QStringLiteral(" \u00B7 ")
        + view.rule.query);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString SearchLiveViewRow::symbol() const
{
    return m_pinned ? kPinSymbol : kViewSymbol;
}

int SearchLiveViewRow::textWidth(int rowWidth) const
{
    return qMax(1, rowWidth - 2 * kRowPadding - kRowSymbolSide - kRowSpacing);
}

QStringList SearchLiveViewRow::nameLines(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(m_name, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest of the name, elided.
            lines.append(metrics.elidedText(m_name.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(m_name.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int SearchLiveViewRow::heightForWidth(int width) const
{
    const int lines = static_cast<int>(nameLines(textWidth(width)).size());
    return qMax(kRowSymbolSide, lines * fontMetrics().lineSpacing()) + 2 * kRowPadding;
}

QSize SearchLiveViewRow::sizeHint() const
{
    const int width = 170;
    return {width, heightForWidth(width)};
}

void SearchLiveViewRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QAbstractButton::enterEvent(event);
    QWidget::update();
}

void SearchLiveViewRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QAbstractButton::leaveEvent(event);
    QWidget::update();
}

void SearchLiveViewRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || isDown() || hasFocus()) {
        QColor wash = palette().color(QPalette::Text);
        wash.setAlphaF(isDown() ? 0.14 : 0.07);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        painter.fillPath(shape, wash);
    }
    const QStringList lines = nameLines(textWidth(width()));
    const int lineHeight = fontMetrics().lineSpacing();
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    const int top = (height() - textHeight) / 2;
    const QRectF symbolBox(
        kRowPadding, (height() - kRowSymbolSide) / 2.0, kRowSymbolSide, kRowSymbolSide);
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_pinned)
        paintPin(painter, symbolBox, accent);
    else
        paintFilterCircle(painter, symbolBox, accent);
    painter.setPen(palette().color(QPalette::Text));
    const int left = kRowPadding + kRowSymbolSide + kRowSpacing;
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(
            QRect(left, top + static_cast<int>(i) * lineHeight, textWidth(width()), lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(scroll);
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(6, 0, 6, 0);
    m_list->setSpacing(0);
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
    if (m_built && views == m_shown)
        return;
    m_built = true;
    m_shown = views;
    // Rows are made afresh in the published order.
    for (SearchLiveViewRow *row : std::as_const(m_rows)) {
        m_list->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const LiveSearchView &view : views) {
        auto *row = new SearchLiveViewRow(view, m_list->parentWidget());
        const QUuid id = view.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { openView(id); });
        connect(row, &QWidget::customContextMenuRequested, this,
            [this, row, view](const QPoint &at) { showMenu(view, row->mapToGlobal(at)); });
        m_list->insertWidget(m_list->count() - 1, row);
        m_rows.append(row);
    }
}

void SearchLiveViewsSidebar::showMenu(const LiveSearchView &view, const QPoint &at)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("search.liveViewMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = view.id;
    menu->addAction(view.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), this,
        [this, id] { togglePinned(id); });
    QAction *remove
        = menu->addAction(QStringLiteral("Delete View"), this, [this, id] { deleteView(id); });
    // The destructive item carries the delete symbol.
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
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
    reportViewChangeFailure(vantrel::toggleViewPinned(m_registry, viewID), &m_model);
}

void SearchLiveViewsSidebar::deleteView(const QUuid &viewID)
{
    reportViewChangeFailure(vantrel::deleteView(m_registry, viewID), &m_model);
}

} // namespace vantrel
