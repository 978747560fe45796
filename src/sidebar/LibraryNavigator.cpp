/*
 * Builds the library sidebar and keeps it in step with the registry and the window's model.
 * Signals from those two lead to refresh methods that read the current state again, and the
 * document and view lists are rebuilt only when their computed rows differ from the ones last
 * shown. User actions go the other way, to the model, the window or the application. Work on
 * document headers is put off while the sidebar is hidden and made up for in showEvent, which also
 * restores the project tree the first time.
 */
#include "sidebar/LibraryNavigator.h"

#include "ui/TextStyle.h"

#include "platform/ShownText.h"
#include "sidebar/LibraryProjectsSection.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "sidebar/LibraryWorkspaceSection.h"
#include "sidebar/model/ProjectBrowser.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/SearchViewOperations.h"
#include "searchwindow/SearchLiveViewsSidebar.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The actions menu's symbol: three dots in a circle.
QIcon ellipsisCircleIcon(const QColor &colour)
{
    // Drawn at 32 pixels and shown at 16 by the actions button. The dots are centred at x = 9.5,
    // 16 and 22.5.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.2));
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(16 + i * 6.5, 16), 2, 2);
    return QIcon(picture);
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont caption = captionFont(label->font());
    label->setFont(caption);
    label->setWordWrap(true);
    // A palette role instead of a fixed colour, so the label follows a change of palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Takes the rows off the layout and hides them at once, but leaves their deletion to the event
// loop, because a rebuild can be set off from a row's own click handler. The pointers in `rows`
// dangle after that, so the caller has to clear its list.
void removeRows(QVBoxLayout *layout, const auto &rows)
{
    for (QWidget *row : rows) {
        layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
}

} // namespace

// ---- A group.

LibrarySidebarGroup::LibrarySidebarGroup(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_header(new QToolButton(this))
    , m_content(new QWidget(this))
    , m_layout(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("library.group.") + title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header->setObjectName(QStringLiteral("library.groupHeader"));
    m_header->setText(title);
    m_header->setAccessibleName(title);
    // A disclosure title, not a toggle: it never shows a pressed face.
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::DownArrow);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    column->addWidget(m_header, 0, Qt::AlignLeft);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    column->addWidget(m_content);
    // The state flips before the signal goes out, so listeners receive the new value.
    connect(m_header, &QToolButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        emit toggled(m_expanded);
    });
}

// Emits nothing: only a click on the header emits toggled. That lets refreshGroups apply the
// model's state without having it written back to the model.
void LibrarySidebarGroup::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
}

bool LibrarySidebarGroup::isExpanded() const
{
    return m_expanded;
}

// ---- The sidebar.

