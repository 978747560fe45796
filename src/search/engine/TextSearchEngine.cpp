// One search run from request to report: the two passes of approximate
// modes, the sources of every scope kind with their caches, the overlays of
// open editors, and the per-file step of project folders. What happens to one
// source is in TextSearchEngineScan.cpp.

#include "search/engine/TextSearchEngine.h"

#include "search/engine/TextSearchEngineRun.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "records/RecoveryEncoding.h"
#include "search/TextFileReader.h"
#include "search/TextFolderScanner.h"
#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextSearchError.h"

#include <QDir>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString kChooseProject = QStringLiteral("Choose an available project folder.");

// storedSources keeps the source list of these kinds from run to run. Its cache key holds only the
// kind and the scope's id, not the request's context or library, so a kind belongs here only if
// its sources depend on neither.
bool isCacheable(TextScopeKind kind)
{
    return kind == TextScopeKind::document || kind == TextScopeKind::retained
        || kind == TextScopeKind::history;
}

// These kinds search texts as they were recorded: searchStored lays no open editor's unsaved text
// over them.
bool isHistorical(TextScopeKind kind)
{
    return kind == TextScopeKind::checkpoint || kind == TextScopeKind::history;
}

bool isApproximate(TextMatchMode mode)
{
    return mode == TextMatchMode::normalized || mode == TextMatchMode::typo;
}

// A project folder's path without its trailing "/" (a lone "/" stays), so
// that "/p/" and "/p" find the same library documents.
QString normalizedProjectPath(QString path)
{
    // Repeated slashes all go: "/p//" becomes "/p", and "//" becomes "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// What a document's path must begin with to lie under the folder.
QString folderPrefix(const QString &folder)
{
    // The closing slash keeps "/p" from also taking in "/pq/a.txt". The root already ends in one,
    // and a second would give "//", which the path "/a.txt" does not begin with.
    return folder == u"/" ? folder : folder + u'/';
}

} // namespace

TextSearchEngine::TextSearchEngine(std::shared_ptr<RecoveryStore> store, QString helper)
    : TextSearchEngine(std::move(store), std::move(helper), Seams {})
{ }

TextSearchEngine::TextSearchEngine(
    std::shared_ptr<RecoveryStore> store, QString helper, Seams seams)
    : m_store(std::move(store))
    , m_helper(std::move(helper))
    , m_seams(std::move(seams))
{
    if (!m_seams.collectSources) {
        // A plain pointer is enough here, because the seam lives in m_seams and m_store keeps the
        // store alive as long as the engine. The collector takes no lock itself; storedSources
        // calls it with the store's lock held.
        RecoveryStore *owner = m_store.get();
        m_seams.collectSources
            = [owner](const TextSearchRule &rule, const TextSearchContext &context,
                  const SessionLibrary &library) {
                  return owner->searchSources(rule, context, library);
              };
    }
    if (!m_seams.fileFingerprint) {
        m_seams.fileFingerprint
            = [](QByteArrayView bytes, const TextSearchCancellation &cancellation) {
                  return cancellation.fingerprint(bytes);
              };
    }
    if (!m_seams.readFile) {
        m_seams.readFile = [this](const QString &path, qint64 limit,
                               const TextSearchCancellation &cancellation) {
            // Emptying the member leaves `spare` as the engine's only reference to the buffer, so
            // the check below sees just the holders outside it, such as a fingerprint still being
            // taken.
            QByteArray spare = std::exchange(m_spareBytes, QByteArray());
            // Room another holder shares would be copied before the read.
            if (!spare.isDetached())
                spare = QByteArray();
            return readSearchableFile(
                path, limit, cancellation, {}, std::move(spare), &m_readFolder);
        };
    }
}

TextSearchEngine::~TextSearchEngine() = default;

