/*
 * Shows one sync conflict as a disclosure holding a box for each alternative. The constructor
 * builds the frame once; the boxes are thrown away and built again when the alternatives change,
 * while the title and the buttons' enabled state follow signals from the registry and the
 * controller. Opening the row starts a coroutine per alternative, whose text arrives later in the
 * cache and in the matching box. A counter, raised on opening, on closing and when an open row
 * gets new boxes, tells a late answer whether it still belongs to what is shown.
 */
#include "sync/ui/SyncConflictRow.h"

#include "ui/TextStyle.h"
#include "platform/DateFormatting.h"
#include "registry/DocumentRegistry.h"
#include "store/SyncDocumentVersion.h"
#include "sync/controller/VantrelSyncController.h"
#include "sync/ui/SyncDisclosure.h"
#include "ui/TintedPanel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Fills a preview until its text has been loaded.
const QString kLoading = QStringLiteral("Loading…");

// A field without a label of its own comes back unchanged, so the title still names it.
QString fieldLabel(const QString &field)
{
    if (field == u"revision")
        return QStringLiteral("text versions");
    if (field == u"returnNote")
        return QStringLiteral("return note pin");
    return field;
}

// "window" gives "Window", "checkpoint" gives "Checkpoint"; each word
// capitalised.
QString capitalisedKind(const QString &kind)
{
    // The split keeps empty words, so double spaces survive the join: "search view" becomes
    // "Search View".
    QStringList words = kind.split(u' ');
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// "Edited version", "Discarded version", or nothing for a value that is no
// document version.
std::optional<QString> versionKind(const SyncConflict &conflict, const SyncAtom &alternative)
{
    // Other kinds hold no document version, and an alternative without a value has nothing to
    // decode.
    if (conflict.kind != u"document" || !alternative.value)
        return std::nullopt;
    // A value that does not decode costs the box its kind label and nothing more, as the exception
    // ends here.
    try {
        const auto version = decodeJsonDocument<SyncDocumentVersion>(*alternative.value);
        return version.document.deleted ? QStringLiteral("Discarded version")
                                        : QStringLiteral("Edited version");
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

SyncConflictRow::SyncConflictRow(
    VantrelSyncController &controller, SyncConflict conflict, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_conflict(std::move(conflict))
{
    setObjectName(QStringLiteral("syncConflict"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_disclosure = makeDisclosureButton(QStringLiteral("syncConflict.disclosure"), QString(), this);
    layout->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("syncConflict.versions"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(18, 0, 0, 0);
    content->setSpacing(8);
    m_content->setVisible(false);
    layout->addWidget(m_content);
    // A click and the setChecked call in setOpen both arrive through this connection, so the
    // button and the content change together.
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) { setOpen(open); });

    DocumentRegistry &registry = m_controller.registry();
    // Titles are looked up in the headers, the library and the search views, so a rename in one of
    // them has to reach the label. With the row as context, the connections end when it is
    // destroyed.
    for (auto signal : {&DocumentRegistry::headersChanged, &DocumentRegistry::libraryChanged,
             &DocumentRegistry::searchViewsChanged})
        connect(&registry, signal, this, [this] { refresh(); });
    connect(&m_controller, &VantrelSyncController::changed, this, [this] { refresh(); });
    // Boxes come first: refresh sets the enabled state of buttons that must already exist.
    rebuildBoxes();
    refresh();
}

SyncConflictRow::~SyncConflictRow() = default;

// The kind and the alternatives are left out, so a conflict whose versions change keeps its key,
// while two fields of one object get a row each.
QString SyncConflictRow::identity(const SyncConflict &conflict)
{
    return conflict.objectID + u'/' + conflict.field;
}

QString SyncConflictRow::objectTitle() const
{
    // An id that does not parse and an id the registry does not hold end alike, with the general
    // name of the kind.
    const std::optional<QUuid> id = syncObjectUUID(m_conflict.objectID);
    const DocumentRegistry &registry = m_controller.registry();
    const QString &kind = m_conflict.kind;
    if (kind == u"document") {
        if (id)
            for (const RecoveryDocument &header : registry.headers())
                if (header.id == *id)
                    return header.title;
        return QStringLiteral("Document");
    }
    if (kind == u"session") {
        if (id)
            for (const auto &session : registry.library().sessions)
                if (session.id == *id)
                    return session.sessionDisplayTitle();
        return QStringLiteral("Session");
    }
    if (kind == u"workspace") {
        if (id)
            for (const VantrelWorkspace &workspace : registry.library().workspaces)
                if (workspace.id == *id)
                    return workspace.name;
        return QStringLiteral("Workspace");
    }
    if (kind == u"view") {
        if (id)
            for (const LiveSearchView &view : registry.searchViews())
                if (view.id == *id)
                    return view.name;
        return QStringLiteral("View");
    }
    return capitalisedKind(kind);
}

QString SyncConflictRow::title() const
{
    return objectTitle() + QStringLiteral(" · ") + fieldLabel(m_conflict.field);
}

bool SyncConflictRow::isOpen() const
{
    // Asks for visibility relative to the row, which stays true while the panel or its window is
    // hidden; isVisible would then say false.
    return m_content->isVisibleTo(this);
}

void SyncConflictRow::setOpen(bool open)
{
    // The button's checked state leads. When it differs, setting it calls this method again with
    // the two equal, and that inner call does the work.
    if (m_disclosure->isChecked() != open) {
        m_disclosure->setChecked(open); // comes back here through `toggled`
        return;
    }
    if (open == isOpen())
        return;
    m_content->setVisible(open);
    // Raised on closing too, so a preview still loading from the last opening finds another number
    // and is dropped.
    ++m_showing;
    if (open)
        loadPreviews();
}

void SyncConflictRow::setConflict(const SyncConflict &conflict)
{
    if (conflict == m_conflict)
        return;
    // Compared before m_conflict is overwritten. Equal alternatives keep their boxes, and with
    // them the scroll position and any selected text.
    const bool sameVersions = conflict.alternatives == m_conflict.alternatives;
    m_conflict = conflict;
    if (!sameVersions) {
        rebuildBoxes();
        // New boxes are shown boxes: each asks for its preview.
        if (isOpen()) {
            ++m_showing;
            loadPreviews();
        }
    }
    // Also needed after a rebuild: new buttons start enabled and must be disabled if a sync is
    // running.
    refresh();
}

void SyncConflictRow::refresh()
{
    m_disclosure->setText(title());
    const bool running = m_controller.running();
    for (const Box &box : std::as_const(m_boxes))
        for (QPushButton *button : box.buttons)
            button->setEnabled(!running);
}

void SyncConflictRow::rebuildBoxes()
{
    // Deleting a widget also takes it out of the layout of m_content. The list is cleared next, so
    // refresh never meets a button that is gone.
    for (const Box &box : std::as_const(m_boxes))
        delete box.widget;
    m_boxes.clear();
    const bool document = m_conflict.kind == u"document";
    const QFont caption = captionFont(font());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(caption.pointSizeF());
    const DateFormatter dates(DateFormatStyle::mediumForm, DateFormatStyle::shortForm);
    for (const SyncAtom &alternative : std::as_const(m_conflict.alternatives)) {
        Box box;
        box.id = alternative.id;
        // A version's box: the primary colour at 3.5 %.
        box.widget = new TintedPanel(QPalette::WindowText, 0.035, m_content);
        box.widget->setObjectName(QStringLiteral("syncConflict.version"));
        auto *stack = new QVBoxLayout(box.widget);
        stack->setContentsMargins(10, 10, 10, 10);
        stack->setSpacing(8);

        auto *date = new QLabel(dates.format(alternative.createdAt), box.widget);
        date->setObjectName(QStringLiteral("syncConflict.date"));
        date->setFont(caption);
        stack->addWidget(date);
        if (const std::optional<QString> kind = versionKind(m_conflict, alternative)) {
            auto *label = new QLabel(*kind, box.widget);
            label->setObjectName(QStringLiteral("syncConflict.kind"));
            label->setFont(caption);
            setTextColor(*label, secondaryTextColor(label->palette()));
            stack->addWidget(label);
        }
        box.preview = new QTextEdit(box.widget);
        box.preview->setObjectName(QStringLiteral("syncConflict.preview"));
        box.preview->setReadOnly(true);
        box.preview->setTextInteractionFlags(
            Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.preview->setFont(mono);
        box.preview->setMaximumHeight(160);
        box.preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box.preview->setAcceptRichText(false);
        // A text loaded earlier for this id appears at once, even in a box built anew.
        box.preview->setPlainText(m_previews.value(alternative.id, kLoading));
        stack->addWidget(box.preview);

        auto *buttons = new QHBoxLayout;
        auto *keep = new QPushButton(QStringLiteral("Keep This Version"), box.widget);
        keep->setObjectName(QStringLiteral("syncConflict.keep"));
        // Becomes null when the controller is destroyed, so a later click does nothing.
        QPointer<VantrelSyncController> controller(&m_controller);
        connect(keep, &QPushButton::clicked, this, [this, controller, id = alternative.id] {
            if (!controller)
                return;
            // The conflict is read at the time of the click, while the id was fixed when the box
            // was built.
            auto keeping = controller->keepConflictVersion(m_conflict, id);
            Q_UNUSED(keeping);
        });
        buttons->addWidget(keep);
        box.buttons.append(keep);
        if (document) {
            auto *recover = new QPushButton(QStringLiteral("Recover as New Document"), box.widget);
            recover->setObjectName(QStringLiteral("syncConflict.recover"));
            // Works on its own copy of the alternative, so a later change of m_conflict does not
            // alter what this button recovers.
            connect(recover, &QPushButton::clicked, this, [controller, alternative] {
                if (!controller)
                    return;
                auto recovering = controller->recoverVersionAsDocument(alternative);
                Q_UNUSED(recovering);
            });
            buttons->addWidget(recover);
            box.buttons.append(recover);
        }
        buttons->addStretch(1);
        stack->addLayout(buttons);
        m_content->layout()->addWidget(box.widget);
        m_boxes.append(box);
    }
}

// Starts the tasks without waiting for them; a QCoro task runs on after its Task object is gone.
// Each takes the present m_showing with it, so callers raise the counter first.
void SyncConflictRow::loadPreviews()
{
    for (const SyncAtom &alternative : std::as_const(m_conflict.alternatives)) {
        auto loading = loadPreview(QPointer<SyncConflictRow>(this), alternative, m_showing);
        Q_UNUSED(loading);
    }
}

// Static, with its arguments by value: they live in the coroutine's frame and outlast the caller,
// and `self` can be tested after the wait, which a plain `this` could not.
QCoro::Task<void> SyncConflictRow::loadPreview(
    QPointer<SyncConflictRow> self, SyncAtom alternative, quint64 showing)
{
    if (!self)
        co_return;
    const QPointer<VantrelSyncController> controller(&self->m_controller);
    if (!controller)
        co_return;
    // Read before the wait, while the row is known to exist.
    const QString field = self->m_conflict.field;
    const bool document = self->m_conflict.kind == u"document";
    auto previewing = controller->conflictPreview(alternative, field, document);
    const QString text = co_await std::move(previewing);
    // Dropped when the row went away or its boxes were hidden since.
    if (!self || self->m_showing != showing)
        co_return;
    // Kept by id, so rebuildBoxes can use the text again. The box is searched for by id as well,
    // since the coroutine holds no pointer to it.
    self->m_previews.insert(alternative.id, text);
    for (const Box &box : std::as_const(self->m_boxes))
        if (box.id == alternative.id)
            box.preview->setPlainText(text);
}

} // namespace vantrel
