/*
 * Builds the sync settings page and keeps it in step with the controller. Controls hold no
 * settings of their own: a change copies the controller's current settings, alters one part and
 * goes through send, and the page shows the result when the controller's changed signal leads to
 * refresh. Registry signals refresh just the list they concern, and the document and View lists
 * are filled only while their group is open. Rows for conflicts and for changes set aside are
 * reused by key between refreshes. Switching the account and rebuilding the server copy first pass
 * through a confirmation dialog.
 */
#include "sync/ui/SyncPanel.h"

#include "ui/TextStyle.h"
#include "platform/DateFormatting.h"
#include "library/model/VantrelSession.h"
#include "registry/DocumentRegistry.h"
#include "sync/controller/VantrelSyncController.h"
#include "sync/ui/SyncConflictRow.h"
#include "sync/ui/SyncDisclosure.h"
#include "sync/ui/SyncToggleModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// The two questions askConfirmation can put; endConfirmation compares against them to choose which
// flag to send.
const QString kAccountKind = QStringLiteral("account");
const QString kRebuildKind = QStringLiteral("rebuild");

// The tallest a list of the panel grows before it scrolls itself.
constexpr int kListRows = 12;

// A sunken horizontal line; the name lets it be found among the children of its parent.
QFrame *divider(QWidget *parent, const QString &name)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A check box that shows only what the controller publishes: a click is
// handed on and the box goes back to the published state at once.
void onToggle(QCheckBox *box, QObject *context, std::function<void(bool)> changed)
{
    // Listens to clicked, not toggled: setChecked does not emit clicked, so showing a published
    // state is never taken for a user's choice.
    QObject::connect(box, &QCheckBox::clicked, context, [box, changed](bool on) {
        // Putting the box back would emit toggled, which the blocker holds in. For an unticked box
        // a click gives on = true; the box returns to unticked, changed(true) is called, and the
        // tick appears once showChecked gets the new setting.
        const QSignalBlocker blocker(box);
        box->setChecked(!on);
        changed(on);
    });
}

// What a record set aside is, as a person knows it: a document of this
// library by its title, anything else by its record name.
QString setAsideTitle(const QString &recordID, const DocumentRegistry &registry)
{
    // A document this library does not hold, or an id that does not parse, falls through to the
    // plain record name.
    if (recordID.startsWith(QLatin1String("document:"))) {
        if (const std::optional<QUuid> id = syncObjectUUID(recordID)) {
            for (const RecoveryDocument &header : registry.headers()) {
                if (header.id == *id)
                    return QStringLiteral("Document “%1”").arg(header.title);
            }
        }
    }
    return recordID;
}

// What membership means depends on the set: a ticked session is included in sync, while a ticked
// document or View is excluded from it.
void setMember(QSet<QUuid> &set, const QUuid &id, bool member)
{
    if (member)
        set.insert(id);
    else
        set.remove(id);
}

// Writes a published state into a box without emitting toggled.
void showChecked(QCheckBox *box, bool on)
{
    const QSignalBlocker blocker(box);
    box->setChecked(on);
}

} // namespace

