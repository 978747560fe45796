#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// Library records compare their texts by Unicode canonical equivalence: a name
// typed with a precomposed "é" equals the same name stored decomposed.
bool canonicallyEqual(const QString &a, const QString &b);
bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b);

} // namespace vantrel
