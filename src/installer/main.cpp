// install-vantrel: puts the Vantrel it carries (payload/vantrel beside this
// program) into a folder the user chooses, or updates the copy there, and
// opens it. It takes no arguments of its own.
#include "installer/InstallerProgram.h"

#include <QApplication>

int main(int argc, char **argv)
{
    using namespace vantrel;
    QApplication application(argc, argv);
    InstallerProgram::describeApplication();
    InstallerProgram program(InstallerProgram::systemSeams());
    program.show();
    return application.exec();
}