VantrelSyncPanel::VantrelSyncPanel(VantrelSyncController &controller, DocumentRegistry &registry,
    QWidget *parent, SendSettings sender)
    : QWidget(parent)
    , m_controller(controller)
    , m_registry(registry)
    , m_send(std::move(sender))
{
    setObjectName(QStringLiteral("sync.panel"));
    // A sender passed to the constructor takes the place of the controller's updateSettings
    // altogether; this default is built only when none was given.
    if (!m_send) {
        QPointer<VantrelSyncController> target(&controller);
        // Settings and flags are captured by value, because the timer fires after the calling
        // handler has returned and its copy is gone.
        m_send = [target](SyncSettings settings, bool useCurrentAccount, bool rebuild) {
            // A task of its own, started after the control's event; its
            // outcome reaches the panel through the published state.
            QTimer::singleShot(0, target, [target, settings, useCurrentAccount, rebuild] {
                if (!target)
                    return;
                auto updating = target->updateSettings(settings, useCurrentAccount, rebuild);
                Q_UNUSED(updating);
            });
        };
    }

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    // The models exist before the lists that show them, and as children of the panel they go away
    // with it.
    m_sessions = new SyncToggleModel(this);
    m_documents = new SyncToggleModel(this);
    m_views = new SyncToggleModel(this);

    addText(QStringLiteral("sync.about"),
        QStringLiteral("Use your sync account to continue on your other computers. Included "
                       "document text, sessions, workspaces, View definitions and retained "
                       "checkpoints are stored in Vantrel’s private space on the sync server. No "
                       "Vantrel account is needed."),
        true);
    addText(QStringLiteral("sync.local"),
        QStringLiteral("Each computer keeps its own windows, positions and original-file "
                       "locations. Project folders and unopened files are not uploaded. Sync is "
                       "not a backup."),
        true, 0.92);

    m_enabled = new QCheckBox(QStringLiteral("Sync with the sync server"), this);
    m_enabled->setObjectName(QStringLiteral("sync.enabled"));
    // Starts from the controller's settings at the moment of the click, so changes made since the
    // last refresh are not overwritten with old values.
    onToggle(m_enabled, this, [this](bool on) {
        SyncSettings copy = m_controller.settings();
        copy.enabled = on;
        send(copy);
    });
    stack->addWidget(m_enabled, 0, Qt::AlignLeft);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("sync.status"));
    auto *status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_status);
    m_progress->setObjectName(QStringLiteral("sync.progress"));
    // Equal minimum and maximum make Qt show a busy indicator without a percentage; refresh shows
    // it only while a sync runs.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    status->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_message = new QLabel(m_status);
    m_message->setObjectName(QStringLiteral("sync.message"));
    // Set so that markup in a message from the controller is shown as written and not interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setWordWrap(true);
    status->addWidget(m_message, 1, Qt::AlignVCenter);
    stack->addWidget(m_status);

    // Empty for now; refresh fills it and hides it as long as no sync has succeeded.
    m_lastSuccess = addText(QStringLiteral("sync.lastSuccess"), QString(), true, kCaptionScale);

    m_syncNow = new QPushButton(QStringLiteral("Sync Now"), this);
    m_syncNow->setObjectName(QStringLiteral("sync.syncNow"));
    connect(m_syncNow, &QPushButton::clicked, this, [this] {
        // The retry time is moved to the past before the cycle is requested. In the other order,
        // runCycleIfDue would be called with the old retry time still in place.
        m_controller.setRetryAfter(VantrelSyncController::distantPast());
        m_controller.runCycleIfDue();
    });
    m_useAccount = new QPushButton(QStringLiteral("Use the Current Sync Account…"), this);
    m_useAccount->setObjectName(QStringLiteral("sync.useCurrentAccount"));
    // A click only opens the question; settings are sent from endConfirmation after the user
    // agrees.
    connect(m_useAccount, &QPushButton::clicked, this, [this] { askConfirmation(kAccountKind); });
    m_rebuild = new QPushButton(QStringLiteral("Rebuild the Copy on the Sync Server…"), this);
    m_rebuild->setObjectName(QStringLiteral("sync.rebuild"));
    connect(m_rebuild, &QPushButton::clicked, this, [this] { askConfirmation(kRebuildKind); });
    for (QPushButton *button : {m_syncNow, m_useAccount, m_rebuild})
        stack->addWidget(button, 0, Qt::AlignLeft);

    stack->addWidget(divider(this, QStringLiteral("sync.divider")));
    addText(
        QStringLiteral("sync.includedTitle"), QStringLiteral("Included content"), false, 1.1, true);
    addText(QStringLiteral("sync.includedNote"),
        QStringLiteral("Turning off sync or excluding content keeps existing copies on the sync "
                       "server. Exclusions apply on this computer; configure them on each "
                       "computer. They do not delete your work."),
        true, kCaptionScale);

    m_allSessions = new QCheckBox(QStringLiteral("All sessions, including future sessions"), this);
    m_allSessions->setObjectName(QStringLiteral("sync.allSessions"));
    // No set at all stands for every session, future ones too. Unticking replaces it with a set of
    // the sessions that exist now, so the choice starts with all of them ticked: with sessions A
    // and B it becomes {A, B}, and a session C made later is not in it.
    onToggle(m_allSessions, this, [this](bool on) {
        SyncSettings copy = m_controller.settings();
        if (on) {
            copy.selectedSessions.reset();
        } else {
            QSet<QUuid> every;
            for (const auto &session : m_registry.library().sessions)
                every.insert(session.id);
            copy.selectedSessions = every;
        }
        send(copy);
    });
    stack->addWidget(m_allSessions, 0, Qt::AlignLeft);
    m_sessionList = makeList(QStringLiteral("sync.sessions"), m_sessions);
    // The selection is optional, so it is changed only when there is one; the list is hidden while
    // all sessions are included.
    m_sessions->toggled = [this](const QUuid &id, bool on) {
        SyncSettings copy = m_controller.settings();
        if (copy.selectedSessions)
            setMember(*copy.selectedSessions, id, on);
        send(copy);
    };
    m_sessionsCaption = addText(QStringLiteral("sync.sessionsCaption"),
        QStringLiteral("Selecting a parent includes its nested sessions."), true, kCaptionScale);

    m_includeHistory = new QCheckBox(QStringLiteral("Include retained history"), this);
    m_includeHistory->setObjectName(QStringLiteral("sync.includeHistory"));
    onToggle(m_includeHistory, this, [this](bool on) {
        SyncSettings copy = m_controller.settings();
        copy.includeHistory = on;
        send(copy);
    });
    stack->addWidget(m_includeHistory, 0, Qt::AlignLeft);

    m_documentList = makeList(QStringLiteral("sync.documents"), m_documents);
    // Ticked means kept on this computer, so the id goes into the excluded set; unticking takes it
    // out again.
    m_documents->toggled = [this](const QUuid &id, bool on) {
        SyncSettings copy = m_controller.settings();
        setMember(copy.excludedDocuments, id, on);
        send(copy);
    };
    // The list is made before its group because the group's handler needs its pointer. Both
    // helpers append to the panel's layout, which leaves each list above its group until the order
    // is put right below.
    m_documentsGroup = makeDisclosure(QStringLiteral("sync.documentsGroup"),
        QStringLiteral("Keep individual documents local"), m_documentList);
    m_viewList = makeList(QStringLiteral("sync.views"), m_views);
    // The same sense as for documents: a tick excludes the View.
    m_views->toggled = [this](const QUuid &id, bool on) {
        SyncSettings copy = m_controller.settings();
        setMember(copy.excludedViews, id, on);
        send(copy);
    };
    m_viewsGroup = makeDisclosure(QStringLiteral("sync.viewsGroup"),
        QStringLiteral("Keep individual Views local"), m_viewList);
    // Each list stands under its own group.
    stack->removeWidget(m_documentList);
    stack->removeWidget(m_viewList);
    // removeWidget takes a widget out of the layout but leaves it a child of the panel, so it can
    // simply be added again.
    stack->removeWidget(m_documentsGroup);
    stack->removeWidget(m_viewsGroup);
    // Added back as group, list, group, list, at the end of the layout and so below the history
    // box.
    for (QWidget *widget :
        {static_cast<QWidget *>(m_documentsGroup), static_cast<QWidget *>(m_documentList),
            static_cast<QWidget *>(m_viewsGroup), static_cast<QWidget *>(m_viewList)}) {
        // A group's label takes its own width; a click beside it is no click.
        const bool label = qobject_cast<QToolButton *>(widget) != nullptr;
        stack->addWidget(widget, 0, label ? Qt::AlignLeft : Qt::Alignment());
    }

    // Heading, note and rows share one container, so refreshConflicts can show or hide the whole
    // section with a single call.
    m_conflicts = new QWidget(this);
    m_conflicts->setObjectName(QStringLiteral("sync.conflicts"));
    auto *conflicts = new QVBoxLayout(m_conflicts);
    conflicts->setContentsMargins(0, 0, 0, 0);
    conflicts->setSpacing(16);
    conflicts->addWidget(divider(m_conflicts, QStringLiteral("sync.conflictsDivider")));
    auto *reviewTitle = new QLabel(QStringLiteral("Versions to review"), m_conflicts);
    reviewTitle->setObjectName(QStringLiteral("sync.conflictsTitle"));
    // Bold at 1.1 times the normal size, like the "Included content" title: 10 pt becomes 11 pt.
    // The heading of the set-aside section uses the same font.
    QFont headline = reviewTitle->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    reviewTitle->setFont(headline);
    conflicts->addWidget(reviewTitle);
    auto *reviewNote = new QLabel(QStringLiteral("Independent edits are kept as separate versions. "
                                                 "You can recover a copy before choosing which "
                                                 "version to continue."),
        m_conflicts);
    reviewNote->setObjectName(QStringLiteral("sync.conflictsNote"));
    reviewNote->setWordWrap(true);
    setTextColor(*reviewNote, secondaryTextColor(reviewNote->palette()));
    conflicts->addWidget(reviewNote);
    // A layout of its own for the rows, so adding them and changing their order leaves the heading
    // and the note in place above.
    m_conflictRows = new QVBoxLayout;
    m_conflictRows->setSpacing(8);
    conflicts->addLayout(m_conflictRows);
    stack->addWidget(m_conflicts);

    // Built like the conflicts section, with a container to hide as a whole and an inner layout
    // for its rows.
    m_setAside = new QWidget(this);
    m_setAside->setObjectName(QStringLiteral("sync.setAside"));
    auto *setAside = new QVBoxLayout(m_setAside);
    setAside->setContentsMargins(0, 0, 0, 0);
    setAside->setSpacing(16);
    setAside->addWidget(divider(m_setAside, QStringLiteral("sync.setAsideDivider")));
    auto *setAsideHeading
        = new QLabel(QStringLiteral("Changes that could not be read"), m_setAside);
    setAsideHeading->setObjectName(QStringLiteral("sync.setAsideTitle"));
    setAsideHeading->setFont(headline);
    setAside->addWidget(setAsideHeading);
    auto *setAsideNote = new QLabel(QStringLiteral("These changes from another computer are kept "
                                                   "aside. This computer’s changes to the same "
                                                   "items wait until you try again or discard "
                                                   "them."),
        m_setAside);
    setAsideNote->setObjectName(QStringLiteral("sync.setAsideNote"));
    setAsideNote->setWordWrap(true);
    setTextColor(*setAsideNote, secondaryTextColor(setAsideNote->palette()));
    setAside->addWidget(setAsideNote);
    m_setAsideRows = new QVBoxLayout;
    m_setAsideRows->setSpacing(8);
    setAside->addLayout(m_setAsideRows);
    stack->addWidget(m_setAside);

    // The controller's signal refreshes the whole page except the rows of documents and Views;
    // those depend on the registry and are refreshed by its own signals or when a group opens.
    connect(&m_controller, &VantrelSyncController::changed, this, [this] { refresh(); });
    connect(&m_registry, &DocumentRegistry::libraryChanged, this, [this] { refreshSessions(); });
    connect(&m_registry, &DocumentRegistry::headersChanged, this, [this] { refreshDocuments(); });
    connect(&m_registry, &DocumentRegistry::searchViewsChanged, this, [this] { refreshViews(); });
    // Comes last, because refresh touches widgets and models from all the sections above.
    refresh();
}

