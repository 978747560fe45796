/*
 * Links a document to a session as its return note, and opens, creates, changes or describes that
 * note. The link is the session's returnNoteID, and the note's record is found from it through
 * header(). Creating stores pending edits, takes the write turn, writes note and link together in
 * the background, then puts the result in memory and goes on to opening. During a wait the
 * registry may go away and the library may change, so the coroutines test a QPointer and look
 * sessions up again by id.
 */
#include "registry/DocumentRegistry.h"

#include "registry/ReturnNoteText.h"
#include "registry/WriteTurn.h"

#include "platform/Async.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "records/RecoveryError.h"
#include "searchmodel/TextSearchError.h"
#include "store/RecoveryRevision.h"
#include "text/DocumentTitle.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// The reminder line reads no more of a stored note than this.
constexpr qint64 kReminderByteLimit = 4096;

TextSearchError returnNoteUnavailable()
{
    return TextSearchError::unavailable(QStringLiteral(
        "The return note is not currently available on this computer. Check Sync status, or "
        "recover a retained version through History."));
}

TextSearchError returnNoteChanged()
{
    return TextSearchError::unavailable(
        QStringLiteral("This session's return note changed. Open it again."));
}

TextSearchError returnNoteSessionGone()
{
    return TextSearchError::unavailable(QStringLiteral("This session is no longer available."));
}

// The pointer leads into library.sessions and holds only until that list changes or the library is
// moved from. It is null when no session has the id.
VantrelSession *sessionToLink(SessionLibrary &library, const QUuid &sessionID)
{
    const auto found = std::find_if(library.sessions.begin(), library.sessions.end(),
        [&](const VantrelSession &session) { return session.id == sessionID; });
    return found == library.sessions.end() ? nullptr : &*found;
}

} // namespace

// ---- Opening and creating.

QCoro::Task<QUuid> DocumentRegistry::openReturnNote(QUuid sessionID)
{
    const VantrelSession *session = m_library.session(sessionID);
    const std::optional<QUuid> linked = session ? session->returnNoteID : std::nullopt;
    const std::optional<RecoveryDocument> note = linked ? header(*linked) : std::nullopt;
    if (!note || note->deleted)
        throw returnNoteUnavailable();
    // Kept by value for the comparison after the wait, as the session pointer may dangle once
    // openSession has replaced the library.
    const QUuid noteID = note->id;

    QPointer<DocumentRegistry> self(this);
    co_await openSession(sessionID);
    if (!self)
        throw OperationCancelled();
    // What the session's opening did stays when the link moved meanwhile.
    session = m_library.session(sessionID);
    if (!session || session->returnNoteID != noteID)
        throw returnNoteChanged();
    // No workspace focus may hide the window the note opens in.
    setFocusedWorkspaceID(std::nullopt);

    // Saved-View windows never receive the note.
    QList<RecoveryWindow> candidates;
    for (const RecoveryWindow &window : std::as_const(m_windows)) {
        if (window.sessionID == sessionID && !window.searchViewID)
            candidates.append(window);
    }
    const auto candidate = [&](const QUuid &windowID) {
        return std::find_if(candidates.cbegin(), candidates.cend(),
            [&](const RecoveryWindow &window) { return window.id == windowID; });
    };
    // The window is chosen in three steps: one that already holds the note, then the first in
    // windowOrder that is a candidate, then the first candidate. With candidates W1 and W2,
    // neither holding the note, and the order W9, W2, the note opens in W2.
    auto target = std::find_if(candidates.cbegin(), candidates.cend(),
        [&](const RecoveryWindow &window) { return window.documents.contains(noteID); });
    if (target == candidates.cend() && m_library.windowOrder) {
        for (const QUuid &windowID : std::as_const(*m_library.windowOrder)) {
            target = candidate(windowID);
            if (target != candidates.cend())
                break;
        }
    }
    if (target == candidates.cend())
        target = candidates.cbegin();
    // Still at the end means that the session has no suitable window, so openDocument is called
    // without one and its result is returned.
    if (target == candidates.cend())
        co_return co_await openDocument(noteID, std::nullopt, sessionID);
    const RecoveryWindow window = *target;
    co_await openDocument(noteID, window);
    co_return window.id;
}

QCoro::Task<QUuid> DocumentRegistry::createReturnNote(QUuid sessionID)
{
    if (!m_store)
        throw RecoveryError::missingContent();
    const VantrelSession *session = m_library.session(sessionID);
    if (!session)
        throw RecoveryError::missingContent();
    // A linked session keeps its note, live or not: it is only opened.
    if (session->returnNoteID)
        co_return co_await openReturnNote(sessionID);

    QPointer<DocumentRegistry> self(this);
    const std::unique_ptr<WriteTurn> turn = co_await storeAndTakeWriteTurn();
    const QDateTime created = now();
    // The job gets copies of the library and the store pointer, so it does not touch the registry
    // from the pool thread.
    auto writing = runInBackground(
        m_pools.userInitiated(), [store = m_store, library = m_library, sessionID, created] {
            return writeReturnNote(*store, library, sessionID, created);
        });
    const ReturnNoteCreation made = co_await std::move(writing);
    if (!self)
        throw OperationCancelled();
    setLibrary(made.library);
    updateHeader(made.note);
    // Released before opening, since openReturnNote runs openSession, which makes a library commit
    // of its own.
    turn->release();
    co_return co_await openReturnNote(sessionID);
}

