/*
 * Shows the library's workspaces as sidebar rows and turns clicks and menu choices into commands.
 * The section builds rows from the registry, the model compares them with those it holds and
 * signals the difference, and the delegate paints and measures from one shared layout. The
 * highlighted and revealed workspaces are kept as ids beside the rows, so they survive a rebuild.
 * The button under the revealed row is a widget laid over space the layout reserves, so it is
 * placed again after a refresh. Library changes go to the window's command runner as coroutines.
 */
#include "sidebar/LibraryWorkspaceSection.h"

#include "sidebar/LibrarySidebarApplication.h"

#include "ui/TextStyle.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QAbstractItemDelegate>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kRowPadding = 4;
constexpr int kLineSpacing = 3;
// The column left of the texts that holds the symbol: with the padding, texts start 4 + 18 = 22
// pixels from the row's left edge.
constexpr int kSymbolWidth = 18;

QFont smallFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

// Where each part of a row goes, for painting, sizing and help.
struct WorkspaceRowLayout
{
    QRect name;
    QRect summary;
    // Stays null when no link is unavailable; painting and help test for that.
    QRect caption;
    // Stays null unless the row is the revealed one.
    QRect button;
    // Counted from the top of the row's rectangle, with the button's strip included.
    int height = 0;
};

// Walks down the row with y as the next free pixel. The result depends on the rectangle's position
// and width, the font and the index, not on the rectangle's height, so sizeHint can call it before
// a height is known. Painting, sizing, help and the button's placement must all go through here,
// or they would disagree on where things are.
WorkspaceRowLayout layoutWorkspaceRow(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    WorkspaceRowLayout layout;
    const QRect box = option.rect.adjusted(kRowPadding, kRowPadding, -kRowPadding, 0);
    const int textLeft = box.left() + kSymbolWidth;
    // A row 200 wide at x 0 gives a box from 4 to 195 and texts from 22, so 173 pixels. The floor
    // of 20 keeps the wrapping width positive in a very narrow sidebar.
    const int width = std::max(20, box.right() - textLeft);
    const QFontMetrics nameMetrics(option.font);
    const QFontMetrics smallMetrics(smallFont(option.font));
    const QString name = index.data(Qt::DisplayRole).toString();
    // At most two lines of the name.
    const int nameHeight = std::min(
        nameMetrics
            .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, name)
            .height(),
        2 * nameMetrics.lineSpacing());
    int y = box.top();
    // At least one line high, so that an empty name does not pull the summary up beside the
    // symbol.
    layout.name = QRect(textLeft, y, width, std::max(nameHeight, nameMetrics.height()));
    // QRect::bottom() is the last pixel inside, hence the + 1: a name at 4 and 16 high has its
    // bottom at 19, and the summary starts at 20 + 3 = 23.
    y = layout.name.bottom() + 1 + kLineSpacing;
    layout.summary = QRect(textLeft, y, width, smallMetrics.height());
    y = layout.summary.bottom() + 1;
    // The model answers with an empty string when there is no caption, so empty means no space is
    // reserved.
    if (!index.data(LibraryWorkspaceModel::UnavailableRole).toString().isEmpty()) {
        const QString caption = index.data(LibraryWorkspaceModel::UnavailableRole).toString();
        const int captionHeight = smallMetrics
                                      .boundingRect(QRect(0, 0, width, 1 << 20),
                                          Qt::TextWordWrap | Qt::AlignLeft, caption)
                                      .height();
        // Unlike the name, the caption is not capped: it takes as many lines as it wraps to.
        layout.caption = QRect(textLeft, y + kLineSpacing, width, captionHeight);
        y = layout.caption.bottom() + 1;
    }
    y += kRowPadding;
    if (index.data(LibraryWorkspaceModel::RevealedRole).toBool()) {
        const QFontMetrics buttonMetrics(captionFont(option.font));
        const int buttonHeight = buttonMetrics.height() + 10;
        // Measured with the text and font that placeManageButton gives the real button; change
        // them together, or the label no longer fits.
        const int buttonWidth
            = buttonMetrics.horizontalAdvance(QStringLiteral("Manage Members\u2026")) + 20;
        layout.button = QRect(box.left() + 2, y + 2, buttonWidth, buttonHeight);
        // The strip takes the button's height plus 2 pixels above and 2 below. paint subtracts the
        // same height + 4 to find where the row proper ends.
        y = layout.button.bottom() + 1 + 2;
    }
    // Relative to the row's own top, so the value is the same for a row measured at 0 and one
    // painted further down.
    layout.height = y - option.rect.top();
    return layout;
}

