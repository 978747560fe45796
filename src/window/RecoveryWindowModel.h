#pragma once

#include "records/RecoveryDocument.h"
#include "records/WindowPresentation.h"
#include "searchmodel/TextSearchRule.h"
#include "window/PublicationWorkflowAction.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vantrel {

// The per-window state of a document window: the saved layout
// (`presentation`, reported through the callback once per real change) and
// transient flags that are never saved. Main thread only.
class RecoveryWindowModel : public QObject
{
    Q_OBJECT

public:
    using PresentationCallback = std::function<void(const WindowPresentation &)>;

    RecoveryWindowModel(QUuid id, WindowPresentation presentation,
        PresentationCallback onPresentationChange, QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }

    const WindowPresentation &presentation() const { return m_presentation; }
    // Every write notifies observers; the callback runs only when the value
    // differs from the previous one.
    void setPresentation(const WindowPresentation &presentation);
    // One write of `presentation` with one field edited in place.
    void modifyPresentation(const std::function<void(WindowPresentation &)> &change);

    QString libraryFilter() const;
    // Keeps the first 512 user-perceived characters.
    void setLibraryFilter(const QString &filter);
    bool librarySectionExpanded(const QString &section) const;
    void setLibrarySectionExpanded(const QString &section, bool expanded);

    // Showing the library first ends an expanded preview (two writes).
    void setLibraryVisible(bool visible);
    void selectProject(const std::optional<QUuid> &projectID);
    bool isPreviewExpanded() const;

    bool showSessionSwitcher() const { return m_showSessionSwitcher; }
    void setShowSessionSwitcher(bool show);
    const std::optional<QUuid> &revealedWorkspaceID() const { return m_revealedWorkspaceID; }
    void setRevealedWorkspaceID(const std::optional<QUuid> &id);
    bool showDocumentLibrary() const { return m_showDocumentLibrary; }
    void setShowDocumentLibrary(bool show);
    bool showQuickOpen() const { return m_showQuickOpen; }
    void setShowQuickOpen(bool show);
    bool showPublicationWorkflow() const { return m_showPublicationWorkflow; }
    void setShowPublicationWorkflow(bool show);
    const std::optional<RecoveryDocument> &checkpointDocument() const
    {
        return m_checkpointDocument;
    }
    void setCheckpointDocument(const std::optional<RecoveryDocument> &document);
    bool editorVisible() const { return m_editorVisible; }
    void setEditorVisible(bool visible);

    // Hand-over values: plain fields, writing them notifies nobody.
    std::optional<QString> quickOpenScope;
    std::optional<TextSearchRule> pendingContentSearch;
    // Set by the publication sheet as it closes; taken by the window once
    // the sheet is gone.
    std::optional<PublicationWorkflowAction> pendingPublicationAction;

signals:
    void presentationChanged();
    void showSessionSwitcherChanged();
    void revealedWorkspaceIDChanged();
    void showDocumentLibraryChanged();
    void showQuickOpenChanged();
    void showPublicationWorkflowChanged();
    void checkpointDocumentChanged();
    void editorVisibleChanged();

private:
    const QUuid m_id;
    WindowPresentation m_presentation;
    PresentationCallback m_onPresentationChange;
    bool m_showSessionSwitcher = false;
    std::optional<QUuid> m_revealedWorkspaceID;
    bool m_showDocumentLibrary = false;
    bool m_showQuickOpen = false;
    bool m_showPublicationWorkflow = false;
    std::optional<RecoveryDocument> m_checkpointDocument;
    bool m_editorVisible = false;
};

} // namespace vantrel