LibraryNavigator::LibraryNavigator(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &window, LibrarySidebarApplication &application, QWidget *parent,
    DelayedCalls &calls)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_window(window)
    , m_application(application)
    , m_actions(new QToolButton(this))
    , m_actionsMenu(new QMenu(this))
    , m_filter(new QLineEdit(this))
    , m_scroll(new QScrollArea(this))
    , m_reveal(new RevealHighlight(calls, this))
    , m_browser(new ProjectBrowser(this))
{
    setObjectName(QStringLiteral("library.navigator"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto *title = new QLabel(QStringLiteral("Library"), this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_actions->setObjectName(QStringLiteral("library.actions"));
    m_actions->setAccessibleName(QStringLiteral("Library actions"));
    m_actions->setToolTip(QStringLiteral("Library actions"));
    m_actions->setAutoRaise(true);
    m_actions->setIcon(ellipsisCircleIcon(palette().color(QPalette::Text)));
    m_actions->setIconSize(QSize(16, 16));
    header->addWidget(m_actions);
    column->addLayout(header);
    buildActionsMenu();
    attachPopupMenu(*m_actions, *m_actionsMenu);

    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(10, 0, 10, 0);
    m_filter->setObjectName(QStringLiteral("library.filter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter documents"));
    m_filter->setAccessibleName(QStringLiteral("Filter documents"));
    m_filter->setClearButtonEnabled(true);
    filterRow->addWidget(m_filter);
    column->addLayout(filterRow);
    // The comparison keeps text that the model already holds from being stored a second time.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text != m_model.libraryFilter())
            m_model.setLibraryFilter(text);
    });

    m_scroll->setObjectName(QStringLiteral("library.groups"));
    // A click on a header, a row or the blank space leaves the keys where
    // they were (the text); the keyboard still reaches it with Tab.
    m_scroll->setFocusPolicy(Qt::TabFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *groups = new QWidget(m_scroll);
    auto *groupColumn = new QVBoxLayout(groups);
    groupColumn->setContentsMargins(12, 12, 12, 12);
    groupColumn->setSpacing(14);
    // m_groups must hold one group for each title in this order, because group() finds a group by
    // the title's index in the same list. The code below dereferences the result of group(), so it
    // has to come after this loop.
    for (const QString &section : librarySectionTitles()) {
        auto *group = new LibrarySidebarGroup(section, groups);
        connect(group, &LibrarySidebarGroup::toggled, this, [this, section](bool expanded) {
            m_model.setLibrarySectionExpanded(section, expanded);
        });
        groupColumn->addWidget(group);
        m_groups.append(group);
    }
    groupColumn->addStretch(1);
    m_scroll->setWidget(groups);
    column->addWidget(m_scroll, 1);

    QWidget *documents = group(kLibraryDocumentsSection)->content();
    m_overflow = new QPushButton(documents);
    m_overflow->setObjectName(QStringLiteral("library.findInDocuments"));
    m_overflow->setFlat(true);
    QFont caption = captionFont(m_overflow->font());
    m_overflow->setFont(caption);
    m_overflow->hide();
    connect(m_overflow, &QPushButton::clicked, this, [this] {
        // The scope is set before the panel is asked for, so it is already in place when the
        // request to show is handled.
        m_model.quickOpenScope = QStringLiteral("library");
        m_model.setShowQuickOpen(true);
    });
    // The overflow button and the empty text enter the layout while it has no rows.
    // refreshDocuments inserts its rows from index 0, which keeps these two below them.
    group(kLibraryDocumentsSection)->contentLayout()->addWidget(m_overflow, 0, Qt::AlignLeft);
    m_documentsEmpty = captionLabel({}, documents);
    m_documentsEmpty->setObjectName(QStringLiteral("library.documentsEmpty"));
    m_documentsEmpty->hide();
    group(kLibraryDocumentsSection)->contentLayout()->addWidget(m_documentsEmpty);

    m_workspaces = new LibraryWorkspaceSection(
        registry, model, window, application, group(kLibraryWorkspacesSection)->content());
    group(kLibraryWorkspacesSection)->contentLayout()->addWidget(m_workspaces);
    // A reveal travels from the model to m_reveal, and from there to the workspace section as a
    // highlight and to scrollToWorkspace as a scroll request.
    connect(m_reveal, &RevealHighlight::highlightedWorkspaceIDChanged, m_workspaces,
        [this] { m_workspaces->setHighlighted(m_reveal->highlightedWorkspaceID()); });
    m_projects = new LibraryProjectsSection(registry, model, window, application, *m_browser,
        group(kLibraryProjectsSection)->content());
    group(kLibraryProjectsSection)->contentLayout()->addWidget(m_projects);
    // The section only reports that a folder's listing is on show; whether it has to be read is
    // decided in loadFolderIfNeeded.
    connect(m_projects, &LibraryProjectsSection::folderListingShown, this,
        &LibraryNavigator::loadFolderIfNeeded);
    // The whole set of open paths is stored in the window's presentation at each change, which is
    // where restoreProjectTree finds it again.
    connect(m_browser, &ProjectBrowser::expandedChanged, this,
        [this] { persistExpandedPaths(m_browser->expanded()); });

    LibrarySidebarGroup *views = group(kLibraryViewsSection);
    views->contentLayout()->setContentsMargins(0, 6, 0, 6);
    views->contentLayout()->setSpacing(7);
    m_viewsEmpty = captionLabel(kNoSavedViewsText, views->content());
    m_viewsEmpty->setObjectName(QStringLiteral("library.viewsEmpty"));
    m_viewsEmpty->hide();
    views->contentLayout()->addWidget(m_viewsEmpty);

    // The index has to be filled before the first refreshDocuments at the end of this constructor,
    // which builds its rows from it.
    m_index.setHeaders(registry.headers());
    // While the sidebar is hidden, any number of header changes costs just one flag; showEvent
    // then catches up once.
    connect(&registry, &DocumentRegistry::headersChanged, this, [this] {
        if (isVisible())
            followHeaders();
        else
            m_headersStale = true;
    });
    // Windows can change for reasons that don't concern this list, so nothing is done while this
    // window's selected document is the same. When hidden, the headers flag serves here too, since
    // followHeaders also refreshes the documents.
    connect(&registry, &DocumentRegistry::windowsChanged, this, [this] {
        if (m_shownSelection == windowSelectedDocument(m_registry.windows(), m_model.id()))
            return;
        if (isVisible())
            refreshDocuments();
        else
            m_headersStale = true;
    });
    // The view rows are computed from all of these sources. The loop works because the four
    // signals have the same signature, and a signal that leaves the rows unchanged ends at the
    // comparison in refreshViews.
    for (auto signal : {&DocumentRegistry::searchViewsChanged, &DocumentRegistry::libraryChanged,
             &DocumentRegistry::searchContextChanged, &DocumentRegistry::checkpointHeadersChanged})
        connect(&registry, signal, this, [this] { refreshViews(); });
    connect(&model, &RecoveryWindowModel::presentationChanged, this, [this] {
        refreshFilterField();
        refreshGroups();
        refreshDocuments();
        const std::optional<QUuid> &projectID = m_model.presentation().projectID;
        // Before the first show the project is left to showEvent. Afterwards the new ID is noted
        // before the call is queued, so another presentationChanged for the same project queues no
        // second reveal.
        if (m_projectTreeRestored && projectID != m_shownProjectID) {
            m_shownProjectID = projectID;
            // After the row action that selected it: a click on an open
            // project closes it first, then this opens it afresh.
            QMetaObject::invokeMethod(
                this, [this] { revealSelectedProject(); }, Qt::QueuedConnection);
        }
    });
    connect(&model, &RecoveryWindowModel::revealedWorkspaceIDChanged, this,
        [this] { m_reveal->setRevealedWorkspaceID(m_model.revealedWorkspaceID()); });
    connect(m_reveal, &RevealHighlight::scrollToWorkspace, this,
        [this](const QUuid &id) { scrollToWorkspace(id); });

    // The first fill, made after the connections above, since no signal announces the state that
    // is already there.
    refreshFilterField();
    refreshGroups();
    refreshDocuments();
    refreshViews();
    m_reveal->setRevealedWorkspaceID(model.revealedWorkspaceID());
    // Set directly as well, so that the section starts with the current highlight even if the call
    // above led to no change signal.
    m_workspaces->setHighlighted(m_reveal->highlightedWorkspaceID());
}

// Returns null for a title that is not among the section titles. Callers here pass the section
// constants and use the result unchecked, so those constants must stay in librarySectionTitles.
LibrarySidebarGroup *LibraryNavigator::group(const QString &title) const
{
    const QStringList titles = librarySectionTitles();
    const qsizetype at = titles.indexOf(title);
    return at < 0 ? nullptr : m_groups.at(at);
}

void LibraryNavigator::buildActionsMenu()
{
    m_actionsMenu->setObjectName(QStringLiteral("library.actionsMenu"));
    const QUuid windowID = m_model.id();
    m_actionsMenu->addAction(QStringLiteral("New Workspace with This Window"), this,
        [this, windowID] { m_application.promptNewWorkspace(windowID); });
    m_actionsMenu->addAction(QStringLiteral("Open Project Folder\u2026"), this,
        [this] { m_application.chooseProjectFolder(std::nullopt); });
    m_actionsMenu->addAction(
        QStringLiteral("Search & Create View\u2026"), this, [this] { m_application.showSearch(); });
    m_actionsMenu->addSeparator();
    m_actionsMenu->addAction(QStringLiteral("Manage Documents\u2026"), this,
        [this] { m_model.setShowDocumentLibrary(true); });
    m_organizerWorkspaces = m_actionsMenu->addAction(QStringLiteral("Workspaces\u2026"), this,
        [this] { m_application.showOrganizerSection(QStringLiteral("Workspaces")); });
    m_organizer = m_actionsMenu->addAction(QStringLiteral("Sessions & History\u2026"), this,
        [this] { m_application.showOrganizerSection(std::nullopt); });
    m_actionsMenu->addSeparator();
    m_actionsMenu->addAction(QStringLiteral("Put an Investigation Aside\u2026"), this,
        [this] { m_window.showInvestigationGuide(); });
    m_actionsMenu->addAction(QStringLiteral("How Organization Works\u2026"), this,
        [this] { m_window.showOrganizationTour(); });
    m_settings = m_actionsMenu->addAction(
        QStringLiteral("Settings\u2026"), this, [this] { m_window.showSettings(); });
    // Runs over the finished menu, because Qt reads a single & in an action's text as a mnemonic
    // marker and one title above contains it. An item added after this loop would miss the
    // conversion.
    for (QAction *item : m_actionsMenu->actions())
        item->setText(menuItemText(item->text()));
    // Availability is asked for each time the menu is about to open, so no signal is needed when
    // it changes.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, [this] { refreshActions(); });
    refreshActions();
}

void LibraryNavigator::refreshActions()
{
    // The windows these open are not there yet in every build.
    m_organizerWorkspaces->setEnabled(m_application.canShowOrganizer());
    m_organizer->setEnabled(m_application.canShowOrganizer());
    m_settings->setEnabled(m_window.canShowSettings());
}

void LibraryNavigator::refreshFilterField()
{
    // The field shows what was stored: a paste beyond the cap is cut there.
    const QString stored = m_model.libraryFilter();
    // Leaving equal text alone matters while the user types: setText would move the cursor to the
    // end and clear the undo history.
    if (m_filter->text() == stored)
        return;
    const int cursor = m_filter->cursorPosition();
    // Without the blocker, setText would emit textChanged and run the handler that writes to the
    // model.
    const QSignalBlocker quiet(m_filter);
    m_filter->setText(stored);
    // The old position is capped by the new length: a cursor at 12 in text cut to 10 characters
    // lands at 10.
    m_filter->setCursorPosition(qMin(cursor, int(stored.size())));
}

void LibraryNavigator::refreshGroups()
{
    // The header's text doubles as the key for the model, so it has to remain the exact section
    // title given to the group's constructor.
    for (LibrarySidebarGroup *group : std::as_const(m_groups))
        group->setExpanded(m_model.librarySectionExpanded(group->header()->text()));
}

// The index comes first because refreshDocuments reads it. The views follow because their rows are
// computed from the headers too.
void LibraryNavigator::followHeaders()
{
    m_headersStale = false;
    m_index.setHeaders(m_registry.headers());
    refreshDocuments();
    refreshViews();
}

// Computes the rows from the index, the stored filter and this window's selected document, then
// replaces all the buttons if anything differs. The selection is recorded before the comparison,
// so the windowsChanged handler compares with the latest value even when the rows stay as they
// are.
void LibraryNavigator::refreshDocuments()
{
    m_shownSelection = windowSelectedDocument(m_registry.windows(), m_model.id());
    LibraryDocumentRows shown
        = buildLibraryDocumentRows(m_index, m_model.libraryFilter(), *m_shownSelection);
    if (m_shownDocuments == shown)
        return;
    QVBoxLayout *layout = group(kLibraryDocumentsSection)->contentLayout();
    removeRows(layout, m_documentRows);
    m_documentRows.clear();
    QWidget *content = group(kLibraryDocumentsSection)->content();
    for (qsizetype i = 0; i < shown.rows.size(); ++i) {
        const LibraryDocumentRow &row = shown.rows.at(i);
        auto *button = new LibraryDocumentRowButton(row, content);
        // Copied for the handlers, because `row` refers into `shown`, which is local and moved
        // from at the end.
        const QUuid id = row.id;
        const QUuid windowID = m_model.id();
        connect(button, &QAbstractButton::clicked, this,
            [this, id, windowID] { openDocument(windowID, id); });
        connect(button, &QWidget::customContextMenuRequested, this,
            [this, button, id](
                const QPoint &at) { makeDocumentMenu(id)->popup(button->mapToGlobal(at)); });
        // Inserted by index, not appended, so the rows stay above the overflow button and the
        // empty text.
        layout->insertWidget(int(i), button);
        m_documentRows.append(button);
    }
    m_overflow->setVisible(shown.overflowTitle.has_value());
    m_overflow->setText(shown.overflowTitle.value_or(QString()));
    m_overflow->setEnabled(m_application.canShowQuickOpen());
    m_documentsEmpty->setVisible(shown.emptyText.has_value());
    m_documentsEmpty->setText(shown.emptyText.value_or(QString()));
    // Moved last, since the loop and the labels above still read from it.
    m_shownDocuments = std::move(shown);
}

// Builds a new menu for each request. The caller pops it up and does not delete it: it deletes
// itself on closing, and the sidebar as its parent covers the rest. Its actions hold IDs, not the
// row button, so a rebuild of the list while it is open does them no harm.
QMenu *LibraryNavigator::makeDocumentMenu(const QUuid &documentID)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library.documentMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid windowID = m_model.id();
    // No window ID stands for a new window; a plain click on the row passes this window's ID
    // instead.
    menu->addAction(QStringLiteral("Open in New Window"), this,
        [this, documentID] { openDocument(std::nullopt, documentID); });
    menu->addAction(QStringLiteral("Display Title\u2026"), this,
        [this, documentID, windowID] { m_window.renameDocument(documentID, windowID); });
    menu->addAction(QStringLiteral("Document History\u2026"), this,
        [this, documentID] { m_window.showDocumentHistory(documentID); });
    return menu;
}

void LibraryNavigator::openDocument(std::optional<QUuid> windowID, const QUuid &documentID)
{
    // Started and left: the application guards and reports it.
    m_application.openDocumentInWindow(windowID, documentID);
}

// Works like refreshDocuments, but runs even while the sidebar is hidden. m_viewsEmpty keeps its
// place below the rows because they are inserted from index 0.
void LibraryNavigator::refreshViews()
{
    QList<LibraryViewRow> rows
        = buildLibraryViewRows(m_registry.searchViews(), m_registry.searchContext(),
            m_registry.library(), m_registry.headers(), m_registry.checkpointHeaders());
    if (m_shownViews == rows)
        return;
    QVBoxLayout *layout = group(kLibraryViewsSection)->contentLayout();
    removeRows(layout, m_viewRows);
    m_viewRows.clear();
    QWidget *content = group(kLibraryViewsSection)->content();
    const QList<LiveSearchView> &views = m_registry.searchViews();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const LibraryViewRow &row = rows.at(i);
        // The button takes its view by the row's index, so buildLibraryViewRows must return one
        // row for each view, in the registry's order.
        auto *button = new SearchLiveViewRow(views.at(i), SearchLiveViewRow::outlinedPin, content);
        button->setObjectName(QStringLiteral("library.view"));
        button->setToolTip(plainToolTip(row.toolTip));
        const QUuid id = row.id;
        connect(button, &QAbstractButton::clicked, this,
            [this, id] { m_application.openSearchViewWindow(id); });
        // The handler keeps a copy of the whole row, because the menu needs its pin title as well
        // as its ID.
        connect(button, &QWidget::customContextMenuRequested, this,
            [this, button, row](
                const QPoint &at) { makeViewMenu(row)->popup(button->mapToGlobal(at)); });
        layout->insertWidget(int(i), button);
        m_viewRows.append(button);
    }
    m_viewsEmpty->setVisible(rows.isEmpty());
    m_shownViews = std::move(rows);
}

