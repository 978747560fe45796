#pragma once

#include "organizer/SessionOrganizer.h"
#include "organizer/model/OrganizerNavigation.h"

#include "registry/RegistryTestSupport.h"

#include "organizer/FakeOrganizerApplication.h"

#include "support/EventLoopWait.h"
#include "support/ManualCalls.h"

#include <QScrollArea>

#include <memory>

namespace vantrel::test {

// The organizer's view (or the settings window's) over a library opened for
// the test, at `section`, on a clock the test moves; shown at once unless
// the test stages something first and calls show().
struct OrganizerAtSection
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    FakeOrganizerApplication application {registry};
    OrganizerNavigation navigation;
    ManualCalls calls;
    std::unique_ptr<SessionOrganizer> view;
    bool settings;

    OrganizerAtSection(const QString &section, bool settingsWindow, bool showNow = true)
        : navigation(section)
        , settings(settingsWindow)
    {
        if (showNow)
            show();
    }

    // A command still running ends before the fake runner it uses goes.
    ~OrganizerAtSection()
    {
        waitUntil([this] { return !registry.transitioning(); });
    }

    void show()
    {
        view = std::make_unique<SessionOrganizer>(
            registry, application, navigation, settings, nullptr, calls);
        view->resize(850, 590);
        view->show();
    }

    // The section's view in the detail now.
    template <typename Section> Section *shown() const
    {
        return view->detail()->widget()->findChild<Section *>();
    }
};

} // namespace vantrel::test
