/*
 * Compares incoming tools with a snapshot of the existing ones and then carries out the choice
 * held by each row. The constructor records the conflicts and a starting choice, and merged()
 * later applies the choices to a copy of the snapshot. Rows are applied in order to one growing
 * result, so a later row sees what earlier rows added or replaced. The final encoding is also the
 * check of the merged list, so a list that fails it is not returned.
 */
#include "tools/EditorToolImportPreview.h"

#include "platform/TextBoundaries.h"
#include "platform/TextFolding.h"
#include "platform/Uuid.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"
#include "toolsmodel/SnippetError.h"

#include <QSet>

namespace vantrel {

namespace {

// Names of one kind collide when they are equal ignoring case.
QString foldedName(const QString &name)
{
    return foldText(name, TextFoldOption::caseInsensitive);
}

bool collides(const EditorTool &incoming, const EditorTool &existing)
{
    return incoming.id == existing.id
        || (incoming.kind == existing.kind
            && foldedName(incoming.name) == foldedName(existing.name))
        || snippetTriggersOverlap(incoming, existing);
}

// Gives a copy of one tool the other's identity, so that the type's own equality decides about
// everything else.
bool sameContent(const EditorTool &a, const EditorTool &b)
{
    EditorTool withSameIdentity = a;
    withSameIdentity.id = b.id;
    return withSameIdentity == b;
}

// The length a copy's name keeps before its " (imported)" mark.
constexpr qsizetype copiedNameLength = 75;

// The name of a copy: the first 75 characters of `name` marked as imported,
// with the first number that no tool in `result` has ignoring case.
QString copyName(const QString &name, const QList<EditorTool> &result)
{
    // The limit counts characters while left() counts UTF-16 units, so the helper converts one to
    // the other.
    const QString stem = name.left(graphemePrefixLength(name, copiedNameLength));
    QSet<QString> taken;
    for (const EditorTool &tool : result)
        taken.insert(foldedName(tool.name));
    QString candidate = stem + QStringLiteral(" (imported)");
    // The unnumbered mark counts as the first, so numbers start at 2: with "Fix (imported)" and
    // "fix (imported 2)" taken, a copy of "Fix" becomes "Fix (imported 3)".
    for (int number = 2; taken.contains(foldedName(candidate)); ++number)
        candidate = stem + QStringLiteral(" (imported %1)").arg(number);
    return candidate;
}

} // namespace

QList<EditorToolImportChoice> EditorToolImportPreview::Row::allowedChoices() const
{
    using Choice = EditorToolImportChoice;
    // Must come before the counts: an identical row has at least one conflict and could otherwise
    // be offered replace.
    if (identical)
        return {Choice::skip, Choice::copy};
    if (conflicts.isEmpty())
        return {Choice::add, Choice::skip};
    // Replace needs exactly one conflict, because merged() puts the incoming tool in the place of
    // the first one and would leave others standing.
    if (conflicts.size() == 1)
        return {Choice::skip, Choice::replace, Choice::copy};
    return {Choice::skip, Choice::copy};
}

EditorToolImportPreview::EditorToolImportPreview(
    const QList<EditorTool> &incoming, const QList<EditorTool> &existingTools)
    : id(newUuid())
    , existing(existingTools)
{
    rows.reserve(incoming.size());
    for (const EditorTool &tool : incoming) {
        Row row {tool, {}, false, EditorToolImportChoice::add};
        // Only existing tools are compared; a clash between two incoming tools is not recorded as
        // a conflict.
        for (const EditorTool &candidate : existing) {
            if (!collides(tool, candidate))
                continue;
            row.conflicts.append(candidate);
            row.identical = row.identical || sameContent(tool, candidate);
        }
        if (!row.conflicts.isEmpty())
            row.choice = EditorToolImportChoice::skip;
        rows.append(std::move(row));
    }
}

QList<EditorTool> EditorToolImportPreview::merged() const
{
    // The buffer is thrown away, but the encoding cannot be skipped since it does the validation.
    QByteArray encoded;
    return merged(encoded);
}

QList<EditorTool> EditorToolImportPreview::merged(QByteArray &encoded) const
{
    QList<EditorTool> result = existing;
    QSet<QUuid> replaced;
    for (const Row &row : rows) {
        // The choice is a public field, so it is checked again here. Past this point replace
        // implies exactly one conflict, which constFirst() below relies on.
        if (!row.allowedChoices().contains(row.choice))
            throw SnippetError::invalid(QStringLiteral("Choose a supported import action."));
        switch (row.choice) {
        case EditorToolImportChoice::skip:
            break;
        case EditorToolImportChoice::replace: {
            const QUuid target = row.conflicts.constFirst().id;
            const auto place = std::find_if(result.begin(), result.end(),
                [&](const EditorTool &tool) { return tool.id == target; });
            // Two rows can share one single conflict, say one by identity and one by name. Without
            // this test the second would silently overwrite the first.
            if (replaced.contains(target) || place == result.end())
                throw SnippetError::invalid(QStringLiteral(
                    "Several imports replace the same tool. Keep a copy or skip one of them."));
            replaced.insert(target);
            EditorTool tool = row.tool;
            tool.id = target;
            *place = std::move(tool);
            break;
        }
        case EditorToolImportChoice::copy: {
            EditorTool copy = row.tool;
            copy.id = newUuid();
            // Name and trigger are compared with `result`, not `existing`, so two copies of the
            // same name in one merge get different marks.
            copy.name = copyName(row.tool.name, result);
            if (std::any_of(result.cbegin(), result.cend(),
                    [&](const EditorTool &tool) { return snippetTriggersOverlap(copy, tool); }))
                copy.trigger.clear();
            result.append(std::move(copy));
            break;
        }
        case EditorToolImportChoice::add:
            result.append(row.tool);
            break;
        }
    }
    // Every catalog rule and the size limit.
    EditorToolCatalog::encode(EditorToolCatalog::currentVersion, result, encoded);
    return result;
}

} // namespace vantrel
