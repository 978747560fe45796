#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QMenu;
class QWidget;

namespace vantrel {

class DocumentRegistry;
class RecoveryWindowModel;
class WindowApplication;
struct TabDragItem;

// The commands behind a document window's tab menus: the tab context menu,
// the selected document's actions menu and their two submenus, and the
// move of a tab dropped on the window. Each menu is filled afresh from the
// registry every time it is shown. Main thread only.
class RecoveryTabCommands
{
public:
    // The check mark before a workspace the tab is linked to.
    static constexpr QChar linkedMark = QChar(0x2713);
    static inline const QString closeTabHelp
        = QStringLiteral("Remove this tab from the session's arrangement. Its text stays in "
                         "Library; Recently Closed can restore it. Other tabs and return-note "
                         "pins are kept.");

    RecoveryTabCommands(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &application, QWidget *alertParent);

    // "Move to Window": every other window record that shows no saved View,
    // in the registry's order, titled by its selected document.
    struct WindowChoice
    {
        QUuid windowID;
        QString title;
        friend bool operator==(const WindowChoice &, const WindowChoice &) = default;
    };
    QList<WindowChoice> moveToWindowChoices() const;

    // "Link Tab to Workspace": every workspace, marked when it links the tab.
    struct WorkspaceChoice
    {
        QUuid workspaceID;
        QString title;
        bool linked = false;
        friend bool operator==(const WorkspaceChoice &, const WorkspaceChoice &) = default;
    };
    QList<WorkspaceChoice> linkTabChoices(const QUuid &documentID) const;

    // Fill `menu` (cleared first) with the tab's context menu, or with the
    // actions of the window's selected document.
    void fillTabContextMenu(QMenu *menu, const QUuid &documentID);
    void fillDocumentActionsMenu(QMenu *menu, const QUuid &documentID);

    // Guarded library commands; each returns at once.
    void setTabLinked(const QUuid &workspaceID, const QUuid &documentID, bool linked);
    void closeTab(const QUuid &documentID);
    // Pins the document as the session's return note.
    void useAsSessionReturnNote(const QUuid &documentID, const QUuid &sessionID);
    // Opens the session's return note, creating it when there is none.
    void openSessionReturnNote(const QUuid &sessionID);
    // Shows the window's Markdown preview, or hides it: one write.
    void toggleMarkdownPreview();
    // Moves a tab dropped on this window into it; a drop that names no tab
    // does nothing.
    void moveDroppedTab(const std::optional<TabDragItem> &item);

private:
    void fillMoveToWindowMenu(QMenu *menu, const QUuid &documentID);
    void fillLinkTabMenu(QMenu *menu, const QUuid &documentID);
    void addDocumentCommands(QMenu *menu, const QUuid &documentID);
    std::optional<QUuid> sessionOfWindow() const;

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_application;
    QWidget *m_alertParent;
};

} // namespace vantrel