TextSearchReport TextSearchEngine::search(const TextSearchRequest &request,
    TextSearchCancellation &cancellation, const TextSearchProgress &progress)
{
    // A request that already asks for approximate hits alone has no exact pass to run first, so it
    // takes the single pass as the other modes do.
    if (!isApproximate(request.rule.mode) || request.approximateOnly)
        return oneRun(request, cancellation, progress);
    return twoPassSearch(request, cancellation, progress);
}

TextSearchReport TextSearchEngine::twoPassSearch(const TextSearchRequest &request,
    TextSearchCancellation &cancellation, const TextSearchProgress &progress)
{
    // Exact matches first: they count against the limit and lead the report.
    // Each pass's hits are put in order only once the pass has ended, so that
    // every partial report holds the hits of the one before it, in their
    // places, followed by new ones: the first pass's hits as they were found,
    // then the second's.
    TextSearchRequest exact = request;
    exact.rule.mode = TextMatchMode::literal;
    TextSearchReport first = oneRun(exact, cancellation, progress, false);
    // A full report leaves no room for approximate hits and a stopped run wants none. The pass was
    // run unordered, so its hits must be sorted here before they leave.
    if (first.limited || first.cancelled || cancellation.isStopped()) {
        sortHits(first.hits);
        return first;
    }

    TextSearchRequest approximate = request;
    approximate.approximateOnly = true;
    // With a limit of 500 and 120 exact hits, the second pass may keep 380. If the exact hits fill
    // the limit to the last place, it gets 0, and oneRun then cuts whatever it finds and marks the
    // report limited.
    approximate.limit = std::max<qsizetype>(0, request.limit - first.hits.size());
    // The hits shown: the first pass's, then those of the second so far,
    // added to as it goes rather than joined anew for every report.
    QList<TextSearchHit> shown = first.hits;
    qsizetype added = 0;
    const TextSearchProgress wrapped = [&](const TextSearchReport &partial) {
        if (!progress)
            return;
        // A text that failed after its path hits may have left more hits
        // than the limit, which the next text's end took back.
        if (partial.hits.size() < added) {
            // Back to the first pass's hits alone, after which the whole partial list is appended
            // again. With 3 exact hits and partials of 5 and then 4, `shown` goes from 8 to 3 and
            // then to 7.
            shown.resize(first.hits.size());
            added = 0;
        }
        // Only the hits past `added` are new. With 3 exact hits, partials of 2 and then 5 append 2
        // and then 3, which makes 8 shown.
        shown.append(partial.hits.cbegin() + added, partial.hits.cend());
        added = partial.hits.size();
        TextSearchReport report = partial;
        report.hits = shown;
        // Only the merged report that the method returns may count as finished.
        report.finished = false;
        report.elapsedMS = partial.elapsedMS + first.elapsedMS;
        progress(report);
    };
    const TextSearchReport second = oneRun(approximate, cancellation, wrapped);
    // Besides freeing the joined list, this ends its sharing with first.hits where no approximate
    // hit was appended, so the sort below need not copy the list first.
    shown = {};
    sortHits(first.hits);

    // Starting from the second report carries over its `limited` and `cancelled`. The first pass
    // had neither set, or the method would have returned above.
    TextSearchReport merged = second;
    // Both lists are in hit order by now, and exact hits come before approximate ones in that
    // order, so joining them needs no further sort.
    merged.hits = first.hits + second.hits;
    // Both passes go over the same scope, so the larger count stands for it, while bytes are added
    // up because each pass reads its files anew.
    merged.scanned = std::max(first.scanned, second.scanned);
    merged.bytesRead = first.bytesRead + second.bytesRead;
    merged.elapsedMS = first.elapsedMS + second.elapsedMS;
    merged.issues = first.issues;
    for (const QString &issue : second.issues)
        addTextSearchIssue(merged, issue);
    // The second pass meets the same sources again, so these counts come from the first alone; a
    // binary file met in both passes is counted once.
    merged.indexedSkips = first.indexedSkips;
    merged.binarySkipped = first.binarySkipped;
    merged.finished = first.finished;
    // The second pass measures from its own start. If the first took 40 ms without a hit and the
    // second found one after 15 ms, the merged time is 55 ms.
    if (first.firstResultMS)
        merged.firstResultMS = first.firstResultMS;
    else if (second.firstResultMS)
        merged.firstResultMS = first.elapsedMS + *second.firstResultMS;
    else
        merged.firstResultMS.reset();
    return merged;
}