// The dialog is a child of the window, not of the panel, so it would otherwise stay open after the
// panel is gone.
VantrelSyncPanel::~VantrelSyncPanel()
{
    if (m_dialog)
        delete m_dialog.data();
}

// Appends a wrapped label to the panel's main layout, so the order of calls is the order on
// screen. The scale multiplies the default size: 0.92 turns 10 pt into 9.2 pt. Callers keep the
// returned pointer when they change the label later.
QLabel *VantrelSyncPanel::addText(
    const QString &name, const QString &text, bool secondary, qreal scale, bool bold)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    if (secondary)
        setTextColor(*label, secondaryTextColor(label->palette()));
    static_cast<QVBoxLayout *>(layout())->addWidget(label);
    return label;
}

QListView *VantrelSyncPanel::makeList(const QString &name, SyncToggleModel *model)
{
    auto *list = new QListView(this);
    list->setObjectName(name);
    list->setModel(model);
    // Lets the view measure one row for all, which fits with the height below being worked out
    // from row 0.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Sized to its rows up to a dozen; beyond that it scrolls inside.
    const auto fit = [list, model] {
        const int rows = std::clamp(model->rowCount(), 1, kListRows);
        const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 4);
        list->setFixedHeight(rows * rowHeight + 2 * list->frameWidth());
    };
    // The height follows model resets only; a change that adds rows without a reset would leave
    // the old height.
    connect(model, &QAbstractItemModel::modelReset, list, fit);
    fit();
    static_cast<QVBoxLayout *>(layout())->addWidget(list);
    return list;
}

