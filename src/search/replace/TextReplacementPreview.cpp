/*
 * Keeps the included switches of a preview and builds the text they select. Ranges index `before`,
 * not the growing result, so switching one edit leaves the others valid; callers check order and
 * bounds before output().
 */
#include "search/replace/TextReplacementPreview.h"

namespace vantrel {

QString TextReplacementEdit::id() const
{
    return QString::number(range.location) + QLatin1Char(':') + QString::number(range.length);
}

qsizetype TextReplacementChange::selectedCount() const
{
    return std::count_if(edits.cbegin(), edits.cend(),
        [](const TextReplacementEdit &edit) { return edit.included; });
}

QString TextReplacementChange::output() const
{
    // The edits are sorted and apart, so one pass in text order gives what
    // applying them from the last to the first gives, in linear time.
    qsizetype length = before.size();
    // Exact final size: 10 units with a 3-unit match replaced by 5 gives 12.
    for (const TextReplacementEdit &edit : edits) {
        if (edit.included)
            length += edit.after.size() - edit.range.length;
    }
    QString result;
    result.reserve(length);
    qsizetype copied = 0;
    const QStringView text(before);
    for (const TextReplacementEdit &edit : edits) {
        if (!edit.included)
            continue;
        // With `copied` at 4 and an edit at 6:3, this takes units 4 and 5, and `copied` becomes 9.
        result.append(text.sliced(copied, edit.range.location - copied));
        result.append(edit.after);
        copied = edit.range.end();
    }
    // Includes the matched text of any later excluded edits; with none included, it is all of
    // `before`.
    result.append(text.sliced(copied));
    return result;
}

void TextReplacementPreview::setIncluded(
    bool included, const std::optional<QString> &editID, const QString &sourceKey)
{
    for (TextReplacementChange &change : changes) {
        if (change.key() != sourceKey)
            continue;
        for (TextReplacementEdit &edit : change.edits) {
            if (!editID || edit.id() == *editID)
                edit.included = included;
        }
        return;
    }
}

} // namespace vantrel
