/*
 * Shows the registered projects and their open folders as one tree, and turns clicks and menu
 * choices on its rows into commands. The section passes the registry's projects to the tree model,
 * and a delegate paints each row by the kind the model gives it. The view never scrolls or folds
 * by itself: after a model reset or a library change it expands everything and fixes its height to
 * the sum of its rows. Row actions change the browser, the window's model or the application, not
 * the view. The display then follows signals, which also restore the selection mark that a reset
 * drops.
 */
#include "sidebar/LibraryProjectsSection.h"

#include "ui/TextStyle.h"

#include "sidebar/LibrarySidebarApplication.h"
#include "sidebar/model/ProjectBrowser.h"
#include "sidebar/model/ProjectTreeModel.h"

#include "registry/DocumentRegistry.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

using RowKind = ProjectTreeModel::RowKind;

RowKind kindOf(const QModelIndex &index)
{
    return RowKind(index.data(ProjectTreeModel::kindRole).toInt());
}

// A project, entry or button row is one line of the same height.
int projectRowHeight(const QFontMetrics &metrics)
{
    // The 16 is the side of the symbols, so a small font still leaves room for them: a font 14
    // high gives 22, one 20 high gives 26.
    return qMax(metrics.height(), 16) + 6;
}

// Caption and message rows wrap: between words where they can, anywhere in
// a word (a path) longer than the row.
QTextOption captionWrapping()
{
    QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return wrapping;
}

