#pragma once

#include "installer/model/SetupController.h"
#include "platform/WorkPools.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace vantrel {

class InstallerWindow;

// One run of the installer: its controller and its window, whose folder
// dialog and update alert the controller asks through. The install-vantrel
// executable and the journey tests start the installer through this path.
class InstallerProgram
{
public:
    struct Seams
    {
        SetupController::Seams setup;
        // Opens an address in the user's program for it (the "Get help"
        // e-mail); false when nothing opened it.
        std::function<bool(const QUrl &)> openURL;
    };

    // "Install Vantrel", the name the title bar shows; after the
    // QApplication exists.
    static void describeApplication();
    // The system's: the controller's own, and the desktop's URL handler.
    static Seams systemSeams();

    explicit InstallerProgram(Seams seams);
    ~InstallerProgram();

    // Shows the window.
    void show();

    SetupController &controller() { return *m_controller; }
    InstallerWindow &window() { return *m_window; }

private:
    // The installer's own pools (it runs without the editor's services):
    // gone last, once the copying they run has ended.
    WorkPools m_pools;
    std::unique_ptr<SetupController> m_controller;
    std::unique_ptr<InstallerWindow> m_window;
};

} // namespace vantrel
