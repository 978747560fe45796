// Crash harness: a forked child works on a library the way the editor does
// (autosave commits of several documents, library saves, checkpoints,
// backups, history clean-ups, restores of a checkpoint or a backup as
// copies, saves of a user's file, and now and then the alpha import into a
// library of its own) and reports every acknowledged step through a pipe; the
// parent kills it with SIGKILL at a random moment, opens the library again
// and checks that everything acknowledged is there, and that an operation cut
// short left the state before it or the state after it, never a mix.
//
// VANTREL_CRASH_KILLS sets the number of kills (default 200); a longer run
// is VANTREL_CRASH_KILLS=5000.

#include "store/AlphaRecoveryMigration.h"
#include "store/RecoveryBackup.h"
#include "store/RecoveryFileAccess.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"

#include "platform/DurableFile.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/StoreInvariants.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr int kDocuments = 3;

struct HarnessPaths
{
    QString root;
    QString userFolder;
    QString userFile;
    QString backup;
    // A small backup from another library, restored as copies now and then.
    QString foreignBackup;
    // An alpha library, imported into a library of its own that the parent
    // removes once an import is done, so that the next one runs again.
    QString alphaSource;
    QString alphaRoot;
};

// What a library holds, by count: enough to tell the state before a clean-up
// or a restore from the state after it, and either from a mix of the two.
struct Fingerprint
{
    qint64 documents = 0;
    qint64 revisions = 0;
    qint64 checkpoints = 0;
    qint64 sessions = 0;

    QString encode() const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(documents)
            .arg(revisions)
            .arg(checkpoints)
            .arg(sessions);
    }
    static Fingerprint decode(const QStringList &parts, qsizetype from)
    {
        return Fingerprint {parts.value(from).toLongLong(), parts.value(from + 1).toLongLong(),
            parts.value(from + 2).toLongLong(), parts.value(from + 3).toLongLong()};
    }
    friend bool operator==(const Fingerprint &, const Fingerprint &) = default;
};

Fingerprint fingerprintOf(RecoveryStore &store)
{
    const RecoveryStore::Lock locked = store.lock();
    const std::optional<SessionLibrary> library = store.loadLibrary();
    return Fingerprint {rowCount(store, QStringLiteral("documents")),
        rowCount(store, QStringLiteral("revisions")),
        rowCount(store, QStringLiteral("checkpoints")),
        library ? qint64(library->sessions.size()) : 0};
}

// One line to the parent; a line is written with one write(2) call, so it
// arrives whole or not at all.
void report(int fd, const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(3);
}

QString randomText(std::mt19937 &random)
{
    static const char *const words[] = {
        "alpha", "beta", "ünïcode", "日本語", "line\n", "tab\t", "\r\n", "emoji 🙂", "x", "    "};
    // Mostly short texts; now and then one that spans several 64 KiB chunks.
    const int count = random() % 20 == 0 ? 9000 + int(random() % 9000) : int(random() % 300);
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf8(words[random() % std::size(words)]);
    return text;
}

// The child's own session, named "v" and the number of its last save;
// restores add other sessions beside it.
const QUuid kHarnessSession
    = QUuid::fromString(QStringLiteral("{0C4A5E11-0000-4000-8000-00000000C0DE}"));

qsizetype harnessSession(const SessionLibrary &library)
{
    for (qsizetype i = 0; i < library.sessions.size(); ++i) {
        if (library.sessions[i].id == kHarnessSession)
            return i;
    }
    return -1;
}

int libraryVersion(const std::optional<SessionLibrary> &library)
{
    const qsizetype index = library ? harnessSession(*library) : -1;
    if (index < 0 || !library->sessions[index].name)
        return 0;
    return library->sessions[index].name->mid(1).toInt();
}