TextSearchReport TextSearchEngine::oneRun(const TextSearchRequest &request,
    TextSearchCancellation &cancellation, const TextSearchProgress &progress, bool ordered)
{
    Run run(request, cancellation, progress);
    try {
        // Inside the try, so that a run stopped before it began still returns a report, with
        // `cancelled` set, instead of throwing. The same holds for a matcher that cannot be built,
        // which becomes an issue.
        cancellation.throwIfStopped();
        run.matcher.emplace(request.rule);
        openIndexOnce();
        for (const TextSearchOverlay &overlay : request.overlays) {
            // The first overlay of a document wins, as it does in withOverlays. The map holds
            // pointers into the request, which must therefore stay unchanged for the whole run.
            if (!run.overlays.contains(overlay.document.id))
                run.overlays.insert(overlay.document.id, &overlay);
        }
        if (request.rule.scope.kind == TextScopeKind::project)
            searchProject(run);
        else
            searchStored(run);
    } catch (const TextSearchCancelled &) {
        run.report.cancelled = true;
    } catch (const std::exception &error) {
        addTextSearchIssue(run.report, textSearchFailure(error));
    }
    // Every hit's fingerprint is in place before the report leaves the run,
    // also after a failure.
    try {
        // This comes before the limit check because it can take hits back, and a report should not
        // be called limited for hits it no longer has.
        settleFingerprints(run);
    } catch (const TextSearchCancelled &) {
        run.report.cancelled = true;
    } catch (const std::exception &error) {
        addTextSearchIssue(run.report, textSearchFailure(error));
    }
    // A source that failed after its path hits may have left more hits than
    // the report may keep.
    if (run.report.hits.size() > request.limit) {
        run.report.limited = true;
        // The cut is made before sorting, so it drops the hits found last, not those last in hit
        // order: with a limit of 100, the last 3 of 103 go. The lower bound of 0 keeps a negative
        // limit from reaching resize.
        run.report.hits.resize(std::max<qsizetype>(request.limit, 0));
    }
    // Sorting by runs relies on the scan having kept `hitRunsInOrder`; otherwise, and in
    // approximate modes, the whole list is sorted. An unordered pass keeps its hits as they were
    // found, which twoPassSearch needs for its partial reports.
    if (ordered && run.hitRunsInOrder && !isApproximate(request.rule.mode))
        sortTextSearchHitRuns(run.report.hits, run.hitRuns);
    else if (ordered)
        sortHits(run.report.hits);
    run.report.elapsedMS = run.elapsedMS();
    run.report.finished = true;
    TextSearchReport result = run.report;
    // Between runs the engine holds on to neither the read buffer, which can be as large as the
    // largest file read, nor the last folder.
    m_spareBytes = QByteArray();
    m_readFolder.reset();
    commitIndex();
    return result;
}

void TextSearchEngine::openIndexOnce()
{
    if (m_attemptedIndex)
        return;
    // Set before the attempt, so that a failed opening counts as one too and is not repeated by
    // each later run.
    m_attemptedIndex = true;
    if (!m_seams.useIndex)
        return;
    try {
        m_index = openSearchIndex(
            QDir(m_store->root()).filePath(QString::fromUtf16(searchIndexFileName)));
    } catch (const std::exception &) {
        // The engine searches without an index for the rest of its life.
        m_index.reset();
    }
}

// Called at the end of each pass, so a two-pass search that reaches its second pass commits what
// each pass left pending separately.
void TextSearchEngine::commitIndex()
{
    if (m_index && m_index->inTransaction())
        m_index->commitPending();
}

quint64 TextSearchEngine::generation() const
{
    const RecoveryStore::Lock locked = m_store->lock();
    return m_store->searchVersion();
}

