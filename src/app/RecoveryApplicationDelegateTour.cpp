// The organization tour: its one window, opened from the Help menu, the
// getting-started invitation and (at its investigation page) the organizer
// and the library sidebar, and the return to where it was opened from.
#include "app/RecoveryApplicationDelegate.h"

#include "organizer/OrganizationTourController.h"
#include "window/GuardedRegistryCommand.h"

#include <QApplication>

namespace vantrel {

void RecoveryApplicationDelegate::showOrganizationTour()
{
    if (!m_organizationTour) {
        // The callback holds the delegate weakly: the window may close while
        // the delegate goes.
        m_organizationTour = std::make_unique<OrganizationTourController>(
            [self = QPointer<RecoveryApplicationDelegate>(this)] {
                if (self)
                    self->organizationTourClosed();
            });
    }
    QWidget *window = m_organizationTour->window();
    QWidget *origin = QApplication::activeWindow();
    // Taking the tour once withdraws the invitation for good. A second
    // showing while the first withdrawal runs finds the registry busy and
    // leaves it alone; a failure shows the action alert and the tour stays.
    // The withdrawal starts before the tour comes forward: marking the
    // registry busy moves the keys within the key window, which asks for
    // that window to be active again, and asked after the tour that request
    // would take the keys from it.
    if (m_registry->offersOrganizationTour()) {
        DocumentRegistry *registry = m_registry.get();
        startGuardedRegistryCommand(
            *registry, *this, window, [registry] { return registry->dismissOrganizationTour(); });
    }
    // An open tour keeps its page and its practice texts.
    if (window) {
        rememberAuxiliaryOrigin(window, origin);
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

void RecoveryApplicationDelegate::showInvestigationGuide()
{
    showOrganizationTour();
    if (!m_organizationTour)
        return;
    OrganizationTourModel &model = m_organizationTour->model();
    model.setStep(OrganizationTourModel::Step::investigation);
    model.setEntryStep(OrganizationTourModel::Step::investigation);
}

void RecoveryApplicationDelegate::organizationTourClosed()
{
    if (!m_organizationTour)
        return;
    QWidget *window = m_organizationTour->window();
    if (window)
        returnFromAuxiliaryWindow(window, QApplication::activeWindow() == window);
    // This runs inside the window's close, and the window deletes itself
    // once closed: its pages read the controller's model until then, so the
    // controller goes once the window is gone rather than at once. The
    // delegate holds none from here on, and the next showing builds a fresh
    // tour.
    OrganizationTourController *controller = m_organizationTour.release();
    if (window)
        connect(window, &QObject::destroyed, controller, [controller] { delete controller; });
    else
        controller->deleteLater();
}

} // namespace vantrel
