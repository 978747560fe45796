#pragma once

#include "platform/DurableFile.h"
#include "search/TextMatcher.h"
#include "search/TextSearchIndex.h"
#include "search/engine/TextSearchRequest.h"
#include "searchmodel/TextSearchReport.h"
#include "store/RecoveryStore.h"

#include <QElapsedTimer>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// Receives a copy of the report under construction, on the engine's thread.
using TextSearchProgress = std::function<void(const TextSearchReport &report)>;

// Carries out search requests from start to end: collects the texts a
// request covers (stored documents, revisions, project files, open editors'
// unsaved texts over their documents), skips the stored texts the filter
// index rules out, matches the rest and orders the hits. Project files never
// go through the index: their filter would be keyed by the hash of bytes
// already read, so it could never spare the read. One owner (the search service),
// one run at a time; it never throws: what went wrong is in the report's
// `issues` and `cancelled`.
class TextSearchEngine
{
public:
    using SourceCollector = std::function<QList<TextSearchSource>(const TextSearchRule &rule,
        const TextSearchContext &context, const SessionLibrary &library)>;

    // Constructor seams; the defaults are the engine's real behaviour.
    struct Seams
    {
        // False searches without the filter index.
        bool useIndex = true;
        // The SHA-256 of a project file's bytes, asked for only when a hit
        // carries it, on the run's hashing thread for all but small files;
        // by default TextSearchCancellation::fingerprint.
        std::function<QString(QByteArrayView bytes, const TextSearchCancellation &cancellation)>
            fileFingerprint;
        // The stored texts of a scope; by default RecoveryStore::searchSources.
        SourceCollector collectSources;
        // Reads one project file; by default readSearchableFile.
        std::function<QByteArray(
            const QString &path, qint64 limit, const TextSearchCancellation &cancellation)>
            readFile;
        // The longest text searched, in UTF-16 units, without and with large files.
        qsizetype textLimit = 16777216;
        qsizetype largeTextLimit = 134217728;
        // The largest project file read, in bytes, without and with large files.
        qint64 fileLimit = 16777216;
        qint64 largeFileLimit = 134217728;
    };

    // `helper` is the folder scanner's executable (ripgrep's `rg`).
    TextSearchEngine(std::shared_ptr<RecoveryStore> store, QString helper);
    TextSearchEngine(std::shared_ptr<RecoveryStore> store, QString helper, Seams seams);
    ~TextSearchEngine();
    TextSearchEngine(const TextSearchEngine &) = delete;
    TextSearchEngine &operator=(const TextSearchEngine &) = delete;

    // Each partial report of a search holds the hits of the one before it, in
    // their places, followed by new ones; the final report holds them all in
    // hit order.
    TextSearchReport search(const TextSearchRequest &request, TextSearchCancellation &cancellation,
        const TextSearchProgress &progress);

    // The filter index, once a run opened it.
    TextSearchIndex *index() const { return m_index.get(); }

    // Hit order: exact before approximate, then the source's display title,
    // then its key, then path hits before content hits, then location.
    // Stable; texts compare in search text order.
    static void sortHits(QList<TextSearchHit> &hits);
    // Stable, by range location.
    static void sortMatches(QList<TextMatch> &matches);

private:
    struct Run;
    // Produces a source's text when the content step needs it.
    using TextProvider = std::function<QString()>;
    // A project file read from disk, whose text is the decoding of `bytes`.
    // Its source's fingerprint is left for the scan to compute, which it does
    // only when a hit shows it.
    struct FileBytes
    {
        const QByteArray &bytes;
    };

    TextSearchReport twoPassSearch(const TextSearchRequest &request,
        TextSearchCancellation &cancellation, const TextSearchProgress &progress);
    // One pass; its hits in hit order unless `ordered` is false.
    TextSearchReport oneRun(const TextSearchRequest &request, TextSearchCancellation &cancellation,
        const TextSearchProgress &progress, bool ordered = true);
    void runScope(Run &run);
    void searchProject(Run &run);
    void searchStored(Run &run);
    QList<TextSearchSource> storedSources(const Run &run);
    QList<TextSearchSource> withOverlays(const Run &run, QList<TextSearchSource> sources) const;
    TextSearchSource overlaySource(const Run &run, const TextSearchOverlay &overlay) const;
    bool scanProjectFile(
        Run &run, const QString &path, const QHash<QString, QList<RecoveryDocument>> &catalog);
    QList<RecoveryDocument> projectRecords(const QString &projectPath, quint64 generation);
    quint64 generation() const;
    void scanSource(Run &run, const TextSearchSource &source, const TextProvider &text,
        const FileBytes *file = nullptr);
    bool settledWithoutDecoding(Run &run, const QByteArray &bytes);
    void publishProgress(Run &run);
    // Waits for the run's fingerprints: the hits of a file whose fingerprint
    // failed (a stop) and of those after it are taken back, and the failure
    // thrown.
    static void settleFingerprints(Run &run);
    void openIndexOnce();
    void commitIndex();

    std::shared_ptr<RecoveryStore> m_store;
    QString m_helper;
    Seams m_seams;
    std::unique_ptr<TextSearchIndex> m_index;
    bool m_attemptedIndex = false;
    // The last project file's bytes, whose room the next file is read into
    // during a run.
    QByteArray m_spareBytes;
    // The folder of the last project file read during a run.
    DurableFile::FolderCursor m_readFolder;

    struct SourceCache
    {
        QString key;
        quint64 generation = 0;
        QList<TextSearchSource> sources;
    };
    std::optional<SourceCache> m_sourceCache;

    struct ProjectCatalog
    {
        QString path;
        quint64 generation = 0;
        QList<RecoveryDocument> records;
    };
    std::optional<ProjectCatalog> m_projectCatalog;
};

// The most entries either cache keeps.
inline constexpr qsizetype textSearchCacheLimit = 20000;
// The most issues one report holds.
inline constexpr qsizetype textSearchIssueLimit = 50;

} // namespace vantrel