// ---- Stored sources and overlays.

void TextSearchEngine::searchStored(Run &run)
{
    QList<TextSearchSource> sources = storedSources(run);
    const TextScopeKind kind = run.request.rule.scope.kind;
    const bool overlaid = !isHistorical(kind);
    if (overlaid)
        sources = withOverlays(run, std::move(sources));

    for (const TextSearchSource &source : std::as_const(sources)) {
        // The text is fetched only if scanSource asks for it, so a source settled without its
        // content costs no read from the store.
        const TextProvider text = [&]() -> QString {
            if (overlaid && source.record) {
                // The source for this document was built from the same overlay, so the text
                // searched matches the fingerprint that overlaySource took.
                if (const TextSearchOverlay *overlay = run.overlays.value(source.record->id))
                    return overlay->text;
            }
            if (!source.record)
                throw RecoveryError::missingContent();
            // The lock covers only the fetching of the text and is released before the text is
            // matched, so a long scan does not hold up other users of the store.
            const RecoveryStore::Lock locked = m_store->lock();
            return m_store->revisionContent(*source.record);
        };
        try {
            scanSource(run, source, text);
        } catch (const TextSearchCancelled &) {
            // A stop must end the whole run, so it passes on to oneRun. Any other failure costs
            // only this source: it becomes an issue under the source's name and the loop goes on.
            throw;
        } catch (const std::exception &error) {
            addTextSearchIssue(run.report,
                textSearchSourceName(source) + QStringLiteral(": ") + textSearchFailure(error));
        }
        if (run.report.limited)
            break;
    }
}

QList<TextSearchSource> TextSearchEngine::storedSources(const Run &run)
{
    const TextSearchRule &rule = run.request.rule;
    const TextScopeKind kind = rule.scope.kind;
    const QString key = title(kind) + (rule.scope.id ? uuidString(*rule.scope.id) : QString());
    // Read before the sources are collected. If the store changes in between, the list is kept
    // under the older generation and the next run collects again; read afterwards, an outdated
    // list could pass for current.
    const quint64 current = generation();
    if (isCacheable(kind) && m_sourceCache && m_sourceCache->key == key
        && m_sourceCache->generation == current)
        return m_sourceCache->sources;

    QList<TextSearchSource> sources;
    {
        const RecoveryStore::Lock locked = m_store->lock();
        sources = m_seams.collectSources(rule, run.request.context, run.request.library);
    }
    // A list of 20000 sources is kept and one of 20001 is not. A run over a kind that is not
    // cacheable also drops the list kept before it.
    if (!isCacheable(kind) || sources.size() > textSearchCacheLimit)
        m_sourceCache.reset();
    else
        m_sourceCache = SourceCache {key, current, sources};
    return sources;
}

QList<TextSearchSource> TextSearchEngine::withOverlays(
    const Run &run, QList<TextSearchSource> sources) const
{
    const TextSearchRequest &request = run.request;
    // The ids whose overlays belong to this search. They start with the documents the store
    // returned, and the switch adds those the scope covers by the request itself, so an open
    // editor is searched even if the store gave no source for its document.
    QSet<QUuid> scope;
    for (const TextSearchSource &source : std::as_const(sources)) {
        if (source.record)
            scope.insert(source.record->id);
    }
    const std::optional<QUuid> chosen
        = ResolvedSearchTarget::chosenID(request.rule, request.context);
    switch (request.rule.scope.kind) {
    case TextScopeKind::currentFile:
    case TextScopeKind::document:
        if (chosen)
            scope.insert(*chosen);
        break;
    case TextScopeKind::currentSession:
    case TextScopeKind::session:
        if (chosen) {
            const QSet<QUuid> tree = request.library.sessionTreeIDs(*chosen);
            for (const VantrelSession &session : request.library.sessions) {
                if (tree.contains(session.id))
                    scope.unite(session.documentIDs());
            }
        }
        break;
    case TextScopeKind::currentWorkspace:
    case TextScopeKind::workspace:
        if (chosen)
            scope.unite(request.library.documentIDs(*chosen));
        break;
    case TextScopeKind::retained:
        for (const TextSearchOverlay &overlay : request.overlays)
            scope.insert(overlay.document.id);
        break;
    // The remaining kinds add nothing, so an overlay counts there only if the store returned its
    // document.
    default:
        break;
    }

    // No document is lost here: each id removed was put into `scope` by the loop above, so its
    // overlay takes its place below.
    sources.removeIf([&](const TextSearchSource &source) {
        return source.record && run.overlays.contains(source.record->id);
    });
    QSet<QUuid> taken;
    for (const TextSearchOverlay &overlay : request.overlays) {
        const QUuid &id = overlay.document.id;
        // Of several overlays for one document only the first is added. It has to be the one
        // oneRun put into `run.overlays`, since searchStored takes the text from there.
        if (!scope.contains(id) || taken.contains(id))
            continue;
        taken.insert(id);
        sources.append(overlaySource(run, overlay));
    }
    // The overlays were appended at the end, so the list must be put in source order again before
    // it is scanned.
    std::stable_sort(sources.begin(), sources.end(), &TextSearchSource::orderedBefore);
    return sources;
}

