#include "starters/model/PublicationWorkflowSheetModel.h"

#include "library/model/PublicationWorkspaceName.h"
#include "records/RecoveryError.h"
#include "registry/DocumentRegistry.h"
#include "searchmodel/EditorialTodosRule.h"

#include <QPointer>

#include <algorithm>

namespace vantrel {

PublicationWorkflowSheetModel::PublicationWorkflowSheetModel(
    DocumentRegistry &registry, QUuid windowID, Reveal reveal, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_windowID(windowID)
    , m_reveal(std::move(reveal))
{
    const auto again = [this] { emit changed(); };
    connect(&registry, &DocumentRegistry::libraryChanged, this, again);
    connect(&registry, &DocumentRegistry::windowsChanged, this, again);
    connect(&registry, &DocumentRegistry::searchContextChanged, this, again);
}

QList<PublicationWorkflowSheetModel::Choice> PublicationWorkflowSheetModel::workspaces() const
{
    QList<Choice> choices;
    for (const VantrelWorkspace &workspace : m_registry.library().workspaces)
        choices.append(Choice {workspace.id, workspace.name});
    return choices;
}

void PublicationWorkflowSheetModel::setWorkspaceID(const std::optional<QUuid> &workspaceID)
{
    if (workspaceID == m_workspaceID)
        return;
    m_workspaceID = workspaceID;
    emit changed();
}

void PublicationWorkflowSheetModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void PublicationWorkflowSheetModel::setTerm(const QString &term)
{
    if (term == m_term)
        return;
    m_term = term;
    emit changed();
}

void PublicationWorkflowSheetModel::setReplacement(const QString &replacement)
{
    if (replacement == m_replacement)
        return;
    m_replacement = replacement;
    emit changed();
}

void PublicationWorkflowSheetModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

const VantrelWorkspace *PublicationWorkflowSheetModel::selectedWorkspace() const
{
    return m_workspaceID ? m_registry.library().workspace(*m_workspaceID) : nullptr;
}

bool PublicationWorkflowSheetModel::linked() const
{
    const VantrelWorkspace *workspace = selectedWorkspace();
    return workspace && workspace->windowIDs.contains(m_windowID);
}

QString PublicationWorkflowSheetModel::gatherTitle() const
{
    return m_workspaceID ? QStringLiteral("Link This Window")
                         : QStringLiteral("Create Publication Workspace");
}

QString PublicationWorkflowSheetModel::linkedNote() const
{
    if (!linked())
        return {};
    return selectedWorkspace()->name + QStringLiteral(" \u00B7 This window is linked");
}

bool PublicationWorkflowSheetModel::canReviewTerminology() const
{
    return linked() && !m_term.trimmed().isEmpty();
}

std::optional<TextSearchRule> PublicationWorkflowSheetModel::terminologyRule() const
{
    if (!m_workspaceID)
        return std::nullopt;
    TextSearchRule rule = editorialTodosRule(*m_workspaceID);
    rule.query = m_term;
    return rule;
}

void PublicationWorkflowSheetModel::chooseInitialWorkspace()
{
    const QList<VantrelWorkspace> &all = m_registry.library().workspaces;
    const auto linksWindow = [&](const VantrelWorkspace &workspace) {
        return workspace.windowIDs.contains(m_windowID);
    };
    std::optional<QUuid> choice;
    if (const std::optional<QUuid> &context = m_registry.searchContext().workspaceID) {
        const VantrelWorkspace *active = m_registry.library().workspace(*context);
        if (active && linksWindow(*active))
            choice = active->id;
    }
    if (!choice) {
        const auto first = std::find_if(all.cbegin(), all.cend(), linksWindow);
        if (first != all.cend())
            choice = first->id;
    }
    // Replaces whatever was chosen, with none too; the name typed stays.
    m_workspaceID = choice;
    emit changed();
}

QCoro::Task<void> PublicationWorkflowSheetModel::gatherPublication()
{
    if (m_busy)
        co_return;
    m_error.reset();
    setBusy(true);
    QPointer<PublicationWorkflowSheetModel> self(this);
    std::optional<QUuid> gathered;
    std::optional<QString> failure;
    try {
        auto gathering = gatherInLibrary();
        gathered = co_await std::move(gathering);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failure;
        setBusy(false);
        co_return;
    }
    m_workspaceID = gathered;
    if (m_reveal)
        m_reveal(*gathered);
    setBusy(false);
}

QCoro::Task<QUuid> PublicationWorkflowSheetModel::gatherInLibrary()
{
    if (!m_workspaceID) {
        QString name = m_name.trimmed();
        if (name.isEmpty())
            name = publicationWorkspaceName(m_registry.library().workspaces);
        auto creating = m_registry.createWorkspace(name, std::nullopt, m_windowID);
        co_return co_await std::move(creating);
    }
    const QUuid workspaceID = *m_workspaceID;
    const QList<RecoveryWindow> &windows = m_registry.windows();
    const bool windowThere = std::any_of(windows.cbegin(), windows.cend(),
        [&](const RecoveryWindow &window) { return window.id == m_windowID; });
    if (!windowThere || !m_registry.library().workspace(workspaceID))
        throw RecoveryError::missingContent();
    auto linking = m_registry.setWindowLinked(m_windowID, workspaceID, true);
    co_await std::move(linking);
    co_return workspaceID;
}

} // namespace vantrel
