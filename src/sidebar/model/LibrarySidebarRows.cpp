/*
 * Turns library records into plain row values that compare with ==. Titles are folded once in
 * setHeaders; buildLibraryDocumentRows then asks the index for matching positions, copies out at
 * most rowLimit headers and adds an overflow title or an empty text where one applies. View rows
 * take a separate path that knows no filter. The only state kept here is the index's two lists,
 * which must stay parallel.
 */
#include "sidebar/model/LibrarySidebarRows.h"

#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextScopeKind.h"
#include "sidebar/model/LibraryTitleFilter.h"

namespace vantrel {

QStringList librarySectionTitles()
{
    return {kLibraryDocumentsSection, kLibraryWorkspacesSection, kLibraryProjectsSection,
        kLibraryViewsSection};
}

void LibraryDocumentIndex::setHeaders(const QList<RecoveryDocument> &headers)
{
    // m_keys[i] is the key of m_headers[i], so both lists are replaced together. Positions from an
    // earlier matching() no longer hold after this.
    m_headers = headers;
    m_keys.clear();
    m_keys.reserve(headers.size());
    for (const RecoveryDocument &document : headers)
        m_keys.append(libraryTitleKey(document.title));
}

QList<qsizetype> LibraryDocumentIndex::matching(QStringView filter) const
{
    const LibraryTitleFilter titleFilter(filter);
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (titleFilter.matchesKey(m_keys.at(i)))
            positions.append(i);
    }
    return positions;
}

QString libraryDocumentToolTip(const RecoveryDocument &document)
{
    return document.title + u'\n'
        + document.externalPath.value_or(QStringLiteral("Stored in Vantrel"));
}

QString libraryOverflowTitle(qsizetype matchCount)
{
    return QStringLiteral("Find in %1 document%2\u2026")
        .arg(matchCount)
        .arg(matchCount == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QUuid> windowSelectedDocument(
    const QList<RecoveryWindow> &windows, const QUuid &windowID)
{
    for (const RecoveryWindow &window : windows) {
        if (window.id == windowID)
            return window.selected;
    }
    // A window without a record reads the same as one with nothing selected.
    return std::nullopt;
}

LibraryDocumentRows buildLibraryDocumentRows(const LibraryDocumentIndex &index,
    const QString &filter, const std::optional<QUuid> &selectedDocument)
{
    const QList<qsizetype> positions = index.matching(filter);
    LibraryDocumentRows shown;
    // Counted before the cut: 40 matches give matchCount 40, 25 rows and "Find in 40 documents…",
    // while exactly 25 give no overflow title.
    shown.matchCount = positions.size();
    const qsizetype rowCount = qMin(positions.size(), LibraryDocumentRows::rowLimit);
    shown.rows.reserve(rowCount);
    for (qsizetype i = 0; i < rowCount; ++i) {
        const RecoveryDocument &document = index.headers().at(positions.at(i));
        shown.rows.append({document.id, document.title, libraryDocumentToolTip(document),
            selectedDocument && *selectedDocument == document.id});
    }
    if (positions.size() > LibraryDocumentRows::rowLimit)
        shown.overflowTitle = libraryOverflowTitle(positions.size());
    if (positions.isEmpty()) {
        // An empty filter passes every title, so no match under it means that there are no headers
        // at all.
        shown.emptyText = filter.isEmpty() ? QStringLiteral("Your documents will appear here.")
                                           : QStringLiteral("No matching documents.");
    }
    return shown;
}

QList<LibraryViewRow> buildLibraryViewRows(const QList<LiveSearchView> &views,
    const TextSearchContext &context, const SessionLibrary &library,
    const QList<RecoveryDocument> &headers, const QList<CheckpointHeader> &checkpoints)
{
    QList<LibraryViewRow> rows;
    rows.reserve(views.size());
    for (const LiveSearchView &view : views) {
        // Resolved anew on each build, so the tooltip names the target found with the context,
        // library and headers passed in now.
        const ResolvedSearchTarget target
            = ResolvedSearchTarget::resolve(view.rule, context, library, headers, checkpoints);
        rows.append({view.id, view.name, view.pinned,
            view.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
            view.name + u'\n' + searchScopeBehaviorLabel(view.rule.scope.kind) + u'\n'
                + target.title});
    }
    return rows;
}

} // namespace vantrel