// Draws inside save and restore, so the pen, brush and antialiasing set here do not reach the
// texts painted afterwards.
void paintWorkspaceSymbol(QPainter &painter, const QRect &box, bool focused, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(box.left() + 7, box.top() + box.height() / 2.0);
    if (focused) {
        // A sight: a ring with its four ticks.
        painter.drawEllipse(centre, 4.5, 4.5);
        // Each tick runs from 3 to 6.5 pixels off the centre and so crosses the ring, whose radius
        // is 4.5.
        for (const QPointF &d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
            painter.drawLine(centre + d * 3.0, centre + d * 6.5);
    } else {
        // Three rectangles, grouped.
        painter.drawRoundedRect(QRectF(centre.x() - 6, centre.y() - 5, 12, 10), 2, 2);
        // The upright line halves the outer rectangle and the next one halves its right side,
        // which makes the three cells.
        painter.drawLine(QPointF(centre.x(), centre.y() - 5), QPointF(centre.x(), centre.y() + 5));
        painter.drawLine(QPointF(centre.x(), centre.y()), QPointF(centre.x() + 6, centre.y()));
    }
    painter.restore();
}

// Paints the row entirely by itself, without the style's item background, so a row looks
// highlighted only through HighlightedRole. It keeps no state: each call lays the row out anew
// from the option and index.
class WorkspaceRowDelegate : public QAbstractItemDelegate
{
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        const WorkspaceRowLayout layout = layoutWorkspaceRow(option, index);
        const QPalette &palette = option.palette;
        painter->save();
        if (index.data(LibraryWorkspaceModel::HighlightedRole).toBool()) {
            QColor wash = palette.color(QPalette::Highlight);
            wash.setAlphaF(0.18f);
            QPainterPath shape;
            // The wash covers the texts but stops above the button's strip; without a button it
            // covers the full height.
            const QRect rowBox(option.rect.left(), option.rect.top(), option.rect.width(),
                layout.height - (layout.button.isNull() ? 0 : layout.button.height() + 4));
            shape.addRoundedRect(QRectF(rowBox), 4, 4);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(shape, wash);
        }
        const QColor text = palette.color(QPalette::Text);
        const QColor secondary = secondaryTextColor(palette);
        // The symbol's box is one line of the name's font high, so it stays level with the first
        // line when the name wraps to two.
        paintWorkspaceSymbol(*painter,
            QRect(option.rect.left() + kRowPadding, layout.name.top(), kSymbolWidth,
                QFontMetrics(option.font).height()),
            index.data(LibraryWorkspaceModel::FocusedRole).toBool(), text);
        painter->setFont(option.font);
        painter->setPen(text);
        painter->drawText(layout.name, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            index.data(Qt::DisplayRole).toString());
        const QFont small = smallFont(option.font);
        painter->setFont(small);
        painter->setPen(secondary);
        const QFontMetrics smallMetrics(small);
        // The summary has a single line reserved for it, so it is shortened at its end instead of
        // wrapping.
        painter->drawText(layout.summary, Qt::AlignLeft | Qt::AlignTop,
            smallMetrics.elidedText(index.data(LibraryWorkspaceModel::LinkSummaryRole).toString(),
                Qt::ElideRight, layout.summary.width()));
        if (!layout.caption.isNull()) {
            painter->drawText(layout.caption, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                index.data(LibraryWorkspaceModel::UnavailableRole).toString());
        }
        painter->restore();
    }

    // The height depends on how the name and caption wrap, so a width must be settled first: the
    // view's own when there is one, else the option's, and at least 60. The rectangle's height of
    // 0 does no harm, as the layout reads just its top.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem sized = option;
        const int width = option.widget ? option.widget->width() : option.rect.width();
        sized.rect = QRect(0, 0, std::max(width, 60), 0);
        return QSize(sized.rect.width(), layoutWorkspaceRow(sized, index).height);
    }

    // The "Manage Members…" button sits under its row.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // The view asks for this for index widgets as it does for editors, so the button follows
        // its row when the list is laid out again.
        editor->setGeometry(layoutWorkspaceRow(option, index).button);
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QAbstractItemDelegate::helpEvent(event, view, option, index);
        const WorkspaceRowLayout layout = layoutWorkspaceRow(option, index);
        // A null caption rectangle contains no point, so a row without a caption gets the general
        // help everywhere.
        const QString help
            = layout.caption.contains(event->pos()) ? kUnavailableLinksHelp : kWorkspaceRowHelp;
        QToolTip::showText(event->globalPos(), help, view->viewport());
        return true;
    }
};

