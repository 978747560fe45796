/*
 * Shows a sidebar of sections beside a scrolled detail page, in the organizer or in the settings
 * window, and opens the sheets that belong to them. The navigation object holds the current
 * section: clicks and keys write it, and its signal marks the row and builds a new page. Sheets
 * work in the same way, as requests held in the navigation and in m_state; presentSheets()
 * compares these with the sheet on screen and closes or opens to match. Commands from the sections
 * and sheets go through run() to the application's runner. Widgets of a page live only until the
 * next section change, so nothing lasting may be kept in them.
 */
#include "organizer/SessionOrganizer.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/HistorySection.h"
#include "organizer/HistoryStorageSection.h"
#include "organizer/ProjectsSection.h"
#include "organizer/RecentlyClosedSection.h"
#include "organizer/SessionRenameSheet.h"
#include "organizer/SessionsSectionView.h"
#include "ui/WorkspaceFocusBar.h"
#include "organizer/WorkspaceMembersView.h"
#include "organizer/WorkspaceRenameView.h"
#include "organizer/WorkspaceCardView.h"
#include "organizer/WorkspacesSection.h"
#include "organizer/model/OrganizerSections.h"
#include "organizer/model/WorkspaceRename.h"

#include "editor/EditingSettingsView.h"
#include "ui/TextStyle.h"
#include "history/KeepDocumentVersionSheet.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "sync/controller/VantrelSyncController.h"
#include "sync/ui/SyncPanel.h"
#include "tools/views/EditorToolSettings.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

QFont boldScaledFont(const QFont &base, qreal factor)
{
    QFont font = scaledFont(base, factor);
    font.setBold(true);
    return font;
}

QLabel *captionLabel(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(captionFont(label->font()));
    label->setWordWrap(true);
    setTextColor(*label, color);
    return label;
}

// Close Session of a card, through the guarded runner.
QCoro::Task<void> closeSessionOf(QPointer<DocumentRegistry> registry, QUuid sessionID)
{
    // The registry may be gone by the time the runner gets to this operation. Both parameters are
    // taken by value, since a coroutine must not refer to its caller's variables once it has
    // suspended.
    if (!registry)
        co_return;
    auto closing = registry->closeSession(sessionID);
    co_await std::move(closing);
}

} // namespace

