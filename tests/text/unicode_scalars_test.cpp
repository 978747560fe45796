/*
 * Checks detection and replacement of unpaired UTF-16 surrogates against one table, so the two
 * functions must agree on each text.
 */
#include "text/UnicodeScalars.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(UnicodeScalars, UnpairedSurrogatesAreFoundAndReplaced)
{
    // The two halves of U+1F600: high then low is a valid pair, while low then high leaves both
    // unpaired.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QChar fffd(QChar::ReplacementCharacter);
    struct Case
    {
        const char *name;
        QString text;
        QString replaced;
    };
    const QList<Case> cases {
        {"empty", QString(), QString()},
        {"plain", QStringLiteral("plain text"), QStringLiteral("plain text")},
        {"a pair", QString("a") + high + low, QString("a") + high + low},
        {"a high one at the end", QString("a") + high, QString("a") + fffd},
        {"a low one first", QString(low) + "a", QString(fffd) + "a"},
        {"two highs then a low", QString(high) + high + low, QString(fffd) + high + low},
        {"reversed pair", QString(low) + high, QString(fffd) + fffd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A text holds an unpaired surrogate exactly when replacing alters it, so the expected
        // flag comes from comparing the two columns.
        EXPECT_EQ(hasUnpairedSurrogate(c.text), c.text != c.replaced);
        EXPECT_EQ(replacingUnpairedSurrogates(c.text), c.replaced);
        EXPECT_FALSE(hasUnpairedSurrogate(c.replaced));
    }
}

} // namespace
} // namespace vantrel