// Stores the buffers, then the windows, then waits for the turn, and throws if the registry goes
// away or the store is gone by the end. The caller owns the returned turn and must keep it for as
// long as its write lasts.
QCoro::Task<std::unique_ptr<DocumentRegistry::WriteTurn>> DocumentRegistry::storeAndTakeWriteTurn()
{
    QPointer<DocumentRegistry> self(this);
    co_await storeAllBuffers();
    if (!self)
        throw OperationCancelled();
    co_await saveWindows();
    if (!self)
        throw OperationCancelled();
    auto turn = std::make_unique<WriteTurn>(*this);
    co_await turn->wait();
    if (!self)
        throw OperationCancelled();
    if (!m_store)
        throw RecoveryError::missingContent();
    co_return turn;
}

// Works on its own copy of the library and hands it back with the link set, so a failure leaves
// the registry's library as it was. The session is looked up before anything is written.
DocumentRegistry::ReturnNoteCreation DocumentRegistry::writeReturnNote(
    RecoveryStore &store, SessionLibrary library, const QUuid &sessionID, const QDateTime &created)
{
    const auto lock = store.lock();
    VantrelSession *session = sessionToLink(library, sessionID);
    if (!session)
        throw RecoveryError::missingContent();
    // One transaction: the note's content, revision and document rows, then
    // the library that links it; or, on any failure, none of them.
    RecoveryStore::Transaction transaction(store);
    RecoveryDocument note
        = commitNewDocument(store, returnNoteTemplate(), QStringLiteral("Markdown"), created);
    session->returnNoteID = note.id;
    store.saveLibraryTransaction(library);
    transaction.commit();
    return ReturnNoteCreation {std::move(library), std::move(note)};
}

RecoveryDocument DocumentRegistry::commitNewDocument(RecoveryStore &store, const QString &text,
    const std::optional<QString> &languageName, const QDateTime &created)
{
    RecoveryDocument document;
    document.languageName = languageName;
    document.encoding = RecoveryEncoding::utf8;
    document.createdAt = created;
    document.updatedAt = created;
    // Comes after the language is set, because documentTitle gets the document as well as the
    // text.
    document.title = documentTitle(document, text);
    // writeReturnNote already holds this lock when it calls, so the lock must allow the same
    // thread to take it twice.
    const auto lock = store.lock();
    return store.commitRevision(document, text, created);
}

// ---- Pinning and unpinning.

QCoro::Task<void> DocumentRegistry::setReturnNote(std::optional<QUuid> documentID, QUuid sessionID)
{
    if (!m_library.session(sessionID))
        throw returnNoteSessionGone();
    // Without a documentID the link is cleared, and no document is checked or stored.
    if (documentID) {
        const std::optional<RecoveryDocument> note = header(*documentID);
        if (!note || note->deleted)
            throw RecoveryError::missingContent();
        // The text as it is now is stored before the document becomes the note.
        if (std::shared_ptr<RecoveryBuffer> buffer = m_buffers.value(*documentID)) {
            QPointer<DocumentRegistry> self(this);
            co_await storeBuffer(std::move(buffer));
            if (!self)
                throw OperationCancelled();
        }
    }
    // A failed store takes back only this change of the link.
    auto commit = commitLibraryChange({}, [documentID, sessionID](DocumentRegistry &registry) {
        // Asked again because the session may have gone while the buffer was stored; the
        // dereference below needs it to exist.
        if (!registry.m_library.session(sessionID))
            throw RecoveryError::missingContent();
        registry.modifyLibrary([&](SessionLibrary &library) {
            sessionToLink(library, sessionID)->returnNoteID = documentID;
        });
    });
    co_await std::move(commit);
}

// ---- Titles and reminder lines.

std::optional<QString> DocumentRegistry::returnNoteTitle(const QUuid &sessionID) const
{
    // No value means no session or no link. A link whose document is absent or deleted gives the
    // fixed text instead, so a caller can tell the two cases apart.
    const VantrelSession *session = m_library.session(sessionID);
    if (!session || !session->returnNoteID)
        return std::nullopt;
    const std::optional<RecoveryDocument> note = header(*session->returnNoteID);
    if (note && !note->deleted)
        return note->title;
    return QStringLiteral("Return note not available on this computer");
}

QString DocumentRegistry::loadReturnNoteLine(RecoveryStore &store, const RecoveryDocument &note)
{
    // A note without a head has no revision to read, so its line is made from an empty text.
    if (!note.head)
        return returnNoteReminderLine(QStringView(), false);
    // The head must be a revision of this very note.
    const QList<QByteArray> rows
        = store.query(QStringLiteral("SELECT json FROM revisions WHERE id=? AND document_id=?"),
            {uuidString(*note.head), uuidString(note.id)});
    if (rows.isEmpty())
        throw RecoveryError::missingContent();
    const RecoveryRevision revision = decodeJsonDocument<RecoveryRevision>(rows.first());
    const auto lock = store.lock();
    // The truncated flag is passed on so that returnNoteReminderLine knows whether the note goes
    // on past the limit.
    const RecoveryStore::HistoricalText beginning
        = store.historicalText(revision, kReminderByteLimit);
    return returnNoteReminderLine(beginning.text, beginning.truncated);
}

} // namespace vantrel