// A list as tall as its rows: the sidebar scrolls, not the group.
class WorkspaceListView : public QListView
{
public:
    using QListView::QListView;

    // Asks for the height of all rows plus the frame at top and bottom, so nothing is left to
    // scroll inside the list.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return QSize(QListView::sizeHint().width(), contentsSize().height() + frame);
    }
    // Zero width lets the sidebar become narrow, while the height may not shrink below the rows.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void updateGeometries() override
    {
        QListView::updateGeometries();
        // Rows may have grown, shrunk or gone: this makes the parent's layout ask for sizeHint
        // again. Without it the list would keep its former height and cut off rows or leave a gap.
        updateGeometry();
    }
};

} // namespace

// ---- The rows.

int LibraryWorkspaceModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryWorkspaceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LibraryWorkspaceRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole: {
        // The painted texts are joined line by line, so a screen reader gets the summary and the
        // caption along with the name.
        QString text = row.name + u'\n' + row.linkSummary;
        if (row.unavailableCaption)
            text += u'\n' + *row.unavailableCaption;
        return text;
    }
    case Qt::ToolTipRole:
        return kWorkspaceRowHelp;
    case LinkSummaryRole:
        return row.linkSummary;
    case UnavailableRole:
        return row.unavailableCaption.value_or(QString());
    case FocusedRole:
        return row.focused;
    case HighlightedRole:
        // An empty optional equals no id, so with nothing highlighted this is false for every row;
        // the same holds for the revealed row below.
        return m_highlighted == row.id;
    case RevealedRole:
        return m_revealed == row.id;
    case WorkspaceIDRole:
        return row.id;
    default:
        return {};
    }
}

// Chooses the smallest change to signal. With the same ids in the same order, just the rows that
// differ are announced: A, B to A, changed B signals row 1 alone. An added, removed or moved
// workspace resets the model, and the view then drops its index widgets, so the caller has to
// place the button again.
void LibraryWorkspaceModel::setRows(QList<LibraryWorkspaceRow> rows)
{
    if (rows == m_rows)
        return;
    bool sameIDs = rows.size() == m_rows.size();
    // With different sizes the loop does not start, so reading m_rows at i stays in range.
    for (qsizetype i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows.at(i).id == m_rows.at(i).id;
    if (!sameIDs) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int LibraryWorkspaceModel::rowOf(const QUuid &workspaceID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == workspaceID)
            return int(i);
    }
    return -1;
}