// The child: runs operations until it is killed. Never returns.
[[noreturn]] void runChild(const HarnessPaths &paths, quint32 seed, int fd)
{
    try {
        std::mt19937 random(seed);
        RecoveryStore store(paths.root);
        report(fd, QStringLiteral("O"));
        if (random() % 4 == 0) {
            report(fd, QStringLiteral("S A"));
            const auto alphaStore = std::make_shared<RecoveryStore>(paths.alphaRoot);
            AlphaRecoveryMigration(paths.alphaSource, alphaStore).run();
            report(fd, QStringLiteral("A"));
        }
        QList<RecoveryDocument> documents = store.documents(false);
        std::optional<SessionLibrary> stored = [&] {
            const RecoveryStore::Lock locked = store.lock();
            return store.loadLibrary();
        }();
        SessionLibrary library = stored.value_or(SessionLibrary());
        if (harnessSession(library) < 0) {
            VantrelSession session;
            session.id = kHarnessSession;
            session.name = QStringLiteral("v0");
            session.createdAt = referenceTime(1);
            library.sessions.prepend(session);
        }
        RecoveryFileAccess files(paths.root);
        double clock = 10000 + double(seed % 100000);
        for (int step = 0; step < 100000; ++step) {
            clock += 1;
            const QDateTime now = referenceTime(clock);
            const int choice = int(random() % 100);
            const char *const kinds = "RLCBHKVF";
            const int kind = choice < 50 ? 0
                : choice < 66            ? 1
                : choice < 76            ? 2
                : choice < 81            ? 3
                : choice < 85            ? 4
                : choice < 88            ? 5
                : choice < 90            ? 6
                                         : 7;
            report(fd, QStringLiteral("S %1").arg(QLatin1Char(kinds[kind])));
            if (documents.size() < kDocuments || choice < 50) {
                // An autosave commit to one of the first few documents.
                const qsizetype index
                    = documents.size() < kDocuments ? -1 : qsizetype(random() % kDocuments);
                RecoveryDocument document = index < 0 ? newDocument(now) : documents[index];
                // The first document is the one linked to the user's file.
                if (index < 0 && documents.isEmpty())
                    document.externalPath = paths.userFile;
                const QString text = randomText(random);
                const RecoveryDocument committed = commitText(store, document, text, now);
                if (index < 0)
                    documents.append(committed);
                else
                    documents[index] = committed;
                if (committed.head)
                    report(fd,
                        QStringLiteral("R %1 %2 %3")
                            .arg(uuidString(committed.id), uuidString(*committed.head),
                                sha256Hex(text)));
            } else if (choice < 66) {
                // A library save: the open window shows every document.
                VantrelSession &own = library.sessions[harnessSession(library)];
                RecoveryWindow window = own.windows.value(0);
                window.sessionID = own.id;
                window.documents.clear();
                for (const RecoveryDocument &document : documents.mid(0, kDocuments))
                    window.documents.append(document.id);
                window.normalizeTabIDs();
                own.windows = {window};
                const int version = libraryVersion(library) + 1;
                own.name = QStringLiteral("v%1").arg(version);
                store.saveLibraryTransaction(library);
                report(fd, QStringLiteral("L %1").arg(version));
            } else if (choice < 76) {
                // A checkpoint of the open session.
                const RecoveryStore::Lock locked = store.lock();
                const SessionCheckpoint checkpoint
                    = store.makeCheckpoint(library, now, QStringLiteral("harness"), false);
                store.transaction([&] { store.saveCheckpoint(checkpoint); });
                report(fd, QStringLiteral("C %1").arg(uuidString(checkpoint.id)));
            } else if (choice < 81) {
                store.createBackup(paths.backup);
                report(fd, QStringLiteral("B"));
            } else if (choice < 85) {
                // A history clean-up, with its compaction of the file.
                const RecoveryStore::Lock locked = store.lock();
                if (store.loadLibrary()) {
                    const Fingerprint before = fingerprintOf(store);
                    report(fd,
                        QStringLiteral("P H %1 %2 0 0").arg(before.encode()).arg(before.sessions));
                    library = store.cleanUpHistory(now).first;
                    report(fd, QStringLiteral("H"));
                }
            } else if (choice < 88) {
                // The newest checkpoint restored as copies.
                const RecoveryStore::Lock locked = store.lock();
                const QList<CheckpointHeader> headers = store.checkpointHeaders();
                if (!headers.isEmpty()) {
                    const SessionCheckpoint restored = store.checkpoint(headers.first().id);
                    report(fd,
                        QStringLiteral("P K %1 %2 %3 %4")
                            .arg(fingerprintOf(store).encode())
                            .arg(library.sessions.size())
                            .arg(restored.documents.size())
                            .arg(restored.sessions.size()));
                    library = store.transaction([&] {
                        return store.restoreCheckpointAsCopy(headers.first().id, now, library);
                    });
                    report(fd, QStringLiteral("K"));
                }
            } else if (choice < 90) {
                // The foreign backup holds two documents and one session,
                // which comes under a new parent session.
                report(fd,
                    QStringLiteral("P V %1 %2 2 2")
                        .arg(fingerprintOf(store).encode())
                        .arg(library.sessions.size()));
                library = store.restoreBackup(paths.foreignBackup, library, now).library;
                report(fd, QStringLiteral("V"));
            } else {
                // A save of the user's file over the version last written.
                const QByteArray bytes = randomText(random).toUtf8();
                const std::optional<QString> expected = DurableFile::exists(paths.userFile)
                    ? std::optional<QString>(DurableFile::sha256HexOfFile(paths.userFile))
                    : std::nullopt;
                report(fd, QStringLiteral("F? %1").arg(sha256Hex(QByteArrayView(bytes))));
                files.write(bytes, paths.userFile, expected);
                report(fd, QStringLiteral("F %1").arg(sha256Hex(QByteArrayView(bytes))));
            }
        }
    } catch (const std::exception &error) {
        report(fd, QStringLiteral("E %1").arg(QString::fromUtf8(error.what())));
        ::_exit(2);
    }
    ::_exit(0);
}