TextSearchSource TextSearchEngine::overlaySource(
    const Run &run, const TextSearchOverlay &overlay) const
{
    TextSearchSource source;
    source.kind = TextSearchSourceKind::document;
    source.record = overlay.document;
    source.revisionID = overlay.document.head;
    // This is the hash of the unsaved text as UTF-8, while `revisionID` stays the document's head,
    // so the two need not describe the same content.
    source.fingerprint = run.cancellation.fingerprint(QByteArrayView(overlay.text.toUtf8()));
    source.generation = overlay.generation;
    return source;
}

// ---- Project folders.

void TextSearchEngine::searchProject(Run &run)
{
    const TextSearchRule &rule = run.request.rule;
    const VantrelProject *project = nullptr;
    if (rule.scope.id) {
        for (const VantrelProject &each : run.request.library.projects) {
            if (each.id == *rule.scope.id) {
                project = &each;
                break;
            }
        }
    }
    // The exception ends up in oneRun, which turns it into an issue of an otherwise empty report.
    if (!project || project->path.isEmpty())
        throw TextSearchError::invalid(kChooseProject);
    const QString folder = normalizedProjectPath(project->path);

    QHash<QString, QList<RecoveryDocument>> catalog;
    // The path can be dereferenced because projectRecords drops records without one. Several
    // documents may share a path, hence a list for each.
    for (const RecoveryDocument &record : projectRecords(folder, generation()))
        catalog[*record.externalPath].append(record);

    runFolderScan(folder, rule, m_helper, run.cancellation,
        [&](const QString &path) { return scanProjectFile(run, path, catalog); });
}

QList<RecoveryDocument> TextSearchEngine::projectRecords(
    const QString &projectPath, quint64 current)
{
    if (m_projectCatalog && m_projectCatalog->path == projectPath
        && m_projectCatalog->generation == current)
        return m_projectCatalog->records;
    QList<RecoveryDocument> documents;
    {
        const RecoveryStore::Lock locked = m_store->lock();
        documents = m_store->documents(false);
    }
    const QString prefix = folderPrefix(projectPath);
    documents.removeIf([&](const RecoveryDocument &record) {
        return !record.externalPath || !record.externalPath->startsWith(prefix);
    });
    // The limit counts what the filter left, so a project with 200 documents is cached even in a
    // library of 50000.
    if (documents.size() > textSearchCacheLimit)
        m_projectCatalog.reset();
    else
        m_projectCatalog = ProjectCatalog {projectPath, current, documents};
    return documents;
}