// The handler reaches both group members through the refresh methods, so both must be assigned
// before the first toggle; the constructor does this before any click can arrive.
QToolButton *VantrelSyncPanel::makeDisclosure(
    const QString &name, const QString &text, QListView *list)
{
    QToolButton *group = makeDisclosureButton(name, text, this);
    list->setVisible(false);
    // The button is already checked when toggled is emitted, so the refresh of its own list passes
    // the isChecked test. The other refresh returns at once if its group is closed.
    connect(group, &QToolButton::toggled, this, [this, list](bool open) {
        // A closed group's rows are not kept up to date; opening fills them.
        if (open) {
            refreshDocuments();
            refreshViews();
        }
        // Shown after the rows are filled, so old rows are not seen first.
        list->setVisible(open);
    });
    static_cast<QVBoxLayout *>(layout())->addWidget(group);
    return group;
}

// Writes the controller's state into the widgets and sends nothing back, so it can run at any time
// and as often as needed.
void VantrelSyncPanel::refresh()
{
    const SyncSettings &settings = m_controller.settings();
    const bool running = m_controller.running();
    const bool review = m_controller.requiresAccountReview();
    const bool rebuild = m_controller.requiresRebuild();

    showChecked(m_enabled, settings.enabled);
    // Controls that change settings are locked during a sync and released by the refresh that
    // finds it over.
    m_enabled->setEnabled(!running);
    m_progress->setVisible(running);
    m_message->setText(m_controller.message());
    const std::optional<QDateTime> &last = m_controller.summary().lastSuccess;
    m_lastSuccess->setVisible(last.has_value());
    if (last) {
        m_lastSuccess->setText(QStringLiteral("Last completed sync: ")
            + formatMediumDateMediumTime(*last, QLocale(), QTimeZone::systemTimeZone()));
    }
    // Hidden while sync is off. While the account needs review or the server copy a rebuild, it
    // stays visible but disabled, and the button for that step appears.
    m_syncNow->setVisible(settings.enabled);
    m_syncNow->setEnabled(!running && !review && !rebuild);
    m_useAccount->setVisible(review);
    m_rebuild->setVisible(rebuild);

    // Ticked when there is no explicit selection, the state the box's own handler produces by
    // resetting the optional.
    showChecked(m_allSessions, !settings.selectedSessions);
    m_allSessions->setEnabled(!running);
    showChecked(m_includeHistory, settings.includeHistory);
    m_includeHistory->setEnabled(!running);
    for (SyncToggleModel *model : {m_sessions, m_documents, m_views})
        model->setEnabled(!running);
    // Without a selection the model gets an empty set; that is not seen, as refreshSessions hides
    // the list in this case.
    m_sessions->setChecked(settings.selectedSessions.value_or(QSet<QUuid>()));
    m_documents->setChecked(settings.excludedDocuments);
    m_views->setChecked(settings.excludedViews);
    refreshSessions();
    refreshConflicts();
    refreshSetAside();
}

