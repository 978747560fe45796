#pragma once

#include <QList>
#include <QStringView>

#include <optional>

namespace vantrel {

// The pieces of `text` between characters that are white space in the Unicode
// sense (line breaks included), in order, as views into `text`. With
// `omittingEmpty`, runs of white space and white space at either end make no
// pieces. After `maxSplits` splits the rest of the text is the last piece.
QList<QStringView> splitOnWhitespace(
    QStringView text, std::optional<qsizetype> maxSplits = std::nullopt, bool omittingEmpty = true);

} // namespace vantrel
