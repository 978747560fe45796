#pragma once

#include "platform/JsonCoding.h"

#include <QString>

#include <array>

namespace vantrel {

// How a query is compared with text; also the quality of a hit. Stored and
// shown by its title.
enum class TextMatchMode {
    literal, // "Literal"
    regex, // "Regex"
    normalized, // "Normalized"
    typo, // "Typo tolerant"
};

// Declaration order, which is the order pickers list them in.
inline constexpr std::array<TextMatchMode, 4> allTextMatchModes {
    TextMatchMode::literal,
    TextMatchMode::regex,
    TextMatchMode::normalized,
    TextMatchMode::typo,
};

QString title(TextMatchMode value);

JsonValue toJson(TextMatchMode value);
TextMatchMode fromJson(const JsonValue &value, JsonTag<TextMatchMode>);

} // namespace vantrel
