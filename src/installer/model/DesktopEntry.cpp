/*
 * Composes the desktop entry from the path of the installed folder, by string work alone. The Exec
 * line passes through two layers, quoting as an argument and then escaping as a string value, and
 * their order matters.
 */
#include "installer/model/DesktopEntry.h"

namespace vantrel {

QString DesktopEntry::fileName()
{
    return QStringLiteral("vantrel.desktop");
}

QString DesktopEntry::programOf(const QString &application)
{
    return application + QStringLiteral("/bin/vantrel");
}

QString DesktopEntry::iconOf(const QString &application)
{
    return application + QStringLiteral("/share/icons/hicolor/256x256/apps/vantrel.png");
}

QString DesktopEntry::quotedArgument(const QString &program)
{
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += u'"';
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString DesktopEntry::escapedValue(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Quoting adds backslashes that the escaping then doubles: /a$b becomes "/a\$b" and then "/a\\$b".
// The field code is appended last, since doubling would turn it into a literal %%F.
QString DesktopEntry::execValue(const QString &program)
{
    return escapedValue(quotedArgument(program)).replace(u'%', QStringLiteral("%%"))
        + QStringLiteral(" %F");
}

// Both values go into one arg() call, which substitutes in a single pass; with chained calls, a
// "%2" inside the icon path would be replaced too.
QByteArray DesktopEntry::text(const QString &application)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantrel\n"
                          "Icon=%1\n"
                          "Exec=%2\n")
        .arg(escapedValue(iconOf(application)), execValue(programOf(application)))
        .toUtf8();
}

} // namespace vantrel
