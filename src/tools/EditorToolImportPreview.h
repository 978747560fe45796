#pragma once

#include "toolsmodel/EditorTool.h"

#include <QList>
#include <QUuid>

namespace vantrel {

// A proposed import of tools (from a tools file, a library backup or the
// publication workflow), compared against the catalog as it was when the
// preview was made. The user sets each row's choice in the import review;
// the tool store then merges the rows and saves the result.
struct EditorToolImportPreview
{
    struct Row
    {
        // The incoming tool as it was read.
        EditorTool tool;
        // The existing tools it collides with, in catalog order: the same
        // identity; the same kind and a name equal ignoring case; or, for
        // snippets with a trigger, a trigger that answers in a common language.
        QList<EditorTool> conflicts;
        // Some conflict has exactly the incoming tool's content (every field
        // but the identity).
        bool identical = false;
        EditorToolImportChoice choice = EditorToolImportChoice::add;

        // The choices offered for this row, in the order the review shows
        // them: an identical row skip or copy; a row without conflicts add or
        // skip; one conflict skip, replace or copy; several skip or copy.
        QList<EditorToolImportChoice> allowedChoices() const;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // New for every preview; identifies its review.
    QUuid id;
    QList<EditorTool> existing;
    // One per incoming tool, in incoming order.
    QList<Row> rows;

    EditorToolImportPreview() = default;
    // Builds the rows for `incoming` (already validated as a catalog) against
    // `existing`; every row starts at add when it has no conflicts, else at skip.
    EditorToolImportPreview(const QList<EditorTool> &incoming, const QList<EditorTool> &existing);

    // `existing` with every row's choice carried out, in row order: skipped
    // rows change nothing, a replacing row takes its conflict's identity and
    // place, a copy gets a new identity, a name marked " (imported)" (or
    // " (imported 2)" …) and loses a trigger that clashes, and an added tool
    // is appended as it is. The result must pass the catalog rules. Throws
    // SnippetError (a choice the row does not offer, two rows replacing one
    // tool, a broken catalog rule).
    QList<EditorTool> merged() const;
    // The same, leaving the result's catalog encoding in `encoded` (whose
    // capacity is reused), so that saving it needs no second encoding.
    QList<EditorTool> merged(QByteArray &encoded) const;

    friend bool operator==(const EditorToolImportPreview &, const EditorToolImportPreview &)
        = default;
};

} // namespace vantrel