// No id, or an id without a row, signals nothing.
void LibraryWorkspaceModel::changedRowOf(const std::optional<QUuid> &workspaceID)
{
    const int row = workspaceID ? rowOf(*workspaceID) : -1;
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void LibraryWorkspaceModel::setHighlighted(const std::optional<QUuid> &workspaceID)
{
    if (workspaceID == m_highlighted)
        return;
    // The new id is stored before either signal, so a view reading back during the first one
    // already finds the old row plain.
    const std::optional<QUuid> before = std::exchange(m_highlighted, workspaceID);
    changedRowOf(before);
    changedRowOf(m_highlighted);
}

void LibraryWorkspaceModel::setRevealed(const std::optional<QUuid> &workspaceID)
{
    if (workspaceID == m_revealed)
        return;
    const std::optional<QUuid> before = std::exchange(m_revealed, workspaceID);
    // A row's height changes with its button: the view lays out again.
    changedRowOf(before);
    changedRowOf(m_revealed);
    emit layoutChanged();
}

// ---- The section.

LibraryWorkspaceSection::LibraryWorkspaceSection(DocumentRegistry &registry,
    RecoveryWindowModel &model, WindowApplication &window, LibrarySidebarApplication &application,
    QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_window(window)
    , m_application(application)
    , m_rows(this)
    , m_list(new WorkspaceListView(this))
{
    setObjectName(QStringLiteral("library.workspaces"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    m_list->setObjectName(QStringLiteral("library.workspaceList"));
    m_list->setAccessibleName(QStringLiteral("Workspaces"));
    // The view does not own its model: m_rows stays a member of the section.
    m_list->setModel(&m_rows);
    // The view does not take ownership of a delegate either, so the list is made its parent to
    // have it deleted.
    m_list->setItemDelegate(new WorkspaceRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows act through clicks alone: without selection or focus the list draws no current row and
    // takes no keys from the rest of the window.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSpacing(2);
    // A new width wraps names differently, so the rows must be laid out again on every resize.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width is whatever the sidebar gives, and the height is exactly the sizeHint above, which
    // is why both scroll bars can be off.
    m_list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    column->addWidget(m_list);

    auto *empty = new QLabel(kNoWorkspacesText, this);
    empty->setObjectName(QStringLiteral("library.workspacesEmpty"));
    empty->setFont(captionFont(empty->font()));
    empty->setWordWrap(true);
    empty->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(empty);
    m_empty = empty;

    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        focusWorkspace(index.data(LibraryWorkspaceModel::WorkspaceIDRole).toUuid(), true);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A scroll area reports this position in its viewport's coordinates, which is what indexAt
        // and the mapping below expect.
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        // popup returns at once; the menu deletes itself when it closes.
        makeMenu(index.data(LibraryWorkspaceModel::WorkspaceIDRole).toUuid())
            ->popup(m_list->viewport()->mapToGlobal(at));
    });

    for (auto signal : {&DocumentRegistry::libraryChanged, &DocumentRegistry::windowsChanged,
             &DocumentRegistry::focusedWorkspaceIDChanged, &DocumentRegistry::headersChanged})
        connect(&registry, signal, this, [this] {
            // While hidden, a change costs one flag; showEvent makes up for any number of them
            // with a single rebuild.
            if (isVisible())
                refresh();
            else
                m_stale = true;
        });
    connect(&model, &RecoveryWindowModel::revealedWorkspaceIDChanged, this, [this] {
        // The model comes first: it makes the row taller, and placeManageButton reads the revealed
        // id back from it.
        m_rows.setRevealed(m_model.revealedWorkspaceID());
        placeManageButton();
    });
    // Set ahead of the first refresh, which places the button for a workspace that is already
    // revealed. The refresh is called directly because a section under construction is not visible
    // yet.
    m_rows.setRevealed(model.revealedWorkspaceID());
    refresh();
}

void LibraryWorkspaceSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
}

void LibraryWorkspaceSection::refresh()
{
    m_stale = false;
    m_rows.setRows(buildLibraryWorkspaceRows(m_registry.library(), m_registry.membershipSummaries(),
        m_registry.focusedWorkspaceID(), m_registry.windows(), m_model.id()));
    m_list->setVisible(!m_rows.rows().isEmpty());
    m_empty->setVisible(m_rows.rows().isEmpty());
    // Must follow setRows: a reset has discarded the button, and the revealed workspace may have
    // another row or none.
    placeManageButton();
}

void LibraryWorkspaceSection::setHighlighted(const std::optional<QUuid> &workspaceID)
{
    m_rows.setHighlighted(workspaceID);
}

// Brings the list to at most one button, on the revealed row. It can be called at any time: a
// button already in place is kept, so a refresh does not replace it under the pointer.
void LibraryWorkspaceSection::placeManageButton()
{
    const std::optional<QUuid> &revealed = m_rows.revealed();
    const int row = revealed ? m_rows.rowOf(*revealed) : -1;
    for (int i = 0; i < m_rows.rowCount(); ++i) {
        const QModelIndex index = m_rows.index(i);
        // Setting null makes the view remove and delete the button it held for that row.
        if (i != row && m_list->indexWidget(index))
            m_list->setIndexWidget(index, nullptr);
    }
    if (row < 0) {
        // Cleared here so that manageMembersButton answers null at once, whenever the widget
        // itself is deleted.
        m_manage.clear();
        return;
    }
    const QModelIndex index = m_rows.index(row);
    // A surviving button still opens the right workspace: ids change rows only through a model
    // reset, which drops the buttons.
    if (auto *shown = qobject_cast<QPushButton *>(m_list->indexWidget(index))) {
        m_manage = shown;
        return;
    }
    auto *button = new QPushButton(QStringLiteral("Manage Members\u2026"));
    button->setObjectName(QStringLiteral("library.manageMembers"));
    button->setFont(captionFont(button->font()));
    // A copy, because revealed refers to the model's own field, which changes with the next
    // reveal.
    const QUuid workspaceID = *revealed;
    connect(button, &QPushButton::clicked, this,
        [this, workspaceID] { m_application.showWorkspaceMembers(workspaceID); });
    // The view takes ownership of the button and shows it inside its viewport.
    m_list->setIndexWidget(index, button);
    m_manage = button;
}

QRect LibraryWorkspaceSection::rowRect(const QUuid &workspaceID) const
{
    const int row = m_rows.rowOf(workspaceID);
    if (row < 0 || !m_list->isVisible())
        return {};
    const QRect shown = m_list->visualRect(m_rows.index(row));
    return QRect(m_list->viewport()->mapTo(this, shown.topLeft()), shown.size());
}

void LibraryWorkspaceSection::focusWorkspace(const QUuid &workspaceID, bool focus)
{
    // Started and left: the application guards and reports it.
    m_application.showWorkspace(workspaceID, focus);
}

QMenu *LibraryWorkspaceSection::makeMenu(const QUuid &workspaceID)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library.workspaceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const int at = m_rows.rowOf(workspaceID);
    // For a workspace that has gone the menu is empty, not null, so the caller can show it without
    // a check.
    if (at < 0)
        return menu;
    // Copied, as the rows may be replaced while the menu is open. The actions below act on the
    // state whose titles the user read.
    const LibraryWorkspaceRow row = m_rows.rows().at(at);
    menu->addAction(QStringLiteral("Focus Workspace"), this,
        [this, workspaceID] { focusWorkspace(workspaceID, true); });
    menu->addAction(QStringLiteral("Show Together"), this,
        [this, workspaceID] { focusWorkspace(workspaceID, false); });
    menu->addAction(menuItemText(QStringLiteral("Manage Members\u2026")), this,
        [this, workspaceID] { m_application.showWorkspaceMembers(workspaceID); });
    menu->addAction(menuItemText(QStringLiteral("Rename Workspace\u2026")), this,
        [this, workspaceID] { m_application.showWorkspaceRename(workspaceID); });
    menu->addSeparator();
    menu->addAction(row.windowItemTitle(), this, [this, row] { runLink(row, false); });
    // Without a title for the tab there is no item at all; with one, the item may still be
    // disabled and its tool tip shown.
    if (const std::optional<QString> tabItem = row.tabItemTitle()) {
        QAction *item = menu->addAction(*tabItem, this, [this, row] { runLink(row, true); });
        item->setEnabled(row.tabItemEnabled());
        item->setToolTip(row.tabItemHelp());
    }
    const bool reopen = !row.isOpen;
    menu->addAction(row.openItemTitle(), this, [this, workspaceID, reopen] {
        QPointer<DocumentRegistry> registry(&m_registry);
        // The registry pointer is tested when the command runs, not when the item is clicked, so a
        // command started after the registry has gone does nothing.
        m_window.runRegistryCommand([registry, workspaceID, reopen]() -> QCoro::Task<void> {
            if (registry)
                co_await registry->setWorkspaceOpen(workspaceID, reopen);
        });
    });
    return menu;
}

// Flips the link as the row recorded it: a row with windowLinked true asks for false. Ids are
// copied into locals, so the commands depend on neither the row nor the section.
void LibraryWorkspaceSection::runLink(const LibraryWorkspaceRow &row, bool tab)
{
    QPointer<DocumentRegistry> registry(&m_registry);
    const QUuid windowID = m_model.id();
    const QUuid workspaceID = row.id;
    if (!tab) {
        const bool link = !row.windowLinked;
        m_window.runRegistryCommand([registry, windowID, workspaceID, link]() -> QCoro::Task<void> {
            if (registry)
                co_await registry->setWindowLinked(windowID, workspaceID, link);
        });
        return;
    }
    if (!row.currentDocument)
        return;
    // The registry snapshots the library, window records and editor states,
    // changes the tab's link, stores both and puts everything back when the
    // store fails; the runner shows the failure.
    const QUuid documentID = *row.currentDocument;
    const bool link = !row.tabLinked;
    m_window.runRegistryCommand(
        [registry, windowID, workspaceID, documentID, link]() -> QCoro::Task<void> {
            if (registry)
                co_await registry->setTabLinked(workspaceID, windowID, documentID, link);
        });
}

} // namespace vantrel