void VantrelSyncPanel::refreshSessions()
{
    // A hidden list is not filled. Once a selection exists, the controller's next changed signal
    // brings the method back here to fill it.
    const bool selecting = m_controller.settings().selectedSessions.has_value();
    m_sessionList->setVisible(selecting);
    m_sessionsCaption->setVisible(selecting);
    if (!selecting)
        return;
    QList<SyncToggleModel::Row> rows;
    const auto &sessions = m_registry.library().sessions;
    rows.reserve(sessions.size());
    // One formatter serves all rows, so it is not made again for each session.
    const DateFormatter dates = sessionTitleDateFormatter();
    for (const auto &session : sessions)
        rows.append({session.id, sessionDisplayTitle(session.name, session.createdAt, dates)});
    m_sessions->setRows(std::move(rows));
}

// Returns early while the group is closed, so frequent header changes do not rebuild a list that
// is not on screen.
void VantrelSyncPanel::refreshDocuments()
{
    if (!m_documentsGroup->isChecked())
        return;
    QList<SyncToggleModel::Row> rows;
    rows.reserve(m_registry.headers().size());
    for (const RecoveryDocument &header : m_registry.headers())
        rows.append({header.id, header.title});
    m_documents->setRows(std::move(rows));
}

// Follows the same rule as refreshDocuments: the rows are built only while the group is open.
void VantrelSyncPanel::refreshViews()
{
    if (!m_viewsGroup->isChecked())
        return;
    QList<SyncToggleModel::Row> rows;
    for (const LiveSearchView &view : m_registry.searchViews())
        rows.append({view.id, view.name});
    m_views->setRows(std::move(rows));
}

