#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

namespace vantrel {

// What folding ignores.
enum class TextFoldOption : quint32 {
    caseInsensitive = 1u << 0, // Unicode case folding, the same in every locale
    diacriticInsensitive = 1u << 1, // canonical decomposition, combining marks removed
};
Q_DECLARE_FLAGS(TextFoldOptions, TextFoldOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TextFoldOptions)

// `text` folded for comparison: case folded (default, not Turkic, folding) when
// asked, then, when asked, decomposed with every combining mark (categories
// Mn, Mc, Me) removed and recomposed (NFC). Without options the text is
// returned unchanged. Lone surrogates pass through unchanged.
QString foldText(QStringView text, TextFoldOptions options);

// Appends foldText(text, options) to `out`; pure ASCII takes a fast path, so
// folding a long text one character at a time stays cheap.
void appendFoldedText(QStringView text, TextFoldOptions options, QString &out);

// Unicode normalization form C (canonical composition), by ICU.
QString normalizedNFC(QStringView text);
bool isNormalizedNFC(QStringView text);

// Unicode normalization form D (canonical decomposition), by ICU.
QString normalizedNFD(QStringView text);

} // namespace vantrel