// The height of `text` wrapped at `width` in `font`.
int wrappedHeight(const QString &text, const QFont &font, int width)
{
    // Lays the text out just to measure it, with the wrapping and font that painting uses; if the
    // two differed, captions would be cut off or leave gaps.
    QTextLayout layout(text, font);
    layout.setTextOption(captionWrapping());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Deep indentation in a narrow sidebar can make the width zero or negative, so a line gets
        // at least one pixel.
        line.setLineWidth(qMax(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Rounded up so that the last line is not clipped: two lines of 13.2 make 26.4, which becomes
    // 27.
    return int(std::ceil(height));
}

// The room a caption row's text has: the view's width less the row's
// indentation and the margins the delegate keeps.
int captionWidth(const QTreeView *view, const QModelIndex &index)
{
    // Counts the row's ancestors; a top-level row has none and is not indented, as root decoration
    // is off. In a view 240 wide with indentation 12, a row at depth 2 has 240 - 24 - 4 = 212. The
    // 4 is the 2 pixels that paint() leaves free on each side.
    int depth = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++depth;
    return view->viewport()->width() - depth * view->indentation() - 4;
}

// Draws the rows: chevron and folder symbol beside a project's name, the
// entry's symbol beside its name, caption lines in the secondary colour,
// "Retry" as a button and a loading folder as a busy indicator.
class ProjectRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        // Fills in the text and icon from the model too. Both are emptied again below, so that the
        // style draws just the background and the row's content is not painted twice.
        initStyleOption(&item, index);
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        // The background: the selected project's wash.
        item.text.clear();
        item.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);

        QRect box = option.rect.adjusted(2, 0, -2, 0);
        const RowKind kind = kindOf(index);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->save();
        switch (kind) {
        case RowKind::project: {
            QStyleOption arrow = option;
            arrow.rect = QRect(box.left(), box.center().y() - 5, 10, 10);
            // The view keeps every index expanded, so its own state cannot tell an open project
            // from a closed one; the model's chevron does.
            const bool open = index.data(ProjectTreeModel::chevronRole).toString()
                == QLatin1String("chevron.down");
            style->drawPrimitive(
                open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow,
                painter, view);
            // Ten pixels of arrow and a gap of four. With the symbol's 16 + 4, the name starts 34
            // pixels into the box.
            box.setLeft(box.left() + 14);
            box = drawSymbol(painter, style, box, QStyle::SP_DirClosedIcon);
            drawText(painter, option, box, text, option.font);
            break;
        }
        case RowKind::entry: {
            const QString symbol = index.data(ProjectTreeModel::symbolRole).toString();
            // A symbol name other than these two is drawn as a closed folder.
            const QStyle::StandardPixmap picture = symbol == QLatin1String("doc.text")
                ? QStyle::SP_FileIcon
                : (symbol == QLatin1String("folder.fill") ? QStyle::SP_DirOpenIcon
                                                          : QStyle::SP_DirClosedIcon);
            box = drawSymbol(painter, style, box, picture);
            drawText(painter, option, box, text, option.font);
            break;
        }
        case RowKind::note:
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->setFont(captionFont(option.font));
            // The 3 pixels above and below are the 6 that sizeHint() adds to the text's height;
            // change them together.
            painter->drawText(QRectF(box.adjusted(0, 3, 0, -3)), text, captionWrapping());
            break;
        case RowKind::retry: {
            // The button is only painted: there is no widget to press, and a click anywhere in the
            // row reaches activate() as for other rows.
            QStyleOptionButton button;
            button.initFrom(view);
            button.text = text;
            // Replaces the state taken from the view, so that the view's hover or focus does not
            // show on the button.
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            const int width = option.fontMetrics.horizontalAdvance(text) + 20;
            button.rect = QRect(box.left(), box.top() + 1, width, box.height() - 2);
            style->drawControl(QStyle::CE_PushButton, &button, painter, view);
            break;
        }
        case RowKind::loading: {
            QStyleOptionProgressBar busy;
            busy.initFrom(view);
            busy.rect = QRect(box.left(), box.center().y() - 3, 48, 6);
            // An equal minimum and maximum of zero is how Qt asks for a busy indicator instead of
            // a percentage.
            busy.minimum = 0;
            busy.maximum = 0;
            busy.state |= QStyle::State_Horizontal;
            style->drawControl(QStyle::CE_ProgressBar, &busy, painter, view);
            break;
        }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int line = projectRowHeight(option.fontMetrics);
        const auto *view = qobject_cast<const QTreeView *>(option.widget);
        // Only captions wrap and need measuring. Without a tree view there is no width to wrap at,
        // so they too count as one line.
        if (kindOf(index) != RowKind::note || !view)
            return {option.rect.width(), line};
        const int width = captionWidth(view, index);
        const int text = wrappedHeight(
            index.data(Qt::DisplayRole).toString(), captionFont(option.font), width);
        // A caption is never lower than a normal row. With rows of 22, one line of 13 gives 19 and
        // so stays at 22, while three lines give 39 + 6 = 45.
        return {width, qMax(line, text + 6)};
    }

private:
    // Centres the symbol vertically at the left of the box and returns what is left of the box for
    // the text, after a gap of four pixels.
    static QRect drawSymbol(
        QPainter *painter, QStyle *style, const QRect &box, QStyle::StandardPixmap symbol)
    {
        const int side = 16;
        const QRect at(box.left(), box.center().y() - side / 2, side, side);
        style->standardIcon(symbol).paint(painter, at);
        return box.adjusted(side + 4, 0, 0, 0);
    }
    static void drawText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &box,
        const QString &text, const QFont &font, bool ownColour = true)
    {
        painter->setFont(font);
        if (ownColour) {
            const bool selected = option.state & QStyle::State_Selected;
            painter->setPen(
                option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        }
        // One line: what does not fit ends in an ellipsis, the tooltip has it all.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }
};

} // namespace

// ---- The tree view.

ProjectTreeView::ProjectTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("library.projects"));
    setAccessibleName(QStringLiteral("Projects"));
    setHeaderHidden(true);
    // The view must not open or close rows on its own: a click goes through the browser, which
    // holds the open folders, and the height counts on every row being expanded.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    // Caption rows are as tall as their wrapped lines.
    setUniformRowHeights(false);
    // Keeps clicks from changing the selection. The section still marks the selected project, by
    // going straight to the selection model.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Needed for the signal from which the section opens a project's menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new ProjectRowDelegate(this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The height of a one-line row; a wrapped caption can be higher.
