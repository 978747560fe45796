/*
 * Holds one window's state and turns writes into notifications. Layout edits funnel through
 * modifyPresentation into setPresentation, which stores the value, signals observers, then hands
 * real changes to the callback. The transient flags bypass that path: their setters store and
 * signal, so the callback never hears of them. RecoveryWindowView reads the model back inside
 * these signals, so each value is stored before its signal is emitted.
 */
#include "window/RecoveryWindowModel.h"

#include "platform/TextBoundaries.h"

#include <utility>

namespace vantrel {

namespace {

constexpr qsizetype kLibraryFilterCharacters = 512;

} // namespace

RecoveryWindowModel::RecoveryWindowModel(QUuid id, WindowPresentation presentation,
    PresentationCallback onPresentationChange, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_presentation(std::move(presentation))
    , m_onPresentationChange(std::move(onPresentationChange))
{ }

void RecoveryWindowModel::setPresentation(const WindowPresentation &presentation)
{
    // Compared before the assignment, since afterwards the two would be equal. If an observer
    // writes again during the signal, the callback below receives that newer value.
    const bool changed = !(m_presentation == presentation);
    m_presentation = presentation;
    emit presentationChanged();
    if (changed && m_onPresentationChange)
        m_onPresentationChange(m_presentation);
}

void RecoveryWindowModel::modifyPresentation(
    const std::function<void(WindowPresentation &)> &change)
{
    // Edits a copy: changing the member in place would leave setPresentation no old value to
    // compare, and the callback would not run.
    WindowPresentation next = m_presentation;
    change(next);
    setPresentation(next);
}

QString RecoveryWindowModel::libraryFilter() const
{
    return m_presentation.libraryFilter.value_or(QString());
}

void RecoveryWindowModel::setLibraryFilter(const QString &filter)
{
    const QString kept = filter.left(graphemePrefixLength(filter, kLibraryFilterCharacters));
    modifyPresentation([&](WindowPresentation &p) { p.libraryFilter = kept; });
}

bool RecoveryWindowModel::librarySectionExpanded(const QString &section) const
{
    // Only collapsed sections are stored, so an unset field or unknown section reads as expanded.
    return !m_presentation.collapsedLibrarySections.value_or(QSet<QString>()).contains(section);
}

void RecoveryWindowModel::setLibrarySectionExpanded(const QString &section, bool expanded)
{
    QSet<QString> collapsed = m_presentation.collapsedLibrarySections.value_or(QSet<QString>());
    if (expanded)
        collapsed.remove(section);
    else
        collapsed.insert(section);
    modifyPresentation([&](WindowPresentation &p) { p.collapsedLibrarySections = collapsed; });
}

void RecoveryWindowModel::setLibraryVisible(bool visible)
{
    // An expanded preview keeps the library out of the split, so it ends first. Hiding the library
    // leaves the preview alone.
    if (visible)
        modifyPresentation([](WindowPresentation &p) { p.markdownPreviewExpanded = false; });
    modifyPresentation([visible](WindowPresentation &p) { p.libraryVisible = visible; });
}

void RecoveryWindowModel::selectProject(const std::optional<QUuid> &projectID)
{
    modifyPresentation([&](WindowPresentation &p) { p.projectID = projectID; });
}

bool RecoveryWindowModel::isPreviewExpanded() const
{
    // An expanded flag left over from a hidden preview does not count.
    return m_presentation.markdownPreviewVisible.value_or(false)
        && m_presentation.markdownPreviewExpanded.value_or(false);
}

// Published flags notify on every write, as the presentation does.
void RecoveryWindowModel::setShowSessionSwitcher(bool show)
{
    m_showSessionSwitcher = show;
    emit showSessionSwitcherChanged();
}

void RecoveryWindowModel::setRevealedWorkspaceID(const std::optional<QUuid> &id)
{
    m_revealedWorkspaceID = id;
    emit revealedWorkspaceIDChanged();
}

void RecoveryWindowModel::setShowDocumentLibrary(bool show)
{
    m_showDocumentLibrary = show;
    emit showDocumentLibraryChanged();
}

void RecoveryWindowModel::setShowQuickOpen(bool show)
{
    m_showQuickOpen = show;
    emit showQuickOpenChanged();
}

void RecoveryWindowModel::setShowPublicationWorkflow(bool show)
{
    // Set pendingPublicationAction before clearing this flag, because the window takes it while
    // handling the signal.
    m_showPublicationWorkflow = show;
    emit showPublicationWorkflowChanged();
}

void RecoveryWindowModel::setCheckpointDocument(const std::optional<RecoveryDocument> &document)
{
    m_checkpointDocument = document;
    emit checkpointDocumentChanged();
}

void RecoveryWindowModel::setEditorVisible(bool visible)
{
    m_editorVisible = visible;
    emit editorVisibleChanged();
}

} // namespace vantrel
