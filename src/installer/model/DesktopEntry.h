#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

// The applications-menu entry of an installed copy, a freedesktop desktop
// entry named after the program ("vantrel.desktop"), that starts the copy's
// program with the files it is given and shows its icon.
class DesktopEntry
{
public:
    static QString fileName();
    // The program and the icon inside an installed application folder.
    static QString programOf(const QString &application);
    static QString iconOf(const QString &application);

    // `program` as one argument of an Exec key: in double quotes, with "\"
    // before every ", `, $ and \ in it.
    static QString quotedArgument(const QString &program);
    // `text` as the value of a string key: backslash, newline, tab and
    // carriage return escaped, so no path can start a line of its own.
    static QString escapedValue(const QString &text);
    // The Exec value that starts `program` with the files: the quoted
    // argument as a string value, "%" doubled, then " %F".
    static QString execValue(const QString &program);

    // The whole entry of the installed folder `application`.
    static QByteArray text(const QString &application);
};

} // namespace vantrel
