// vantrel-icon: writes the application's icon, the PNG that the installed
// copy's desktop entry names, for the distribution folder.
//
//   vantrel-icon SIZE FILE.png

#include "installer/InstallerSymbols.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool sized = false;
    const int size = arguments.value(1).toInt(&sized);
    if (arguments.size() != 3 || !sized || size < 16 || size > 1024) {
        std::fputs("usage: vantrel-icon SIZE FILE.png (SIZE from 16 to 1024)\n", stderr);
        return 2;
    }
    if (!vantrel::InstallerSymbols::applicationIcon(size).save(arguments[2], "PNG")) {
        std::fprintf(stderr, "vantrel-icon: could not write %s\n", qPrintable(arguments[2]));
        return 1;
    }
    return 0;
}
