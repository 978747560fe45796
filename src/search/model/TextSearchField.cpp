/*
 * One table serves the title shown and both directions of JSON, so rewording a title here also
 * changes the names that JSON uses.
 */
#include "search/model/TextSearchField.h"

namespace vantrel {

namespace {

constexpr JsonEnumName<TextSearchField> titles[] {
    {TextSearchField::content, u"Contents"},
    {TextSearchField::path, u"Names / paths"},
    {TextSearchField::both, u"Contents and paths"},
};

} // namespace

QString title(TextSearchField value)
{
    for (const auto &entry : titles) {
        if (entry.value == value)
            return entry.name.toString();
    }
    // A value without an entry in the table gives a null string.
    return {};
}

JsonValue toJson(TextSearchField value)
{
    return encodeJsonEnum(value, titles);
}

TextSearchField fromJson(const JsonValue &value, JsonTag<TextSearchField>)
{
    return decodeJsonEnum(value, titles);
}

} // namespace vantrel
