// The publication workflow's follow-up actions, performed once its sheet has
// closed.
#include "app/RecoveryApplicationDelegate.h"

#include "app/VantrelServices.h"
#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchController.h"
#include "starters/PublicationWorkflowSheet.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/ArticleSnippets.h"
#include "window/RecoveryWindowModel.h"

#include <type_traits>

namespace vantrel {

// Does not build the sheet itself: it makes sure a window is there and sets a flag on that
// window's model. The target is chosen inside the command, so a document opened for it belongs to
// the same command.
QCoro::Task<void> RecoveryApplicationDelegate::openPublicationWorkflow()
{
    auto command = runRegistryCommand([this]() -> QCoro::Task<void> {
        auto targeting = publicationTargetWindow();
        const QUuid windowID = co_await std::move(targeting);
        makeDocumentWindow(windowID, false, true);
        // Looked up after makeDocumentWindow, since a newly opened window has no model before.
        // Without a model no sheet is asked for.
        if (const std::shared_ptr<RecoveryWindowModel> model = m_models.value(windowID))
            model->setShowPublicationWorkflow(true);
    });
    co_await std::move(command);
}

// The current window if there is one, otherwise that of a newly opened document.
QCoro::Task<QUuid> RecoveryApplicationDelegate::publicationTargetWindow()
{
    if (const std::optional<QUuid> current = currentWindowRecord())
        co_return *current;
    auto opening = m_registry->openDocument(std::nullopt, std::nullopt, std::nullopt);
    co_return co_await std::move(opening);
}

QDialog *RecoveryApplicationDelegate::makePublicationWorkflowSheet(
    DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent)
{
    return new PublicationWorkflowSheet(registry, model, parent);
}

void RecoveryApplicationDelegate::performPublicationAction(const PublicationWorkflowAction &action)
{
    // decay_t strips the const reference from the payload's type; without it none of the
    // comparisons below would match and every action would end in the last branch.
    std::visit(
        [this](const auto &payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, PublicationWorkflowAction::Todos>) {
                openEditorialTodos(payload.workspaceID);
            } else if constexpr (std::is_same_v<Case, PublicationWorkflowAction::Terminology>) {
                reviewTerminology(payload.rule, payload.replacement);
            } else if constexpr (std::is_same_v<Case, PublicationWorkflowAction::Members>) {
                showWorkspaceMembers(payload.workspaceID);
            } else {
                // Takes whatever alternative is left. A new kind of action without its own branch
                // would compile and land here unnoticed.
                reviewArticleSnippets();
            }
        },
        action.value);
}

// Finds the view, attaches it to a window and makes that window, all within one registry command,
// as each step needs the id from the one before.
QCoro::Task<void> RecoveryApplicationDelegate::openEditorialTodos(QUuid workspaceID)
{
    auto command = runRegistryCommand([this, workspaceID]() -> QCoro::Task<void> {
        auto finding = m_registry->openEditorialTodosView(workspaceID);
        const QUuid viewID = co_await std::move(finding);
        auto attaching = attachSearchView(*m_registry, viewID);
        const QUuid windowID = co_await std::move(attaching);
        makeDocumentWindow(windowID, false, true);
    });
    co_await std::move(command);
}

void RecoveryApplicationDelegate::reviewTerminology(
    const TextSearchRule &rule, const QString &replacement)
{
    showSearch();
    // showSearch does not promise a panel model, so it is tested before the search is filled in.
    if (!m_searchPanelModel)
        return;
    // A fresh unsaved search, even where the window showed a saved View; the
    // replace bar opens with the text, and no earlier plan stays reviewable.
    m_searchPanelModel->startSearch(rule);
    m_searchPanelModel->setReplacement(replacement);
    m_searchPanelModel->setReplacementPreview(std::nullopt);
    m_searchPanelModel->setShowsReplacement(true);
}

void RecoveryApplicationDelegate::reviewArticleSnippets()
{
    // The settings window opens only with a library; the import is prepared
    // either way and waits in the tool store for its review.
    showSettings();
    settingsNavigation.setSection(QStringLiteral("Snippets & Commands"));
    try {
        // This is no guarded registry command, unlike the import of a backup, so a refused preview
        // has to be caught here and shown on the settings window.
        m_services.editorTools().previewImport(articleSnippets());
    } catch (const std::exception &error) {
        presentActionError(DocumentRegistry::describe(error), m_settingsWindow);
    }
}

} // namespace vantrel
