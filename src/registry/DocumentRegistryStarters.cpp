#include "registry/DocumentRegistry.h"

#include "registry/ReturnNoteText.h"
#include "registry/WriteTurn.h"

#include "platform/Async.h"
#include "records/RecoveryError.h"

#include <QLocale>
#include <QPointer>

#include <utility>

namespace vantrel {

namespace {

// A View of the whole words "TODO" in the session's documents, any case.
LiveSearchView starterTodoView(const VantrelSession &session, const QTimeZone &timeZone)
{
    TextSearchRule rule;
    rule.query = QStringLiteral("TODO");
    rule.scope = TextSearchScope {TextScopeKind::session, session.id};
    rule.mode = TextMatchMode::literal;
    rule.field = TextSearchField::content;
    rule.caseSensitive = false;
    rule.wholeWord = true;
    return LiveSearchView::create(
        session.sessionDisplayTitle(QLocale(), timeZone) + QStringLiteral(" \u00B7 TODOs"),
        std::move(rule), false);
}

} // namespace

QCoro::Task<QUuid> DocumentRegistry::startSession(
    SessionStarter starter, QString name, bool includeReturnNote, bool saveTodoView)
{
    if (!m_store)
        throw RecoveryError::missingContent();
    // The write can outlast the registry. This pointer then turns null, which is what the check
    // after the write tests.
    QPointer<DocumentRegistry> self(this);
    const std::unique_ptr<WriteTurn> turn = co_await storeAndTakeWriteTurn();
    // Read once, so that the session and all its documents carry the same creation time.
    const QDateTime started = now();
    auto writing = runInBackground(m_pools.userInitiated(),
        [store = m_store, starter, name = std::move(name), includeReturnNote, saveTodoView,
            library = m_library, started, zone = timeZone()] {
            return writeStarterSession(
                *store, starter, name, includeReturnNote, saveTodoView, library, started, zone);
        });
    StarterSessionCreation made = co_await std::move(writing);
    // The write is already committed when this throws: the session stays in the store and only the
    // update of memory is left out.
    if (!self)
        throw OperationCancelled();

    setLibrary(std::move(made.library));
    // The windows are read from m_library, so the new library has to be set first.
    setWindows(m_library.openWindows());
    setFocusedWorkspaceID(std::nullopt);
    for (const RecoveryDocument &document : std::as_const(made.documents))
        updateHeader(document);
    if (made.view) {
        QList<LiveSearchView> views = m_searchViews;
        views.append(*made.view);
        setSearchViews(std::move(views));
    }
    // The selected tab's text is in memory already: no store read.
    if (!made.documents.isEmpty())
        installBuffer(made.documents.first(), starter.templates().first().text);
    turn->release();
    co_return made.windowID;
}

DocumentRegistry::StarterSessionCreation DocumentRegistry::writeStarterSession(RecoveryStore &store,
    SessionStarter starter, const QString &name, bool includeReturnNote, bool saveTodoView,
    SessionLibrary library, const QDateTime &started, const QTimeZone &timeZone)
{
    // Declared before the transaction, so it is released after the transaction has ended.
    const auto lock = store.lock();
    VantrelSession session;
    // Trimmed as every session name is, and kept when that leaves it empty.
    session.name = name.trimmed();
    session.createdAt = started;
    session.isOpen = true;
    RecoveryWindow window;
    window.isOpen = true;
    window.sessionID = session.id;

    StarterSessionCreation made;
    // One transaction: every document, then the View, then the library; or,
    // on any failure, none of them.
    RecoveryStore::Transaction transaction(store);
    const std::optional<QString> language = starter == SessionStarter::blank
        ? std::nullopt
        : std::optional<QString>(QStringLiteral("Markdown"));
    // Template order becomes tab order, and the first document is selected. Two templates and a
    // return note give the tabs first, second, note, with the first selected.
    for (const StarterTemplate &each : starter.templates()) {
        made.documents.append(commitNewDocument(store, each.text, language, started));
        window.documents.append(made.documents.last().id);
    }
    if (includeReturnNote) {
        made.documents.append(
            commitNewDocument(store, returnNoteTemplate(), QStringLiteral("Markdown"), started));
        session.returnNoteID = made.documents.last().id;
        window.documents.append(made.documents.last().id);
    }
    if (!window.documents.isEmpty())
        window.selected = window.documents.first();
    window.normalizeTabIDs();
    // The session takes a copy of the window, so its tabs, selection and tab IDs must be complete
    // by here.
    session.windows = {window};

    library.sessions.append(session);
    library.activeSessionID = session.id;
    library.noteRecentSession(session.id);
    library.focusedWindowID = window.id;
    // The new window goes in front: a stored order of A, B becomes new, A, B. Without a stored
    // order the list holds just the new window.
    QList<QUuid> order {window.id};
    if (library.windowOrder)
        order.append(*library.windowOrder);
    library.windowOrder = std::move(order);
    library.focusedWorkspaceID.reset();

    if (saveTodoView) {
        made.view = starterTodoView(session, timeZone);
        store.saveSearchView(*made.view);
    }
    store.saveLibraryTransaction(library);
    transaction.commit();
    made.library = std::move(library);
    made.windowID = window.id;
    return made;
}

} // namespace vantrel
