#include "platform/Utf8Length.h"

#include <QString>

#include <gtest/gtest.h>

using namespace vantrel;

// The count agrees with the conversion it stands in for, lone surrogates
// included.
TEST(Utf8LengthTest, AgreesWithTheConversion)
{
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QList<QString> texts {
        QString(),
        QStringLiteral("plain ASCII\n"),
        QStringLiteral("é ß Ω"), // two bytes each
        QStringLiteral("€ 中 \uFFFD"), // three
        QString(high) + low + QStringLiteral("x"), // a pair: four
        QString(high), // lone high at the end
        QString(high) + QStringLiteral("a"), // high followed by no low
        QString(low) + high, // low then high: both lone
        QString(high) + high + low, // a lone high, then a pair
        QStringLiteral("\u07FF\u0800\uD7FF\uE000"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(utf8Length(text), text.toUtf8().size());
    }
}