// Rows are keyed by the conflict's identity, so a row keeps its open state
// and loaded previews while others come and go.
void VantrelSyncPanel::refreshConflicts()
{
    const QList<SyncConflict> &conflicts = m_controller.summary().conflicts;
    m_conflicts->setVisible(!conflicts.isEmpty());
    // Rows still wanted move from m_rows to this map, so what is left in m_rows at the end has no
    // conflict any more. With rows A and B and a summary of B and C, B is reused, C is created and
    // A is deleted.
    QHash<QString, SyncConflictRow *> kept;
    for (const SyncConflict &conflict : conflicts) {
        const QString key = SyncConflictRow::identity(conflict);
        // The first conflict with a key wins. A second would find its row already taken, create
        // another and replace the first one's pointer in the map.
        if (kept.contains(key))
            continue;
        SyncConflictRow *row = m_rows.take(key);
        if (row)
            row->setConflict(conflict);
        else
            row = new SyncConflictRow(m_controller, conflict, m_conflicts);
        kept.insert(key, row);
        // In the summary's order.
        m_conflictRows->removeWidget(row);
        // Taking the row out and adding it at the end, for each conflict in turn, leaves the
        // layout in the summary's order whatever it was before.
        m_conflictRows->addWidget(row);
    }
    // Deleting a row also removes it from the layout. A preview still loading for it notices
    // through its QPointer and drops its text.
    for (SyncConflictRow *gone : std::as_const(m_rows))
        delete gone;
    m_rows = std::move(kept);
}