struct Acknowledged
{
    // Revision id → (document id, text digest), across all rounds.
    QHash<QString, std::pair<QString, QString>> revisions;
    // Last acknowledged head of each document.
    QHash<QString, QString> heads;
    QStringList checkpoints;
    int libraryVersion = 0;
    bool backup = false;
    std::optional<QString> fileDigest;
};

// Every committed change has its staged object and no staged object lacks
// its change: each document's object names the record's head, each session
// of the library is staged with its name and each staged session is in the
// library, and a checkpoint is staged as present exactly while its row
// exists. Called with the lock held.
QStringList stagingViolations(RecoveryStore &store)
{
    QStringList violations;
    const QString failure = failureOf([&] {
        QHash<QString, SyncObject> objects;
        for (const SyncObject &object : store.allSyncObjects())
            objects.insert(object.id, object);
        for (const RecoveryDocument &document : store.documents(true)) {
            const QString id = QStringLiteral("document:") + uuidString(document.id);
            const SyncObject object = objects.take(id);
            const QList<SyncAtom> atoms = object.fields.value(QStringLiteral("revision"));
            if (!document.head || atoms.size() != 1) {
                violations.append(id + QStringLiteral(" holds %1 versions").arg(atoms.size()));
                continue;
            }
            const SyncDocumentVersion version
                = decodeJsonDocument<SyncDocumentVersion>(atoms.first().value.value_or("{}"));
            if (version.document.head != document.head || version.revision.id != *document.head)
                violations.append(id + QStringLiteral(" names another head"));
        }
        const SessionLibrary library = store.loadLibrary().value_or(SessionLibrary {});
        for (const VantrelSession &session : library.sessions) {
            const QString id = QStringLiteral("session:") + uuidString(session.id);
            const SyncObject object = objects.take(id);
            if (!object.exists() || object.fields.isEmpty()
                || object.lastValue<QString>(QStringLiteral("name")) != session.name)
                violations.append(id + QStringLiteral(" is not staged as saved"));
        }
        QSet<QString> checkpoints;
        for (const CheckpointHeader &header : store.checkpointHeaders())
            checkpoints.insert(QStringLiteral("checkpoint:") + uuidString(header.id));
        for (const QString &id : std::as_const(checkpoints)) {
            if (!objects.contains(id) || !objects.value(id).exists())
                violations.append(id + QStringLiteral(" is not staged"));
        }
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const bool stale = it->kind == u"document" || (it->kind == u"session" && it->exists())
                || (it->kind == u"checkpoint" && it->exists() && !checkpoints.contains(it.key()));
            if (stale)
                violations.append(it.key() + QStringLiteral(" is staged without its change"));
        }
    });
    if (!failure.isEmpty())
        violations.append(failure);
    return violations;
}