int ProjectTreeView::rowHeight() const
{
    return projectRowHeight(fontMetrics());
}

void ProjectTreeView::scrollTo(const QModelIndex &index, ScrollHint)
{
    // The view is as tall as its rows; the sidebar's scroll view scrolls.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        // Takes the nearest scroll area above the view; without one, nothing scrolls.
        if (auto *scroll = qobject_cast<QScrollArea *>(above)) {
            const QRect row = visualRect(index);
            const QPoint at = viewport()->mapTo(scroll->widget(), row.center());
            // The point is the row's centre, so a margin of one row height brings the whole row
            // into view with some room to spare.
            scroll->ensureVisible(at.x(), at.y(), 0, row.height());
            return;
        }
    }
}

QSize ProjectTreeView::sizeHint() const
{
    // Every row is shown: the tree is always wholly expanded.
    int height = 0;
    const QAbstractItemModel *rows = model();
    // Walks the model with a stack of parents still to visit. The order does not matter for a sum,
    // and without a model the height is just the frame's.
    QList<QModelIndex> parents {QModelIndex()};
    while (rows && !parents.isEmpty()) {
        const QModelIndex parent = parents.takeLast();
        for (int row = 0; row < rows->rowCount(parent); ++row) {
            const QModelIndex index = rows->index(row, 0, parent);
            height += indexRowSizeHint(index);
            parents.append(index);
        }
    }
    return {QTreeView::sizeHint().width(), height + 2 * frameWidth()};
}

QSize ProjectTreeView::minimumSizeHint() const
{
    // No minimum width, so that long names do not keep the sidebar from getting narrower; the
    // height may not shrink, as the view does not scroll.
    return {0, sizeHint().height()};
}

void ProjectTreeView::fitToRows()
{
    // A model reset collapses the view, so it is expanded again before its height is fixed to a
    // sum that counts every row.
    expandAll();
    setFixedHeight(sizeHint().height());
}

void ProjectTreeView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // Another width wraps the caption rows anew.
    if (event->size().width() != event->oldSize().width()) {
        scheduleDelayedItemsLayout();
        setFixedHeight(sizeHint().height());
    }
}

// ---- The section.

LibraryProjectsSection::LibraryProjectsSection(DocumentRegistry &registry,
    RecoveryWindowModel &model, WindowApplication &window, LibrarySidebarApplication &application,
    ProjectBrowser &browser, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_window(window)
    , m_application(application)
    , m_browser(browser)
    , m_treeModel(new ProjectTreeModel(browser, this))
    , m_tree(new ProjectTreeView(this))
{
    setObjectName(QStringLiteral("library.projectsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    column->addWidget(m_tree);
    // Set before the connections and the first refresh: showSelectedProject() needs the selection
    // model this creates, and the view's own reset handler, connected here, then runs before the
    // section's.
    m_tree->setModel(m_treeModel);

    connect(m_tree, &QAbstractItemView::clicked, this, &LibraryProjectsSection::activate);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_tree->indexAt(at);
        // Only project rows have a menu; empty space and other rows show none.
        if (!index.isValid() || kindOf(index) != RowKind::project)
            return;
        makeProjectMenu(index.data(ProjectTreeModel::projectIDRole).toUuid())
            ->popup(m_tree->viewport()->mapToGlobal(at));
    });
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, [this] {
        m_tree->fitToRows();
        showSelectedProject();
        reportShownListings();
    });
    connect(&registry, &DocumentRegistry::libraryChanged, this, [this] { refresh(); });
    connect(
        &model, &RecoveryWindowModel::presentationChanged, this, [this] { showSelectedProject(); });
    // The signals tell only of later changes, so the first rows are filled in here.
    refresh();
}

void LibraryProjectsSection::refresh()
{
    m_treeModel->setProjects(m_registry.library().projects);
    // Repeated here so that height and selection are right whether or not the new projects reset
    // the model.
    m_tree->fitToRows();
    showSelectedProject();
}

