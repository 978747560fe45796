#pragma once

#include "records/RecoveryDocument.h"
#include "searchmodel/SearchTextOrder.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// Where a searched text comes from. Not stored.
enum class TextSearchSourceKind {
    document, // the current text of a stored document
    historical, // one stored revision
    file, // a file of a project folder
};

// The stable key of a source: "document:" and the record's id, "revision:"
// and the revision id (ids upper-case), or "file:" and the path exactly as
// given (a path may itself hold colons). A missing part leaves the bare prefix.
QString textSearchSourceKey(TextSearchSourceKind kind, const std::optional<QUuid> &recordID,
    const std::optional<QUuid> &revisionID, const std::optional<QString> &path);

// The name shown for a source, and the text that path matching searches: the
// path when present; else "Untitled" without a record; else the record's
// externalPath, else its originPath, else its title. An empty string counts as
// present.
QString textSearchSourceDisplayTitle(const std::optional<QString> &path, bool hasRecord,
    const std::optional<QString> &externalPath, const std::optional<QString> &originPath,
    const QString &title);

// One text that a run searches.
struct TextSearchSource
{
    using Kind = TextSearchSourceKind;

    Kind kind = Kind::document;
    // The stored document the text belongs to.
    std::optional<RecoveryDocument> record;
    // The file path of a project file.
    std::optional<QString> path;
    // The revision searched, for `historical`.
    std::optional<QUuid> revisionID;
    // The content fingerprint the engine gives the searched text.
    QString fingerprint;
    // The generation of the searched text, where the engine has one.
    std::optional<qint64> generation;

    // Selects, groups and remembers results; orders equal titles.
    QString key() const
    {
        return textSearchSourceKey(
            kind, record ? std::optional<QUuid>(record->id) : std::nullopt, revisionID, path);
    }

    QString displayTitle() const
    {
        if (!record)
            return textSearchSourceDisplayTitle(path, false, std::nullopt, std::nullopt, {});
        return textSearchSourceDisplayTitle(
            path, true, record->externalPath, record->originPath, record->title);
    }

    // The order of sources: by display title, then by key, both in search
    // text order. Sources with equal titles and keys are unordered, so callers
    // sort stably.
    static bool orderedBefore(const TextSearchSource &a, const TextSearchSource &b)
    {
        if (const int byTitle = compareSearchText(a.displayTitle(), b.displayTitle()))
            return byTitle < 0;
        return compareSearchText(a.key(), b.key()) < 0;
    }

    // Field by field; the record compares as a whole document record.
    friend bool operator==(const TextSearchSource &, const TextSearchSource &) = default;
};

} // namespace vantrel