int killCount()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("VANTREL_CRASH_KILLS", &ok);
    return ok && value > 0 ? value : 200;
}

} // namespace

TEST(StoreCrashHarness, AcknowledgedWorkSurvivesSigkillAtAnyMoment)
{
    // A SIGKILL leaves the page cache as it was, so a data root in memory
    // tests the same thing while fsync costs nothing and the child gets far
    // more work done between kills.
    const InMemoryDataRoot container;
    HarnessPaths paths;
    paths.root = container.path();
    paths.userFolder = container.containerPath() + QStringLiteral("/user");
    paths.userFile = paths.userFolder + QStringLiteral("/notes.txt");
    paths.backup = container.containerPath() + QStringLiteral("/library.backup");
    paths.foreignBackup = container.containerPath() + QStringLiteral("/foreign.backup");
    ASSERT_TRUE(QDir().mkpath(paths.userFolder));
    paths.alphaSource = container.containerPath() + QStringLiteral("/Alpha");
    paths.alphaRoot = container.containerPath() + QStringLiteral("/alpha-library");
    {
        // Notes of a few chunks each, so that kills land inside the import.
        ASSERT_TRUE(QDir().mkpath(paths.alphaSource + QStringLiteral("/notes")));
        std::mt19937 words(7);
        for (const char *name : {"one.md", "two.txt", "three.md"}) {
            QString text;
            while (text.size() < 200000)
                text += randomText(words);
            QFile note(paths.alphaSource + QStringLiteral("/notes/") + QLatin1String(name));
            ASSERT_TRUE(note.open(QIODevice::WriteOnly));
            note.write(text.toUtf8());
        }
    }
    {
        RecoveryStore foreign(container.containerPath() + QStringLiteral("/foreign"));
        const RecoveryDocument a = commitText(foreign, newDocument(), QStringLiteral("from afar"));
        const RecoveryDocument b = commitText(foreign, newDocument(), QStringLiteral("and more"));
        VantrelSession session;
        session.createdAt = referenceTime(1);
        RecoveryWindow window;
        window.sessionID = session.id;
        window.documents = {a.id, b.id};
        window.normalizeTabIDs();
        session.windows = {window};
        SessionLibrary library;
        library.sessions = {session};
        foreign.saveLibraryTransaction(library);
        foreign.createBackup(paths.foreignBackup);
    }

    // Bound to an account from the start: every change is staged in its
    // own transaction, and a kill must never part the two.
    {
        RecoveryStore bound(paths.root);
        SyncSettings settings;
        settings.account = QStringLiteral("harness-account");
        bound.configureSyncTransport(settings, false);
    }

    const int kills = killCount();
    std::mt19937 random(20261213);
    Acknowledged acknowledged;
    int killedOpening = 0;
    int killedMidway = 0;
    int steps = 0;
    QHash<QString, int> operations;
    QHash<QString, int> started;
    // Clean-ups and restores cut short, found in their old or their new state.
    QHash<QString, std::pair<int, int>> cutShort;

    for (int round = 0; round < kills; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const quint32 seed = random();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            runChild(paths, seed, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        QByteArray output;
        char buffer[65536];
        ssize_t got = 0;
        if (round % 5 == 0) {
            // During the opening and the recovery it makes.
            ::usleep(useconds_t(random() % 40000));
        } else {
            // The kill follows the child's progress rather than the clock, so
            // that a slow or loaded machine moves it no less far: after the
            // opening and up to five reported starts and acknowledgements,
            // then anywhere within the next few milliseconds of work.
            const qsizetype lines = 1 + qsizetype(random() % 6);
            while (output.count('\n') < lines
                && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
                output.append(buffer, got);
            ::usleep(useconds_t(random() % 8000));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, got);
        ::close(pipeEnds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own: " << output.constData();

        std::optional<QString> fileInFlight;
        QStringList acknowledgedNow;
        QStringList checkpointsNow;
        // Killed while opening, or between the start of an operation and its
        // acknowledgement.
        bool opened = false;
        bool inOperation = false;
        // A clean-up or restore started and not acknowledged: its kind, the
        // counts before it, the sessions it starts from and what it adds.
        struct Pending
        {
            QString kind;
            Fingerprint before;
            qint64 sessions = 0;
            qint64 addedDocuments = 0;
            qint64 addedSessions = 0;
        };
        std::optional<Pending> pending;
        for (const QByteArray &line : output.split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(u' ');
            const QString kind = parts.value(0);
            if (kind.isEmpty())
                continue;
            if (kind == QStringLiteral("O")) {
                opened = true;
                continue;
            }
            if (kind == QStringLiteral("S")) {
                ++started[parts.value(1)];
                inOperation = true;
                continue;
            }
            if (kind == QStringLiteral("F?")) {
                fileInFlight = parts[1];
                continue;
            }
            if (kind == QStringLiteral("P")) {
                pending = Pending {parts.value(1), Fingerprint::decode(parts, 2),
                    parts.value(6).toLongLong(), parts.value(7).toLongLong(),
                    parts.value(8).toLongLong()};
                continue;
            }
            pending.reset();
            inOperation = false;
            ++steps;
            ++operations[kind];
            ASSERT_NE(kind, QStringLiteral("E")) << "child failed: " << line.constData();
            if (kind == QStringLiteral("R")) {
                acknowledged.revisions.insert(parts[2], {parts[1], parts[3]});
                acknowledged.heads.insert(parts[1], parts[2]);
                acknowledgedNow.append(parts[2]);
            } else if (kind == QStringLiteral("L")) {
                acknowledged.libraryVersion = parts[1].toInt();
            } else if (kind == QStringLiteral("C")) {
                acknowledged.checkpoints.append(parts[1]);
                checkpointsNow.append(parts[1]);
            } else if (kind == QStringLiteral("B")) {
                acknowledged.backup = true;
            } else if (kind == QStringLiteral("F")) {
                acknowledged.fileDigest = parts[1];
                fileInFlight.reset();
            }
        }

        if (!opened)
            ++killedOpening;
        else if (inOperation)
            ++killedMidway;

        // The next opening: it succeeds and finds everything acknowledged.
        std::optional<RecoveryStore> store;
        const QString opening = failureOf([&] { store.emplace(paths.root); });
        ASSERT_TRUE(opening.isEmpty()) << "round " << round << ": " << opening.toStdString();
        // Every row each round; every head's text proven now and then.
        const QStringList violations = libraryViolations(
            *store, round % 20 == 19 ? CheckDepth::headTexts : CheckDepth::rows);
        ASSERT_TRUE(violations.isEmpty()) << "round " << round << ":\n"
                                          << violations.join(u'\n').toStdString();

        const RecoveryStore::Lock locked = store->lock();
        // C3/C6: every revision acknowledged in this round reads back exactly.
        for (const QString &revisionID : acknowledgedNow) {
            const auto &[documentID, digest] = acknowledged.revisions.value(revisionID);
            const std::optional<RecoveryRevision> revision
                = store->revision(*parseUuid(revisionID));
            ASSERT_TRUE(revision) << "C3: acknowledged revision lost: " << revisionID.toStdString();
            EXPECT_EQ(revision->contentHash, digest);
            EXPECT_EQ(sha256Hex(store->contentText(digest)), digest) << "C6";
        }
        // C3: a head is the last acknowledged revision or descends from it
        // through revisions committed but never acknowledged: each round's
        // kill may come between a commit and its acknowledgement, and the
        // next round's child goes on from the head it finds.
        for (auto it = acknowledged.heads.cbegin(); it != acknowledged.heads.cend(); ++it) {
            const std::optional<RecoveryDocument> document = store->document(*parseUuid(it.key()));
            ASSERT_TRUE(document && document->head)
                << "C3: document lost: " << it.key().toStdString();
            QStringList chain;
            std::optional<QUuid> at = document->head;
            while (at && uuidString(*at) != it.value() && chain.size() <= round) {
                const QString id = uuidString(*at);
                ASSERT_FALSE(acknowledged.revisions.contains(id))
                    << "C3: the head went back to an older acknowledged revision "
                    << id.toStdString() << " instead of " << it.value().toStdString();
                chain.append(id);
                const std::optional<RecoveryRevision> revision = store->revision(*at);
                ASSERT_TRUE(revision) << "C3: revision " << id.toStdString() << " of the head lost";
                at = revision->parent;
            }
            EXPECT_TRUE(at && uuidString(*at) == it.value())
                << "C3: the head " << uuidString(*document->head).toStdString()
                << " does not descend from the acknowledged " << it.value().toStdString()
                << " (unacknowledged revisions after it: " << chain.join(u' ').toStdString() << ")";
        }
        // A clean-up or restore cut short left the library as it was before
        // or as the operation makes it, never a part of it.
        if (inOperation && pending) {
            const Fingerprint after = fingerprintOf(*store);
            const Fingerprint &before = pending->before;
            bool complete = false;
            if (pending->kind == QStringLiteral("H")) {
                complete = after.documents == before.documents && after.sessions == before.sessions
                    && after.checkpoints <= before.checkpoints
                    && after.revisions <= before.revisions;
            } else {
                complete = after.documents == before.documents + pending->addedDocuments
                    && after.sessions == pending->sessions + pending->addedSessions
                    && after.checkpoints == before.checkpoints
                    && after.revisions >= before.revisions + pending->addedDocuments;
            }
            EXPECT_TRUE(after == before || complete)
                << "round " << round << ": " << pending->kind.toStdString() << " cut short left "
                << after.encode().toStdString() << " from " << before.encode().toStdString();
            auto &[old, made] = cutShort[pending->kind];
            ++(after == before ? old : made);
        }

        // The alpha import is done completely or not at all: its documents
        // and its manifest come together.
        if (QDir(paths.alphaRoot).exists()) {
            std::optional<RecoveryStore> alphaStore;
            const QString alphaOpening = failureOf([&] { alphaStore.emplace(paths.alphaRoot); });
            ASSERT_TRUE(alphaOpening.isEmpty()) << alphaOpening.toStdString();
            const auto manifest = alphaStore->metadataValue<AlphaMigrationManifest>(
                QStringLiteral("alphaMigration"));
            const qint64 documents = rowCount(*alphaStore, QStringLiteral("documents"));
            if (manifest) {
                EXPECT_EQ(documents, manifest->documentIDs.size());
                const RecoveryStore::Lock alphaLocked = alphaStore->lock();
                for (const QUuid &id : manifest->documentIDs) {
                    const std::optional<RecoveryDocument> document = alphaStore->document(id);
                    ASSERT_TRUE(document) << "alpha import lost a document";
                    EXPECT_TRUE(
                        failureOf([&] { alphaStore->revisionContent(*document); }).isEmpty());
                }
            } else {
                EXPECT_EQ(documents, 0) << "an unfinished alpha import left documents";
            }
            alphaStore.reset();
            // Done: the next import starts from nothing again.
            if (manifest) {
                ASSERT_TRUE(QDir(paths.alphaRoot).removeRecursively());
            }
        }

        const QStringList unstaged = stagingViolations(*store);
        ASSERT_TRUE(unstaged.isEmpty()) << "round " << round << ":\n"
                                        << unstaged.join(u'\n').toStdString();

        const std::optional<SessionLibrary> library = store->loadLibrary();
        const int version = libraryVersion(library);
        EXPECT_TRUE(
            version == acknowledged.libraryVersion || version == acknowledged.libraryVersion + 1)
            << "library v" << version << " after acknowledged v" << acknowledged.libraryVersion;
        acknowledged.libraryVersion = version;
        for (const QString &id : std::as_const(checkpointsNow)) {
            EXPECT_TRUE(failureOf([&] { store->checkpoint(*parseUuid(id)); }).isEmpty())
                << "C7: acknowledged checkpoint lost: " << id.toStdString();
        }

        // The user's file holds the acknowledged version or the one being saved.
        const std::optional<QString> onDisk = DurableFile::exists(paths.userFile)
            ? std::optional<QString>(DurableFile::sha256HexOfFile(paths.userFile))
            : std::nullopt;
        EXPECT_TRUE(onDisk == acknowledged.fileDigest || (fileInFlight && onDisk == fileInFlight))
            << "saved file holds neither the old nor the new bytes";
        acknowledged.fileDigest = onDisk;
        if (acknowledged.backup) {
            EXPECT_EQ(fileIntegrity(paths.backup), QStringLiteral("ok"));
        }

        const QStringList leftovers = leftoverEntries(paths.root, {paths.userFolder});
        EXPECT_TRUE(leftovers.isEmpty())
            << "round " << round << ": " << leftovers.join(u' ').toStdString();
        if (HasFailure())
            return;
    }

    // Finally every revision ever acknowledged, and every stored text, reads back.
    RecoveryStore store(paths.root);
    const RecoveryStore::Lock locked = store.lock();
    for (auto it = acknowledged.revisions.cbegin(); it != acknowledged.revisions.cend(); ++it) {
        const std::optional<RecoveryRevision> revision = store.revision(*parseUuid(it.key()));
        ASSERT_TRUE(revision) << "C3: acknowledged revision lost: " << it.key().toStdString();
        EXPECT_EQ(revision->contentHash, it.value().second);
    }
    for (const QString &id : std::as_const(acknowledged.checkpoints)) {
        EXPECT_TRUE(failureOf([&] { store.checkpoint(*parseUuid(id)); }).isEmpty())
            << "C7: acknowledged checkpoint lost: " << id.toStdString();
    }
    const QStringList violations = libraryViolations(store, CheckDepth::everyRevision);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(u'\n').toStdString();
    EXPECT_GT(killedMidway, kills / 2);
    EXPECT_GT(killedOpening, 0);
    EXPECT_GT(acknowledged.revisions.size(), kills / 10);
    std::printf("crash harness: %d kills (%d while opening, %d inside an operation), %d "
                "acknowledged steps; started / acknowledged:",
        kills, killedOpening, killedMidway, steps);
    const QList<std::pair<const char *, const char *>> kinds {{"R", "commits"},
        {"L", "library saves"}, {"C", "checkpoints"}, {"B", "backups"}, {"H", "clean-ups"},
        {"K", "checkpoint restores"}, {"V", "backup restores"}, {"F", "file saves"},
        {"A", "alpha imports"}};
    for (const auto &[kind, label] : kinds)
        std::printf(" %s %d/%d", label, started.value(kind), operations.value(kind));
    std::printf("; cut short, found old / new:");
    for (const char *kind : {"H", "K", "V"})
        std::printf(" %s %d/%d", kind, cutShort.value(kind).first, cutShort.value(kind).second);
    std::printf("\n");
    // Kills landed inside every kind of operation; the ones whose results the
    // checks above compare were acknowledged too (a clean-up or a restore
    // rarely finishes between two kills, and only the invariants judge them).
    for (const auto &[kind, label] : kinds) {
        EXPECT_GT(started.value(kind), 0) << "no " << label << " started";
        if (QByteArrayView("RLCBF").contains(kind[0])) {
            EXPECT_GT(operations.value(kind), 0) << "no acknowledged " << label;
        }
    }
}
