/*
 * Assembles one installer run from a set of replaceable functions: work pools, the controller that
 * does the work, and the window that shows it. Construction goes in that order because the
 * controller needs a pool and the window needs the controller.
 */
#include "installer/InstallerProgram.h"

#include "installer/InstallerWindow.h"
#include "installer/SetupDialogs.h"

#include <QApplication>
#include <QDesktopServices>

namespace vantrel {

void InstallerProgram::describeApplication()
{
    QApplication::setApplicationName(QStringLiteral("Install Vantrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Install Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION_STRING));
}

InstallerProgram::Seams InstallerProgram::systemSeams()
{
    return {
        .setup = SetupController::systemSeams(),
        .openURL = [](const QUrl &address) { return QDesktopServices::openUrl(address); },
    };
}

InstallerProgram::InstallerProgram(Seams seams)
{
    // The dialogs open over the window, which exists by the time they show.
    SetupDialogs::fill(seams.setup, [this]() -> QWidget * { return m_window.get(); });
    // The dialog functions must be filled in before this move hands the seams over. Their parent
    // lookup reads `m_window` only when called, so it may still be null here.
    m_controller
        = std::make_unique<SetupController>(std::move(seams.setup), m_pools.userInitiated());
    m_window = std::make_unique<InstallerWindow>(*m_controller, std::move(seams.openURL));
}

InstallerProgram::~InstallerProgram()
{
    // The window observes the controller: it goes first.
    m_window.reset();
    m_controller.reset();
}

void InstallerProgram::show()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace vantrel
