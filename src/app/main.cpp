// The vantrel program: one per user and library. A second start hands its
// file arguments to the running program and ends.
#include "app/DisplayConnectionWake.h"
#include "app/VantrelProgram.h"

#include "platform/AllocatorTuning.h"

#include <QApplication>

int main(int argc, char **argv)
{
    using namespace vantrel;
    tuneAllocatorForLargeTexts();
    QApplication application(argc, argv);
    // Goes before the application, which closes the connection it watches.
    const std::unique_ptr<DisplayConnectionWake> wake = DisplayConnectionWake::forApplication();
    VantrelProgram::describeApplication();
    const QStringList files = VantrelProgram::fileArguments(application);
    VantrelProgram program(RecoveryConfiguration::defaultConfiguration());
    if (const std::optional<int> status = program.handOffToRunningProgram(files))
        return *status;
    program.launch(files);
    application.exec();
    return 0;
}
