#pragma once

#include "platform/TextRange.h"
#include "text/EditorLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace vantrel {

// One coloured span of a highlighted text.
struct EditorSyntaxToken
{
    // The colour class; the values are fixed (0 to 4).
    enum Kind : int {
        comment = 0,
        string = 1,
        keyword = 2,
        number = 3,
        markup = 4,
    };

    TextRange range;
    Kind kind = comment;

    friend bool operator==(const EditorSyntaxToken &, const EditorSyntaxToken &) = default;
};

// A monotonic clock in seconds. By default a run's time limit counts the
// processor time of the thread that highlights, not the wall clock: on a busy
// machine a thread kept waiting for a processor still colours what it would
// colour on a quiet one. Tests pass their own clock to move time on
// deterministically.
using EditorSyntaxClock = std::function<double()>;

// Seconds since boot on the monotonic clock.
double systemUptimeSeconds();

// Bounds of one highlighting run.
inline constexpr qsizetype editorSyntaxMaximumLength = 2097152; // UTF-16 units
inline constexpr qsizetype editorSyntaxMaximumTokens = 150000;
inline constexpr double editorSyntaxTimeLimit = 0.15; // seconds

// The source of the one regular expression that highlights `language`
// (ICU syntax, compiled with no options); empty for Plain Text.
QString editorSyntaxPattern(EditorLanguage language);

// The tokens of a whole text, in text order and never overlapping. Never
// fails: Plain Text, a text over the size limit or a pattern that does not
// compile gives no tokens, and a run that reaches the time or token limit
// (or the engine's own limits) returns what it found up to there, so a
// leading part of the text is coloured and the rest left plain.
QList<EditorSyntaxToken> highlightSyntax(
    QStringView text, EditorLanguage language, const EditorSyntaxClock &clock = {});

} // namespace vantrel
