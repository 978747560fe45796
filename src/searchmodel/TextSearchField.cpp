/*
 * One table of titles serves display, writing and reading, so rewording a title also changes the
 * stored form.
 */
#include "searchmodel/TextSearchField.h"

namespace vantrel {

namespace {

constexpr JsonEnumName<TextSearchField> searchFieldTitles[] {
    {TextSearchField::content, u"Contents"},
    {TextSearchField::path, u"Names / paths"},
    {TextSearchField::both, u"Contents and paths"},
};

} // namespace

QString title(TextSearchField value)
{
    for (const auto &entry : searchFieldTitles) {
        if (entry.value == value)
            return entry.name.toString();
    }
    // Reached only when a value has no table entry: the caller gets a null string, not an error.
    return {};
}

JsonValue toJson(TextSearchField value)
{
    return encodeJsonEnum(value, searchFieldTitles);
}

TextSearchField fromJson(const JsonValue &value, JsonTag<TextSearchField>)
{
    return decodeJsonEnum(value, searchFieldTitles);
}

} // namespace vantrel
