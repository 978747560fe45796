#pragma once

// A registry with a library, project files and hits for find and replace
// tests.

#include "search/ReplacementHits.h"
#include "search/replace/TextReplacementService.h"

#include "platform/Sha256.h"
#include "searchmodel/TextSearchError.h"

#include "registry/RegistryTestSupport.h"
#include "support/TestFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vantrel::test {

// Reads a whole file; counts the reads so tests can see each file is read
// once per operation.
struct PlainFileReader
{
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    QByteArray operator()(const QString &path, qint64 limit, const TextSearchCancellation &) const
    {
        ++*reads;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TextSearchError::unavailable(QStringLiteral("Cannot read ") + path);
        QByteArray bytes = file.read(limit + 1);
        if (bytes.size() > limit)
            throw TextSearchError::unavailable(QStringLiteral("File exceeds the limit: ") + path);
        return bytes;
    }
};

// The search's own matcher with a reader that counts its reads.
inline TextReplacementSupport countingReplacementSupport(PlainFileReader reader = {})
{
    TextReplacementSupport support = searchReplacementSupport();
    support.readFile = reader;
    return support;
}

inline TextSearchRule literalRule(const QString &query)
{
    TextSearchRule rule;
    rule.query = query;
    rule.caseSensitive = true;
    return rule;
}

inline TextSearchRule regexRule(const QString &pattern)
{
    TextSearchRule rule = literalRule(pattern);
    rule.mode = TextMatchMode::regex;
    return rule;
}

inline TextSearchSource fileSource(const QString &path)
{
    TextSearchSource source;
    source.kind = TextSearchSourceKind::file;
    source.path = path;
    source.fingerprint = sha256Hex(QByteArrayView(contents(path)));
    return source;
}

// An open library with a project folder beside it.
struct ReplacementFixture : OpenRegistry
{
    // The 20 MiB bound, scaled down so that tests reach it quickly.
    static constexpr qint64 limit = 65536;
    PlainFileReader reader;
    TextReplacementService service {*registry, countingReplacementSupport(reader), limit};

    // Stores a document and lists it among the registry's headers.
    RecoveryDocument addDocument(const QString &text, RecoveryDocument record = {})
    {
        record = commitText(store(), record, text, QDateTime::currentDateTimeUtc());
        registry->updateHeader(record);
        return record;
    }

    QString projectFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = root.containerPath() + QStringLiteral("/project/") + name;
        put(path, bytes);
        return path;
    }

    TextReplacementPreview preview(
        const QList<TextSearchHit> &hits, const TextSearchRule &rule, const QString &replacement)
    {
        return runFallible(service.previewReplacements(hits, rule, replacement));
    }

    void apply(const TextReplacementPreview &preview)
    {
        runFallible(service.applyReplacements(preview));
    }
};

// Holds, while closed, every store commit that wrote documents or revisions
// (the replacement's transaction, not the saves of window records), so a test
// can act on the main thread while the apply waits for its commit.
struct DocumentCommitGate
{
    struct State
    {
        std::atomic<bool> open {true};
        std::atomic<int> waiting {0};
        std::atomic<quint64> written {0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit DocumentCommitGate(RecoveryStore &store)
    {
        state->written = store.searchVersion();
        store.setBeforeCommit([state = state, &store] {
            if (store.searchVersion() == state->written.load())
                return;
            ++state->waiting;
            while (!state->open.load())
                QThread::msleep(1);
            --state->waiting;
            state->written = store.searchVersion();
        });
    }
    void close() { state->open = false; }
    void open() { state->open = true; }
    bool holding() const { return state->waiting.load() > 0; }
};

// An apply left running while the test acts on the main thread.
struct RunningApply
{
    bool done = false;
    std::exception_ptr failure;
    std::optional<QCoro::Task<void>> task;
};

inline std::unique_ptr<RunningApply> startApply(
    TextReplacementService &service, TextReplacementPreview preview)
{
    auto running = std::make_unique<RunningApply>();
    auto body = [](TextReplacementService &owner, TextReplacementPreview plan,
                    RunningApply &state) -> QCoro::Task<void> {
        try {
            co_await owner.applyReplacements(std::move(plan));
        } catch (...) {
            state.failure = std::current_exception();
        }
        state.done = true;
    };
    running->task.emplace(body(service, std::move(preview), *running));
    return running;
}

// The sentence a failed operation ends with.
inline QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const VantrelError &error) {
        return error.userMessage();
    }
    return QStringLiteral("(no failure)");
}

inline const QString changedSentence = TextSearchError::changed().userMessage();

} // namespace vantrel::test
