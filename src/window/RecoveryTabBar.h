#pragma once

#include <QList>
#include <QMetaObject>
#include <QUuid>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class RecoveryTabItem;
class RecoveryWindowModel;
class WindowApplication;

// The row at the top of a document window: the library toggle, the strip of
// tabs (one per visible document of the window, in the record's order), the
// document switcher with the number of visible documents, the selected
// document's actions menu and the new-tab button.
class RecoveryTabBar : public QWidget
{
    Q_OBJECT

public:
    RecoveryTabBar(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &application, QWidget *parent = nullptr);
    ~RecoveryTabBar() override;

    // Reads the registry and the model afresh.
    void refresh();

    QList<RecoveryTabItem *> tabs() const { return m_tabs; }
    // The selected document's actions; empty until its commands are added.
    QMenu *documentActionsMenu() const { return m_actionsMenu; }

    void toggleLibrary();
    void showDocumentSwitcher();
    void selectTab(const QUuid &documentID);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildTabs(const QList<QUuid> &documents);
    void watchBuffers(const QList<QUuid> &documents);
    void scrollToSelectedTab();
    void scheduleRefresh();

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_application;
    QToolButton *m_libraryToggle;
    QScrollArea *m_strip;
    QWidget *m_stripRow;
    QHBoxLayout *m_stripLayout;
    QToolButton *m_switcher;
    QToolButton *m_actions;
    QMenu *m_actionsMenu;
    QPushButton *m_newTab;
    QList<RecoveryTabItem *> m_tabs;
    QList<QMetaObject::Connection> m_bufferConnections;
    std::optional<QUuid> m_shownSelection;
    bool m_refreshScheduled = false;
};

} // namespace vantrel