// Searches one file of the folder in the first form that applies: its path alone, an open editor's
// text, the library's copy, or the bytes on disk. Returns whether the folder scan should go on, so
// a file that is skipped or fails still gives true unless the report is full.
bool TextSearchEngine::scanProjectFile(
    Run &run, const QString &path, const QHash<QString, QList<RecoveryDocument>> &catalog)
{
    run.cancellation.throwIfStopped();
    const TextSearchRequest &request = run.request;
    if (!request.rule.acceptsPath(path))
        return true;
    try {
        // A search of paths needs no content, so the file is not opened and neither overlays nor
        // the library are consulted.
        if (request.rule.field == TextSearchField::path) {
            TextSearchSource source;
            source.kind = TextSearchSourceKind::file;
            source.path = path;
            scanSource(run, source, [] { return QString(); });
        } else if (const auto overlay
                   = std::find_if(request.overlays.cbegin(), request.overlays.cend(),
                       [&](const TextSearchOverlay &each) {
                           // An overlay whose document has no external path never equals a path,
                           // so editors of unsaved documents are passed over.
                           return each.document.externalPath == path;
                       });
                   overlay != request.overlays.cend()) {
            scanSource(run, overlaySource(run, *overlay), [&] { return overlay->text; });
        } else {
            bool fromDisk = true;
            const QList<RecoveryDocument> records = catalog.value(path);
            if (!records.isEmpty()) {
                // The library's copy is searched in place of the file unless
                // it still holds the file's own content.
                const RecoveryDocument &record = records.first();
                QString text;
                {
                    const RecoveryStore::Lock locked = m_store->lock();
                    text = m_store->revisionContent(record);
                }
                // The digest is compared with a hash of bytes, so the text must first go back into
                // the document's own encoding; the same words in UTF-16 and UTF-8 hash
                // differently.
                const QByteArray encoded = RecoveryEncoding::encode(text, record.encoding);
                // With equal digests the library has nothing of its own to add, and the file is
                // read from disk as it is now. Without a recorded digest the two cannot be
                // compared, and the library's copy is used.
                if (!record.externalDigest
                    || *record.externalDigest != sha256Hex(QByteArrayView(encoded))) {
                    fromDisk = false;
                    TextSearchSource source;
                    source.kind = TextSearchSourceKind::document;
                    source.record = record;
                    source.revisionID = record.head;
                    source.fingerprint = sha256Hex(QByteArrayView(text.toUtf8()));
                    scanSource(run, source, [&] { return text; });
                }
            }
            if (fromDisk) {
                const qint64 limit
                    = request.largeFiles ? m_seams.largeFileLimit : m_seams.fileLimit;
                QByteArray bytes = m_seams.readFile(path, limit, run.cancellation);
                // The next file is read into these bytes' room; while their
                // fingerprint is still to take, into the room of bytes
                // already hashed, rather than fresh pages.
                const auto keep = qScopeGuard([&] {
                    if (!bytes.isDetached() && run.fingerprints)
                        bytes = run.fingerprints->takeHashedBytes();
                    m_spareBytes = std::move(bytes);
                });
                // Counted before decoding, so files that turn out not to be text are included.
                run.report.bytesRead += bytes.size();
                TextSearchSource source;
                source.kind = TextSearchSourceKind::file;
                source.path = path;
                // Holds only a reference, so it is valid no longer than `bytes` in this block.
                const FileBytes file {bytes};
                scanSource(
                    run, source,
                    [&] { return RecoveryEncoding::decodeReusing(bytes, run.scratch.fileText); },
                    &file);
            }
        }
    } catch (const TextSearchCancelled &) {
        throw;
    } catch (const std::exception &error) {
        const auto *recovery = dynamic_cast<const RecoveryError *>(&error);
        // A project folder may hold many files that are not text. They are only counted, so that
        // they do not use up the 50 issues a report can hold.
        if (recovery && recovery->kind() == RecoveryError::Kind::unsupportedText)
            ++run.report.binarySkipped;
        else
            addTextSearchIssue(run.report, path + QStringLiteral(": ") + textSearchFailure(error));
    }
    // Reached after failures too, so the counts and issues of a file without hits also show in the
    // progress.
    publishProgress(run);
    return !run.report.limited;
}

} // namespace vantrel
