#pragma once

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "searchmodel/LiveSearchView.h"
#include "searchmodel/TextSearchContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vantrel {

// The sidebar's groups, in the order shown; their titles are also the keys
// of a window's collapsed groups.
inline const QString kLibraryDocumentsSection = QStringLiteral("Documents");
inline const QString kLibraryWorkspacesSection = QStringLiteral("Workspaces");
inline const QString kLibraryProjectsSection = QStringLiteral("Projects");
inline const QString kLibraryViewsSection = QStringLiteral("Views");
QStringList librarySectionTitles();

// The library's headers with their titles folded for the filter once, so a
// keystroke compares only. Rebuilt when the registry publishes new headers.
class LibraryDocumentIndex
{
public:
    void setHeaders(const QList<RecoveryDocument> &headers);
    const QList<RecoveryDocument> &headers() const { return m_headers; }
    // The positions of the headers whose title passes `filter`, in order.
    QList<qsizetype> matching(QStringView filter) const;

private:
    QList<RecoveryDocument> m_headers;
    QList<QString> m_keys;
};

// One row of the Documents group.
struct LibraryDocumentRow
{
    QUuid id;
    QString title;
    // The title, then the file's path or "Stored in Vantrel".
    QString toolTip;
    // The document is this window's selected tab.
    bool selected = false;

    friend bool operator==(const LibraryDocumentRow &, const LibraryDocumentRow &) = default;
};

// What the Documents group shows: at most 25 rows; with more matches the
// button that hands them to Quick Open; with none a line that says why.
struct LibraryDocumentRows
{
    static constexpr qsizetype rowLimit = 25;

    QList<LibraryDocumentRow> rows;
    qsizetype matchCount = 0;
    // "Find in 26 documents…" when there are more matches than rows.
    std::optional<QString> overflowTitle;
    std::optional<QString> emptyText;

    friend bool operator==(const LibraryDocumentRows &, const LibraryDocumentRows &) = default;
};

QString libraryDocumentToolTip(const RecoveryDocument &document);
QString libraryOverflowTitle(qsizetype matchCount);
// The selected document of the window's record, found by id among `windows`.
std::optional<QUuid> windowSelectedDocument(
    const QList<RecoveryWindow> &windows, const QUuid &windowID);
// The group's content for the typed filter; only the shown rows are built.
LibraryDocumentRows buildLibraryDocumentRows(const LibraryDocumentIndex &index,
    const QString &filter, const std::optional<QUuid> &selectedDocument);

// The line a Views group without Views shows.
inline const QString kNoSavedViewsText
    = QStringLiteral("Save a search as a View to return to it here.");

// One row of the Views group.
struct LibraryViewRow
{
    QUuid id;
    QString name;
    bool pinned = false;
    // "Unpin" or "Pin".
    QString pinItemTitle;
    // The name, what the scope follows, the title of the target it finds now.
    QString toolTip;

    friend bool operator==(const LibraryViewRow &, const LibraryViewRow &) = default;
};

// Every saved View in the registry's order; the document filter does not
// apply to them.
QList<LibraryViewRow> buildLibraryViewRows(const QList<LiveSearchView> &views,
    const TextSearchContext &context, const SessionLibrary &library,
    const QList<RecoveryDocument> &headers, const QList<CheckpointHeader> &checkpoints);

} // namespace vantrel
