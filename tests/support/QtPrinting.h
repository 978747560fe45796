#pragma once

// Readable GoogleTest output for Qt values: failures show the text, not the
// bytes of each QChar.

#include <QByteArray>
#include <QString>

#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << "bytes(\"" << bytes.toHex(' ').toStdString() << "\")";
}