// Works like refreshConflicts, with the record's id as the key; a reused row keeps its widgets and
// gets new text.
void VantrelSyncPanel::refreshSetAside()
{
    const QList<SyncSetAside> &entries = m_controller.summary().setAside;
    const bool running = m_controller.running();
    m_setAside->setVisible(!entries.isEmpty());
    QHash<QString, QWidget *> kept;
    for (const SyncSetAside &entry : entries) {
        // A copy, because the button handlers below keep it after the summary's entry may have
        // changed.
        const QString id = entry.record.id;
        QWidget *row = m_setAsideByID.take(id);
        if (!row) {
            row = new QWidget(m_setAside);
            row->setObjectName(QStringLiteral("sync.setAsideRow"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            // Names and reasons come from another computer: plain text only.
            auto *text = new QLabel(row);
            text->setObjectName(QStringLiteral("sync.setAsideText"));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
            QPointer<VantrelSyncController> controller(&m_controller);
            // Makes both buttons in one pass: true gives "Try Again", false gives "Discard", and
            // the same value goes to resolveSetAside.
            for (const bool tryAgain : {true, false}) {
                auto *button = new QPushButton(
                    tryAgain ? QStringLiteral("Try Again") : QStringLiteral("Discard"), row);
                button->setObjectName(tryAgain ? QStringLiteral("sync.setAsideRetry")
                                               : QStringLiteral("sync.setAsideDiscard"));
                connect(button, &QPushButton::clicked, this, [controller, id, tryAgain] {
                    if (!controller)
                        return;
                    auto resolving = controller->resolveSetAside(id, tryAgain);
                    Q_UNUSED(resolving);
                });
                line->addWidget(button, 0, Qt::AlignTop);
            }
        }
        // Written on every refresh, for reused rows too, since the document's title or the reason
        // may have changed. The label is found by its object name, so the two names must stay
        // equal.
        row->findChild<QLabel *>(QStringLiteral("sync.setAsideText"))
            ->setText(setAsideTitle(entry.record.id, m_registry) + u'\n' + entry.reason);
        // A row may have been made while a sync was running, so the state is set for new and old
        // rows alike.
        for (QPushButton *button : row->findChildren<QPushButton *>())
            button->setEnabled(!running);
        kept.insert(id, row);
        m_setAsideRows->removeWidget(row);
        m_setAsideRows->addWidget(row);
    }
    for (QWidget *gone : std::as_const(m_setAsideByID)) {
        // Hidden at once so it takes no more room, but destroyed later from the event loop, so a
        // row is not deleted in the middle of a signal from its own button.
        gone->hide();
        gone->deleteLater();
    }
    m_setAsideByID = std::move(kept);
}

// The one way out for changed settings, whether they go to the controller or to a sender given to
// the constructor.
void VantrelSyncPanel::send(SyncSettings settings, bool useCurrentAccount, bool rebuild)
{
    m_send(std::move(settings), useCurrentAccount, rebuild);
}

// Remembers the question, replaces a dialog that is still open and returns without waiting; the
// answer arrives through the finished signal.
void VantrelSyncPanel::askConfirmation(const QString &kind)
{
    m_confirmation = kind;
    if (m_dialog)
        delete m_dialog.data();
    const bool account = kind == kAccountKind;
    // The whole window is the parent, so the modal dialog blocks the window and not just the panel
    // inside it.
    auto *dialog = new QMessageBox(window());
    dialog->setObjectName(QStringLiteral("sync.confirmation"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Question);
    dialog->setWindowTitle(QStringLiteral("Sync"));
    dialog->setText(account
            ? QStringLiteral("Upload this local library to the current sync account? Existing "
                             "copies in the previous account are kept.")
            : QStringLiteral("Rebuild Vantrel’s copy on the sync server from the included content "
                             "on this computer? Other computers will need to review the reset "
                             "before reconnecting."));
    QPushButton *confirm
        = dialog->addButton(account ? QStringLiteral("Use Current Account")
                                    : QStringLiteral("Rebuild Copy on Sync Server"),
            QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("sync.confirm"));
    QPushButton *cancel = dialog->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("sync.cancel"));
    dialog->setDefaultButton(confirm);
    // Makes the Escape key count as Cancel, so it can never confirm.
    dialog->setEscapeButton(cancel);
    // A signal from a dialog that has since been replaced is ignored. The result code does not
    // tell which custom button was pressed, so the clicked button is compared instead; Cancel and
    // Escape give false.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirm] {
        if (dialog != m_dialog)
            return;
        endConfirmation(dialog->clickedButton() == confirm);
    });
    // Set before open, as the finished handler compares its dialog with this pointer.
    m_dialog = dialog;
    dialog->open();
}

void VantrelSyncPanel::endConfirmation(bool confirmed)
{
    // Takes the question and clears it in one step, so a second call finds none and sends nothing.
    const std::optional<QString> kind = std::exchange(m_confirmation, std::nullopt);
    if (m_dialog) {
        // This runs inside the dialog's own finished signal, so the dialog must outlive the call;
        // deleteLater waits for the event loop.
        m_dialog->deleteLater();
        m_dialog.clear();
    }
    if (!confirmed || !kind)
        return;
    // Read after the answer and not when the question was asked, so changes made in between are
    // kept.
    SyncSettings copy = m_controller.settings();
    // Agreeing to either question also turns sync on, even if it was off.
    copy.enabled = true;
    // The kind is one of two values, so exactly one of the flags is true: "account" sends true and
    // false, "rebuild" sends false and true.
    send(copy, *kind == kAccountKind, *kind == kRebuildKind);
}

} // namespace vantrel