// The order matters: buildSidebar() needs m_content as its parent, and rebuildDetail() at the end
// needs m_detail. Both windows use this view; the settings flag changes the object name, the list
// of titles and whether a page carries the focus bar.
SessionOrganizer::SessionOrganizer(DocumentRegistry &registry, OrganizerApplication &application,
    OrganizerNavigation &navigation, bool settings, QWidget *parent, DelayedCalls &calls)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_navigation(navigation)
    , m_settings(settings)
    , m_state(navigation, calls)
{
    setObjectName(
        settings ? QStringLiteral("settings.content") : QStringLiteral("organizer.content"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content is disabled while a command runs; the sheets hang on the
    // window, outside it.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *stack = new QHBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildSidebar());
    auto *divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    m_detail = new QScrollArea(m_content);
    m_detail->setObjectName(QStringLiteral("organizer.detail"));
    // The page follows the width of the scroll area, so word-wrapped labels reflow when the window
    // is resized.
    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stack->addWidget(m_detail, 1);

    connect(&navigation, &OrganizerNavigation::sectionChanged, this, [this] {
        markSelectedRow();
        rebuildDetail();
    });
    connect(&m_state, &OrganizerState::scrollToTopRequested, this,
        [this] { m_detail->verticalScrollBar()->setValue(0); });
    connect(&m_state.reveal(), &RevealHighlight::scrollToWorkspace, this,
        &SessionOrganizer::scrollToWorkspace);
    // The error label belongs to the current page, so the slot is on this view, which outlasts the
    // pages.
    connect(&registry, &DocumentRegistry::errorChanged, this, &SessionOrganizer::showError);
    connect(&registry, &DocumentRegistry::transitioningChanged, this,
        [this] { m_content->setEnabled(!m_registry.transitioning()); });
    // A sheet opens once the request's sender is done, also when that brings
    // the window forward: the sheet comes last and takes the keys.
    connect(&m_state, &OrganizerState::renameIDChanged, this, &SessionOrganizer::presentSheets,
        Qt::QueuedConnection);
    connect(&m_state, &OrganizerState::namingCheckpointChanged, this,
        &SessionOrganizer::presentSheets, Qt::QueuedConnection);
    connect(&navigation, &OrganizerNavigation::renameWorkspaceIDChanged, this,
        &SessionOrganizer::presentSheets, Qt::QueuedConnection);
    connect(&navigation, &OrganizerNavigation::membershipIDChanged, this,
        &SessionOrganizer::presentSheets, Qt::QueuedConnection);
    // The signal reports only changes, so a transition already under way has to be read here.
    m_content->setEnabled(!registry.transitioning());
    markSelectedRow();
    rebuildDetail();
}

// The close methods clear their pointer after deleteLater(), so a sheet already on its way out is
// not deleted a second time here. Deleting null does nothing.
SessionOrganizer::~SessionOrganizer()
{
    // The sheets hang on the window and bind this view's state.
    delete m_sessionSheet.data();
    delete m_checkpointSheet.data();
    delete m_renameView.data();
    delete m_membersView.data();
}

QWidget *SessionOrganizer::buildSidebar()
{
    auto *sidebar = new QWidget(m_content);
    sidebar->setObjectName(QStringLiteral("organizer.sidebar"));
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *name = new QLabel(QStringLiteral("Vantrel"), sidebar);
    name->setFont(boldScaledFont(name->font(), 1.4));
    column->addWidget(name);
    column->addSpacing(12);
    QColor selected = palette().color(QPalette::Highlight);
    selected.setAlphaF(0.15f);
    const QString rowStyle
        = QStringLiteral("QPushButton { text-align: left; padding: 8px; border: none;"
                         " border-radius: 6px; background: transparent; }"
                         " QPushButton:checked { background: %1; }")
              .arg(selected.name(QColor::HexArgb));
    for (const QString &title : organizerSectionTitles(m_settings)) {
        // A button reads "&" as a mnemonic marker.
        QString shown = title;
        // A title "A & B" is drawn from "A && B", while the untouched title stays the key for
        // navigation, the object name and the search by letters.
        auto *row = new QPushButton(shown.replace(u'&', QStringLiteral("&&")), sidebar);
        row->setObjectName(QStringLiteral("organizer.section.") + title);
        row->setCheckable(true);
        // Which row is checked is decided by markSelectedRow() alone, from the navigation's
        // section.
        row->setAutoExclusive(false);
        row->setStyleSheet(rowStyle);
        connect(row, &QPushButton::clicked, this, [this, title] {
            selectOrganizerSection(m_navigation, title);
            // A click on the selected row leaves it selected.
            markSelectedRow();
        });
        // Key presses on a row reach eventFilter() first, which handles arrows and letters for the
        // whole sidebar.
        row->installEventFilter(this);
        column->addWidget(row);
        m_rows.append({row, title});
    }
    column->addStretch(1);
    if (showsSyncTestLibrary()) {
        column->addWidget(
            captionLabel(QStringLiteral("Sync Test Library"), warningTextColor(), sidebar));
    }
    column->addWidget(captionLabel(QStringLiteral("Your work is kept automatically."),
        secondaryTextColor(palette()), sidebar));
    // 175 wide, or as wide as the longest title needs where the desktop's
    // font is larger: a title is never cut.
    int widest = 0;
    // The 2 * 8 is the left and right padding from the row style. A doubled "&" is measured as two
    // characters, so such a title errs on the wide side.
    for (const auto &[row, title] : std::as_const(m_rows))
        widest = std::max(widest, row->fontMetrics().horizontalAdvance(row->text()) + 2 * 8);
    // Adds the column's two margins of 16 and 4 more. A text 100 wide gives 100 + 16 + 32 + 4 =
    // 152, so 175 holds; one 150 wide gives 202, which wins.
    sidebar->setFixedWidth(std::max(175, widest + 2 * 16 + 4));
    return sidebar;
}

// Sets every row, so it also unchecks the old one. If the section is not among this window's
// titles, no row is checked.
void SessionOrganizer::markSelectedRow()
{
    for (const auto &[row, title] : std::as_const(m_rows))
        row->setChecked(title == m_navigation.section());
}

// A new section gets a new detail, built for it alone and starting at its
// top; the section's own state lives in OrganizerState, not in the widgets.
void SessionOrganizer::rebuildDetail()
{
    // Has no parent yet: the scroll area takes ownership in setWidget() below.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("organizer.page"));
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    if (!m_settings) {
        stack->addWidget(new WorkspaceFocusBar(
            m_registry, [application = &m_application] { application->showAllWorkspaces(); },
            page));
    }
    auto *title = new QLabel(m_navigation.section(), page);
    title->setObjectName(QStringLiteral("organizer.top"));
    title->setFont(boldScaledFont(title->font(), 1.6));
    title->setTextFormat(Qt::PlainText);
    stack->addWidget(title);
    // The sections that other parts of the program fill show their title
    // until they arrive.
    switch (organizerContent(m_navigation.section())) {
    // Editor and shortcuts share one view class, and the flag tells it which of the two to show.
    case OrganizerContent::editor:
        stack->addWidget(new EditingSettingsView(m_application.editingPreferences(), false, page));
        break;
    case OrganizerContent::shortcuts:
        stack->addWidget(new EditingSettingsView(m_application.editingPreferences(), true, page));
        break;
    case OrganizerContent::snippetsAndCommands:
        stack->addWidget(new EditorToolSettings(
            m_application.editorTools(), m_registry.pools().userInitiated(), page));
        break;
    case OrganizerContent::workspaces:
        stack->addWidget(new WorkspacesSection(
            m_registry, m_application, m_navigation, m_state.reveal(), m_detail, page));
        break;
    case OrganizerContent::sessions: {
        // The handlers capture the application's address directly, so they do not depend on this
        // view.
        OrganizerApplication *application = &m_application;
        SessionsSectionActions actions;
        actions.cards.show = [application](QUuid id) { application->resumeSession(id); };
        // The registry is captured as a QPointer because the operation may run after the click has
        // returned; closeSessionOf() then checks it.
        actions.cards.close = [this, registry = QPointer<DocumentRegistry>(&m_registry)](QUuid id) {
            run([registry, id] { return closeSessionOf(registry, id); });
        };
        actions.newSession = [application] { application->startNewSession(); };
        actions.startSession = [application] { application->showSessionStarter(); };
        actions.investigationGuide = [application] { application->showInvestigationGuide(); };
        stack->addWidget(new SessionsSectionView(
            m_registry, m_navigation, m_state, std::move(actions), m_detail, page));
        break;
    }
    case OrganizerContent::history:
        stack->addWidget(new HistorySection(m_registry, m_application, m_state, m_detail, page));
        break;
    case OrganizerContent::storage:
        stack->addWidget(new HistoryStorageSection(m_registry, m_application, m_state, page));
        break;
    case OrganizerContent::recentlyClosed:
        // The task that run() returns is dropped on purpose: a QCoro task starts at once and goes
        // on without its handle.
        stack->addWidget(new RecentlyClosedSection(
            m_registry, m_application, [this](OrganizerState::Operation op) { run(std::move(op)); },
            page));
        break;
    case OrganizerContent::projects:
        stack->addWidget(new ProjectsSection(
            m_registry, m_application, [this](OrganizerState::Operation op) { run(std::move(op)); },
            page));
        break;
    case OrganizerContent::sync:
        // Without a controller the page has only its title and the error label.
        if (VantrelSyncController *controller = m_application.syncController())
            stack->addWidget(new VantrelSyncPanel(*controller, m_registry, page));
        break;
    default:
        break;
    }
    // Replaces the pointer to the old page's label before that page is deleted, so showError()
    // always has a live label.
    m_error = new QLabel(page);
    m_error->setObjectName(QStringLiteral("organizer.error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setWordWrap(true);
    setTextColor(*m_error, Qt::red);
    stack->addWidget(m_error);
    // Takes up the spare height, so that a short page stays at the top.
    stack->addStretch(1);
    // Deletes the previous page with all its widgets.
    m_detail->setWidget(page);
    m_detail->verticalScrollBar()->setValue(0);
    // An error raised before the section change would otherwise be missing from the new page.
    showError();
}

void SessionOrganizer::showError()
{
    const std::optional<QString> &error = m_registry.error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// Does nothing when another section is on the page or the workspace has no card there.
void SessionOrganizer::scrollToWorkspace(const QUuid &workspaceID)
{
    QWidget *page = m_detail->widget();
    auto *section = page ? page->findChild<WorkspacesSection *>() : nullptr;
    QWidget *card = section ? section->cardFor(workspaceID) : nullptr;
    if (!card)
        return;
    // A card built just now has no place yet: the page is laid out and
    // resized to its new height first.
    if (QLayout *layout = page->layout())
        layout->activate();
    // It is already true; setting it again makes the scroll area fit the page to its new size at
    // once, so the card's position is right for the next call.
    m_detail->setWidgetResizable(true);
    // Half the viewport as margin brings the card towards the middle: in a viewport 600 high it
    // keeps 300 above and below, as far as the page allows.
    m_detail->ensureWidgetVisible(card, 0, m_detail->viewport()->height() / 2);
}

QCoro::Task<void> SessionOrganizer::run(OrganizerState::Operation operation)
{
    return m_application.runRegistryCommand(std::move(operation));
}

void SessionOrganizer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored. It
    // must not overwrite storage fields being edited or move the focus.
    if (!event->spontaneous()) {
        m_state.loadStorageFields(m_registry.library().historyPolicy);
        // The window opens with the keys in its sidebar, at the section it
        // shows: letters typed at once choose a section there.
        for (const auto &[row, title] : std::as_const(m_rows)) {
            if (title == m_navigation.section())
                row->setFocus(Qt::OtherFocusReason);
        }
    }
    // A request written before the window showed.
    QMetaObject::invokeMethod(this, &SessionOrganizer::presentSheets, Qt::QueuedConnection);
}

// Returning true swallows the key; false lets the button handle it as usual, which keeps Space and
// Tab working.
bool SessionOrganizer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row].first == watched)
                return moveInSidebar(row, *static_cast<QKeyEvent *>(event));
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool SessionOrganizer::moveInSidebar(int current, const QKeyEvent &key)
{
    const qsizetype count = m_rows.size();
    if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) {
        // Arrows on the keypad carry this modifier and count as plain ones. With any other
        // modifier the key is left to the button.
        if (key.modifiers() & ~Qt::KeypadModifier)
            return false;
        // The ends do not wrap: with 5 rows, Down on row 4 gives 5 and beeps. The key still counts
        // as handled.
        const int next = current + (key.key() == Qt::Key_Down ? 1 : -1);
        if (next < 0 || next >= count)
            QApplication::beep();
        else
            chooseSidebarRow(next);
        return true;
    }
    const QString text = key.text();
    // Space is left out so that it still presses the focused button. Shift is allowed, since the
    // comparison ignores case.
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()
        || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Letters typed within the keyboard interval make one prefix; a single
    // letter goes on from the current row, so typing it again steps on.
    if (!m_typedAt.isValid() || m_typedAt.elapsed() > QApplication::keyboardInputInterval())
        m_typedPrefix.clear();
    // Restarted with each letter, so the interval is measured between letters and not from the
    // first one.
    m_typedAt.start();
    m_typedPrefix += text;
    // A prefix no row starts with begins again at the letter just typed.
    for (const QString &prefix : {m_typedPrefix, text}) {
        const bool stepOn = prefix.size() == 1;
        // With 5 rows and row 3 current, a single letter tries 4, 0, 1, 2 and 3 last, so a lone
        // match is found again. A longer prefix tries row 3 first: after "s" has chosen a row,
        // "se" stays there if it fits. The count is never zero here, since the key came from a
        // row.
        for (qsizetype offset = stepOn ? 1 : 0; offset <= count; ++offset) {
            const int row = int((current + offset) % count);
            if (m_rows[row].second.startsWith(prefix, Qt::CaseInsensitive)) {
                // If only the last letter matched, the next one extends that letter and not the
                // failed prefix.
                m_typedPrefix = prefix;
                chooseSidebarRow(row);
                return true;
            }
        }
    }
    m_typedPrefix.clear();
    // No row starts so: said aloud, never dropped in silence.
    QApplication::beep();
    return true;
}

void SessionOrganizer::chooseSidebarRow(int row)
{
    QPushButton *button = m_rows[row].first;
    selectOrganizerSection(m_navigation, m_rows[row].second);
    markSelectedRow();
    // Keeps the keys on the chosen row, so the next arrow or letter starts from there.
    button->setFocus(Qt::OtherFocusReason);
}

// Gives null when none is open. The workspace rename is held by an object that is not itself the
// sheet, so its sheet is asked for.
QWidget *SessionOrganizer::openSheet() const
{
    if (m_sessionSheet)
        return m_sessionSheet;
    if (m_checkpointSheet)
        return m_checkpointSheet;
    if (m_renameView)
        return m_renameView->sheet();
    return m_membersView;
}

// Works in two steps: it closes a sheet whose request was withdrawn or now names something else,
// then opens one if none is up. It acts on the current state and not on the signal that called it,
// so extra queued calls do no harm. The close methods call it again, which ends because each
// clears its pointer first.
void SessionOrganizer::presentSheets()
{
    // If the request moves from session A to B, the sheet for A closes and the nested call opens
    // the one for B.
    if (m_sessionSheet && m_state.renameID() != m_sheetSessionID)
        closeSessionSheet();
    if (m_checkpointSheet && !m_state.namingCheckpoint())
        closeCheckpointSheet();
    if (m_renameView && m_navigation.renameWorkspaceID() != m_renamingWorkspace)
        closeRenameSheet();
    if (m_membersView && m_navigation.membershipID() != m_membersView->workspaceID())
        closeMembersSheet();
    // One sheet at a time: a further request stays where it is stored and is picked up when the
    // open sheet closes.
    if (openSheet())
        return;
    // The order of these branches decides which request goes first when several wait.
    if (const std::optional<QUuid> sessionID = m_state.renameID()) {
        m_sessionSheet = new SessionRenameSheet(
            m_registry, m_state,
            [this] {
                // An empty operation means there is nothing to run.
                if (OrganizerState::Operation save = m_state.sessionSheetSave(&m_registry))
                    run(std::move(save));
            },
            window());
        m_sheetSessionID = sessionID;
        m_sessionSheet->open();
    } else if (m_state.namingCheckpoint()) {
        // Cancelling only withdraws the request; the change signal then brings presentSheets()
        // round to close the sheet.
        m_checkpointSheet = new DocumentNameSheet(
            m_state.checkpointSheetTitle(), QStringLiteral("Optional checkpoint name"),
            m_state.checkpointName, [this] { run(m_state.checkpointSave(&m_registry)); },
            [this] { m_state.setNamingCheckpoint(false); }, window());
        m_checkpointSheet->setObjectName(QStringLiteral("checkpoint.naming"));
        m_checkpointSheet->open();
    } else if (const std::optional<QUuid> workspaceID = m_navigation.renameWorkspaceID()) {
        m_renameView = new WorkspaceRenameView(
            m_registry, *workspaceID, m_application,
            [navigation = &m_navigation] { navigation->setRenameWorkspaceID(std::nullopt); },
            window());
        // Kept for the comparison at the top, which tells a request for another workspace from the
        // one on screen.
        m_renamingWorkspace = workspaceID;
        m_renameView->sheet()->open();
    } else if (const std::optional<QUuid> membersID = m_navigation.membershipID()) {
        m_membersView = new WorkspaceMembersView(
            m_registry, *membersID,
            [navigation = &m_navigation] { navigation->setMembershipID(std::nullopt); }, window());
        m_membersView->open();
    }
}

// A sheet may close from inside its own button's signal: it goes once that
// has returned.
void SessionOrganizer::closeSessionSheet()
{
    // The keys return to the organizer, as they do from a sheet.
    const bool hadKeys = m_sessionSheet->isActiveWindow();
    // Whether the sheet had the keys is read before this line, because hiding it gives them up.
    m_sessionSheet->hide();
    // The window is activated only if the sheet was active, so closing it does not pull the
    // organizer in front of another window.
    if (hadKeys && window()->isVisible())
        window()->activateWindow();
    m_sessionSheet->deleteLater();
    // deleteLater() leaves the sheet alive for now, so without this openSheet() would still find
    // it and block the next one.
    m_sessionSheet.clear();
    m_sheetSessionID.reset();
    presentSheets();
}

void SessionOrganizer::closeCheckpointSheet()
{
    m_checkpointSheet->hide();
    m_checkpointSheet->deleteLater();
    m_checkpointSheet.clear();
    presentSheets();
}

void SessionOrganizer::closeMembersSheet()
{
    m_membersView->hide();
    m_membersView->deleteLater();
    m_membersView.clear();
    // Lets a request that waited behind this sheet open now.
    presentSheets();
}

void SessionOrganizer::closeRenameSheet()
{
    // The view and its sheet are separate objects: the sheet is hidden at once if there is one,
    // and the view is deleted later.
    if (QWidget *sheet = m_renameView->sheet())
        sheet->hide();
    m_renameView->deleteLater();
    m_renamingWorkspace.reset();
    m_renameView.clear();
    presentSheets();
}

} // namespace vantrel
