#pragma once

#include "store/RecoveryConfiguration.h"

#include <QStringList>

#include <memory>
#include <optional>

class QApplication;

namespace vantrel {

class RecoveryApplicationDelegate;
class SingleInstance;
class UnixSignalWatcher;
class VantrelServices;

// One start of the program on one library: the hand-over to a program that
// already runs on it, the listener for later starts, the application
// delegate and the hooks that end it. The vantrel executable and the journey
// tests start the program through this one path.
class VantrelProgram
{
public:
    // Names the application and has its tool tips wrap at a readable width;
    // after the QApplication exists.
    static void describeApplication();
    // The absolute paths of the files named on the command line; --help and
    // --version print and end the process here.
    static QStringList fileArguments(const QApplication &application);

    explicit VantrelProgram(RecoveryConfiguration configuration);
    ~VantrelProgram();

    // Hands the files to the program already running on this library. The
    // exit status of this start when it ends here: 0 once the running
    // program took them, 1 when it runs but never answered (this start does
    // not take its library over). Nothing when no program runs on it.
    std::optional<int> handOffToRunningProgram(const QStringList &files);
    // Listens for later starts, opens the library and its windows, then the
    // files.
    void launch(const QStringList &files);

    RecoveryApplicationDelegate &delegate() { return *m_delegate; }
    VantrelServices &services() { return *m_services; }
    const RecoveryConfiguration &configuration() const { return m_configuration; }

private:
    // Made first and gone last: everything below hands work to its pools.
    std::unique_ptr<VantrelServices> m_services;
    RecoveryConfiguration m_configuration;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<RecoveryApplicationDelegate> m_delegate;
    std::unique_ptr<UnixSignalWatcher> m_termination;
};

} // namespace vantrel
