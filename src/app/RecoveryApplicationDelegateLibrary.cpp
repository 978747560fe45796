/*
 * Brings documents, organizer sections and project searches on screen by combining registry,
 * window and panel calls. Opening a document runs as a registry command that first settles which
 * window ID to show and then makes the window for it.
 */
#include "app/RecoveryApplicationDelegate.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"

#include <QPointer>

namespace vantrel {

QCoro::Task<void> RecoveryApplicationDelegate::openDocumentInWindow(
    std::optional<QUuid> windowID, QUuid documentID)
{
    const QPointer<RecoveryApplicationDelegate> self(this);
    auto command = runRegistryCommand([self, windowID, documentID]() -> QCoro::Task<void> {
        DocumentRegistry &registry = self->registry();
        std::optional<QUuid> shown;
        if (windowID) {
            // A window whose record is gone has nothing to open into.
            std::optional<RecoveryWindow> record;
            // The record is copied out of the list, so the open below does not depend on the list
            // staying unchanged while it waits.
            for (const RecoveryWindow &window : registry.windows()) {
                if (window.id == *windowID)
                    record = window;
            }
            if (!record)
                co_return;
            auto opening = registry.openDocument(documentID, *record);
            co_await std::move(opening);
            shown = windowID;
        } else {
            // Without a given window the registry supplies the ID to show, and none means no
            // window is made.
            auto opening = registry.openDocument(std::optional<QUuid>(documentID));
            shown = co_await std::move(opening);
        }
        if (self && shown)
            self->makeDocumentWindow(*shown, false, true);
    });
    co_await std::move(command);
}

void RecoveryApplicationDelegate::showOrganizerSection(std::optional<QString> section)
{
    // Set before the organizer is shown; without a section the current one stays.
    if (section)
        organizerNavigation.setSection(*section);
    showOrganizer();
}

void RecoveryApplicationDelegate::searchProject(QUuid projectID)
{
    // The panel is shown before its model is asked for, which may still be null.
    showSearch();
    if (TextSearchController *search = searchPanelModel())
        search->searchProject(projectID);
}

} // namespace vantrel
