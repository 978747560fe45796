#pragma once

#include "platform/TextRange.h"
#include "records/RecoveryEncoding.h"
#include "searchmodel/TextSearchSource.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One match that a find and replace would change.
struct TextReplacementEdit
{
    // The matched range within the change's `before`.
    TextRange range;
    // The matched text, and what replaces it.
    QString before;
    QString after;
    // The line of the search hit.
    qint64 line = 0;
    // Whether the edit is applied; every edit starts switched on.
    bool included = true;

    // The range's location, a colon and its length, in decimal ("50:3").
    QString id() const;

    friend bool operator==(const TextReplacementEdit &, const TextReplacementEdit &) = default;
};

// One searched text that a find and replace would change; identified by its
// source's key.
struct TextReplacementChange
{
    TextSearchSource source;
    // The whole text as verified when the preview was built.
    QString before;
    // For a file, the encoding its bytes were decoded with; for a document,
    // the record's.
    RecoveryEncoding encoding;
    // By ascending location, never overlapping; never empty.
    QList<TextReplacementEdit> edits;

    QString key() const { return source.key(); }
    qsizetype selectedCount() const;
    // `before` with every included edit applied.
    QString output() const;

    friend bool operator==(const TextReplacementChange &, const TextReplacementChange &) = default;
};

// The reviewed plan of a find and replace: a snapshot of the texts it would
// change, in ascending order of source key. Nothing in it changes apart from
// the `included` switches.
struct TextReplacementPreview
{
    QList<TextReplacementChange> changes;

    // Switches the edits of the first change with `sourceKey`: every edit
    // without an `editID`, otherwise those whose id is `editID`. A key
    // without a change does nothing.
    void setIncluded(bool included, const std::optional<QString> &editID, const QString &sourceKey);

    friend bool operator==(const TextReplacementPreview &, const TextReplacementPreview &)
        = default;
};

} // namespace vantrel