// Has the same lifetime as the document menu. The pin title is the one computed with the row,
// while the command itself only gets the view's ID.
QMenu *LibraryNavigator::makeViewMenu(const LibraryViewRow &row)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library.viewMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = row.id;
    menu->addAction(row.pinItemTitle, this, [this, id] { runViewCommand(false, id); });
    menu->addAction(QStringLiteral("Delete View"), this, [this, id] { runViewCommand(true, id); });
    return menu;
}

void LibraryNavigator::runViewCommand(bool remove, const QUuid &viewID)
{
    // The command captures the registry pointer, the flag and a copy of the ID, but not `this`, so
    // it does not need the sidebar to exist when it runs. The registry has to.
    DocumentRegistry *registry = &m_registry;
    // The shell's runner guards the change and shows its failure.
    m_window.runRegistryCommand([registry, remove, viewID]() -> QCoro::Task<void> {
        return remove ? deleteView(*registry, viewID) : toggleViewPinned(*registry, viewID);
    });
}

// ---- The project hooks.

void LibraryNavigator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Stale headers are dealt with at every show, whereas the project tree below is restored only
    // at the first.
    if (m_headersStale)
        followHeaders();
    if (m_projectTreeRestored)
        return;
    // The flag and the shown project are set before the restore, so a presentationChanged that it
    // causes finds the same project and queues no extra reveal.
    m_projectTreeRestored = true;
    m_shownProjectID = m_model.presentation().projectID;
    restoreProjectTree();
}

