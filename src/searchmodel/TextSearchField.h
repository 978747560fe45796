#pragma once

#include "platform/JsonCoding.h"

#include <QString>

#include <array>

namespace vantrel {

// What text of a source is searched. Stored and shown by its title.
enum class TextSearchField {
    content, // "Contents"
    path, // "Names / paths"
    both, // "Contents and paths"
};

// Declaration order, which is the order pickers list them in.
inline constexpr std::array<TextSearchField, 3> allTextSearchFields {
    TextSearchField::content,
    TextSearchField::path,
    TextSearchField::both,
};

QString title(TextSearchField value);

JsonValue toJson(TextSearchField value);
TextSearchField fromJson(const JsonValue &value, JsonTag<TextSearchField>);

} // namespace vantrel
