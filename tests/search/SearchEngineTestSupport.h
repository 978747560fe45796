/*
 * Sets up a store and a library with one listed project under a temporary root, runs the search
 * engine over them and flattens hits into strings that tests can compare. A test adds content with
 * addDocument and projectFile, builds a request, makes an engine and hands both to run. The
 * request takes the library as it stands when request is called, so changes to the fixture's
 * library belong before that call.
 */
#pragma once

// A library with a project folder beside it for the search engine's tests,
// and a readable summary of a report's hits.

#include "search/engine/TextSearchEngine.h"

#include "platform/AppInfo.h"
#include "search/TextFolderScanner.h"
#include "store/RecoveryStore.h"

#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"
#include "support/TestFiles.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

// One line per hit: key, path or text, range, line and column, the snippet
// with the match in brackets, and the quality.
inline QString describeHit(const TextSearchHit &hit)
{
    const QString snippet = hit.snippet.toString();
    // With snippet "green tea" and a snippet range of 6+3 this gives "green [tea]".
    const QString marked = snippet.left(hit.snippetRange.location) + u'['
        + snippet.mid(hit.snippetRange.location, hit.snippetRange.length) + u']'
        + snippet.mid(hit.snippetRange.end());
    // The snippet and the quality go in through one two-argument call, which fills both places in
    // a single pass, so a "%8" inside the snippet stays as text.
    return QStringLiteral("%1 %2 %3+%4 %5:%6 %7 %8")
        .arg(hit.source->key(), hit.isPath ? QStringLiteral("path") : QStringLiteral("text"))
        .arg(hit.range.location)
        .arg(hit.range.length)
        .arg(hit.line)
        .arg(hit.column)
        .arg(marked, title(hit.quality));
}

inline QStringList describeHits(const QList<TextSearchHit> &hits)
{
    QStringList lines;
    for (const TextSearchHit &hit : hits)
        lines.append(describeHit(hit));
    return lines;
}

struct EngineFixture
{
    // Declared first because the store and the project path are derived from it, and so destroyed
    // after them.
    TemporaryDataRoot root;
    std::shared_ptr<RecoveryStore> store = std::make_shared<RecoveryStore>(root.path());
    QString project = root.containerPath() + QStringLiteral("/project");
    SessionLibrary library;
    VantrelProject projectRecord;

    EngineFixture()
    {
        projectRecord.name = QStringLiteral("project");
        projectRecord.path = project;
        library.projects.append(projectRecord);
    }

    std::unique_ptr<TextSearchEngine> engine(TextSearchEngine::Seams seams = {})
    {
        return std::make_unique<TextSearchEngine>(store, folderScannerPath(), std::move(seams));
    }

    // The default record is made anew at each call; passing an earlier record commits the text
    // under that one instead.
    RecoveryDocument addDocument(const QString &text, RecoveryDocument record = newDocument())
    {
        return commitText(*store, record, text);
    }

    QString projectFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = project + u'/' + name;
        put(path, bytes);
        return path;
    }

    TextSearchRequest request(const QString &query, TextScopeKind kind = TextScopeKind::retained,
        TextMatchMode mode = TextMatchMode::literal)
    {
        TextSearchRequest request;
        request.rule.query = query;
        request.rule.mode = mode;
        request.rule.caseSensitive = true;
        request.rule.scope.kind = kind;
        if (kind == TextScopeKind::project)
            request.rule.scope.id = projectRecord.id;
        request.library = library;
        return request;
    }

    static TextSearchReport run(TextSearchEngine &engine, const TextSearchRequest &request,
        const TextSearchProgress &progress = {})
    {
        // Nothing here stops this cancellation, so the search is left to end by itself.
        TextSearchCancellation cancellation;
        return engine.search(request, cancellation, progress);
    }
};

} // namespace vantrel::test