void LibraryNavigator::restoreProjectTree()
{
    // A saved set wins even when it is empty, so a tree the user closed completely stays closed.
    // Only a window with nothing saved opens its selected project.
    if (const auto &saved = m_model.presentation().expandedProjectPaths)
        m_browser->restoreExpanded(*saved);
    else
        revealSelectedProject();
}

// Opens the selected project's folder in the tree. Nothing happens when no project is selected or
// when its ID is no longer in the library.
void LibraryNavigator::revealSelectedProject()
{
    const std::optional<QUuid> &selected = m_model.presentation().projectID;
    if (!selected)
        return;
    for (const VantrelProject &project : m_registry.library().projects) {
        if (project.id != *selected)
            continue;
        // toggle would close a folder that is already open, hence the check.
        if (!m_browser->expanded().contains(project.path))
            m_browser->toggle(project.path);
        return;
    }
}

void LibraryNavigator::persistExpandedPaths(const QSet<QString> &expanded)
{
    m_model.modifyPresentation([&](WindowPresentation &p) { p.expandedProjectPaths = expanded; });
}

// Reads a folder only if it is still expanded and has no listing yet, so repeated reports from the
// projects section cost nothing.
void LibraryNavigator::loadFolderIfNeeded(const QString &path)
{
    // A listing already under way is not started again: it would only read
    // the same level twice.
    if (m_browser->expanded().contains(path) && !m_browser->pages().contains(path)
        && !m_browser->isLoading(path))
        m_browser->load(path);
}

void LibraryNavigator::scrollToWorkspace(const QUuid &workspaceID)
{
    // The revealed workspace's row is centred.
    const QRect row = m_workspaces->rowRect(workspaceID);
    // An empty rectangle means there is no row to scroll to.
    if (row.isEmpty() || !m_scroll->widget())
        return;
    // The row's rectangle is in the section's coordinates, while ensureVisible expects those of
    // the scrolled widget.
    const QPoint centre = m_workspaces->mapTo(m_scroll->widget(), row.center());
    const int margin = qMax(0, (m_scroll->viewport()->height() - row.height()) / 2);
    // The margin adds up to half the viewport, which forces the row's centre to the middle: a
    // viewport of 400 and a row of 40 give 180 + 20 = 200. For a row taller than the viewport the
    // first part is 0. Near either end of the list the scroll range limits how far it can be
    // centred.
    m_scroll->ensureVisible(centre.x(), centre.y(), 0, margin + row.height() / 2);
}

} // namespace vantrel
