/*
 * Maps match modes to titles and JSON through one shared table, so display and storage use the
 * same names.
 */
#include "searchmodel/TextMatchMode.h"

namespace vantrel {

namespace {

// These strings are also the stored form, so rewording one affects rules already saved with the
// old text.
constexpr JsonEnumName<TextMatchMode> matchModeTitles[] {
    {TextMatchMode::literal, u"Literal"},
    {TextMatchMode::regex, u"Regex"},
    {TextMatchMode::normalized, u"Normalized"},
    {TextMatchMode::typo, u"Typo tolerant"},
};

} // namespace

QString title(TextMatchMode value)
{
    for (const auto &entry : matchModeTitles) {
        if (entry.value == value)
            return entry.name.toString();
    }
    return {};
}

JsonValue toJson(TextMatchMode value)
{
    return encodeJsonEnum(value, matchModeTitles);
}

TextMatchMode fromJson(const JsonValue &value, JsonTag<TextMatchMode>)
{
    return decodeJsonEnum(value, matchModeTitles);
}

} // namespace vantrel