void LibraryProjectsSection::showSelectedProject()
{
    // The window's selected project is the tree's one selected row.
    const std::optional<QUuid> selected = m_model.presentation().projectID;
    const QModelIndex row = selected ? m_treeModel->projectIndex(*selected) : QModelIndex();
    QItemSelectionModel *selection = m_tree->selectionModel();
    if (row.isValid())
        selection->select(row, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
}

void LibraryProjectsSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportShownListings();
}

void LibraryProjectsSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Shown again, the listings come on screen again.
    m_shownLoading.clear();
}

void LibraryProjectsSection::reportShownListings()
{
    // Leaves the remembered folders alone while hidden; showEvent() calls again once the section
    // is visible.
    if (!isVisible())
        return;
    const QStringList loading = m_treeModel->loadingFolders();
    QSet<QString> shown(loading.cbegin(), loading.cend());
    for (const QString &path : loading) {
        // If "a" was loading before and now "a" and "b" are, only "b" is reported. A folder that
        // leaves the list and returns later is reported again.
        if (m_shownLoading.contains(path))
            continue;
        // After the change that showed it has finished.
        QMetaObject::invokeMethod(
            this, [this, path] { emit folderListingShown(path); }, Qt::QueuedConnection);
    }
    m_shownLoading = std::move(shown);
}

void LibraryProjectsSection::activate(const QModelIndex &index)
{
    // Read before any command runs, since a command may reset the model and leave the index stale.
    const QString path = index.data(ProjectTreeModel::pathRole).toString();
    switch (kindOf(index)) {
    case RowKind::project:
        m_model.selectProject(index.data(ProjectTreeModel::projectIDRole).toUuid());
        m_browser.toggle(path);
        break;
    case RowKind::entry:
        openProjectEntry(path, index.data(ProjectTreeModel::directoryRole).toBool());
        break;
    case RowKind::retry:
        m_browser.load(path);
        break;
    case RowKind::note:
    case RowKind::loading:
        break;
    }
}

void LibraryProjectsSection::openProjectEntry(const QString &path, bool directory)
{
    if (directory) {
        m_browser.toggle(path);
        return;
    }
    // Started and left: the shell reports a refused or failed import.
    m_window.openFilesInWindow({QUrl::fromLocalFile(path)}, m_model.id());
}

QMenu *LibraryProjectsSection::makeProjectMenu(const QUuid &projectID)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library.projectMenu"));
    // The menu frees itself once closed, so a caller shows it without keeping or deleting it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QString path;
    for (const VantrelProject &project : m_registry.library().projects) {
        if (project.id == projectID)
            path = project.path;
    }
    QAction *quickOpen
        = menu->addAction(QStringLiteral("Quick Open\u2026"), this, [this, projectID] {
              // Quick Open opens on the window's selected project.
              m_model.selectProject(projectID);
              m_application.quickOpen();
          });
    quickOpen->setEnabled(m_application.canShowQuickOpen());
    menu->addAction(QStringLiteral("Search in Project"), this,
        [this, projectID] { m_application.searchProject(projectID); });
    // Uses the folder the project had when the menu was built; the other actions look the project
    // up by its id when chosen.
    menu->addAction(QStringLiteral("Refresh"), this, [this, path] { m_browser.load(path); });
    menu->addAction(QStringLiteral("Locate Folder\u2026"), this,
        [this, projectID] { m_application.chooseProjectFolder(projectID); });
    // The command captures the registry and the id rather than the section, so it does not depend
    // on the sidebar still existing when it runs.
    DocumentRegistry *registry = &m_registry;
    menu->addAction(QStringLiteral("Remove Project"), this, [this, registry, projectID] {
        // The folder and its files stay; the shell's runner reports a failure.
        m_window.runRegistryCommand([registry, projectID]() -> QCoro::Task<void> {
            return registry->removeProject(projectID);
        });
    });
    // Runs after the last action is added, so that every label passes through menuItemText() once.
    for (QAction *item : menu->actions())
        item->setText(menuItemText(item->text()));
    return menu;
}

} // namespace vantrel
