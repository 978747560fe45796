#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace vantrel {

// The canonical text form of an identifier: 36 characters, upper-case hex,
// no braces ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
QString uuidString(const QUuid &id);

// Reads the canonical form in either case. Anything else (braces, missing or
// misplaced hyphens, non-hex digits, surrounding space) is rejected.
std::optional<QUuid> parseUuid(QStringView text);

// A new random (version 4) identifier.
QUuid newUuid();

} // namespace vantrel
