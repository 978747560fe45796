#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class RecoveryBuffer;
class RecoveryTabCommands;
class RecoveryTabItem;
class RecoveryWindowModel;
class TabStripRow;
class WindowApplication;

// The row at the top of a document window: the library toggle, the window's
// session button (made by the application), the strip of
// tabs (one per visible document of the window, in the record's order), the
// document switcher with the number of visible documents, the selected
// document's actions menu and the new-tab button. Every tab carries its
// context menu and can be dragged onto another window's tab bar; the bar
// takes tabs dragged from this program's windows, nothing else.
class RecoveryTabBar : public QWidget
{
    Q_OBJECT

public:
    // While files open into the window, the strip follows the registry at
    // most once in this interval, or in eight times what its last reading
    // took when that is longer: each batch of files would otherwise walk and
    // lay out all of the window's tabs again, thousands of them, and the
    // strip keeps to a small share of the import's time however many there
    // are. 0 follows every change.
    std::chrono::milliseconds importRefreshInterval {250};

    RecoveryTabBar(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &application, QWidget *parent = nullptr);
    ~RecoveryTabBar() override;

    // Reads the registry and the model afresh; while files open into the
    // window, at the end of the interval when the last reading is more
    // recent than that.
    void refresh();

    // Every tab, in the record's order. Only the tabs near the strip's
    // visible part are in its row; the others wait, hidden, outside it.
    QList<RecoveryTabItem *> tabs() const { return m_tabs; }
    // The selected document's actions, filled each time it opens.
    QMenu *documentActionsMenu() const { return m_actionsMenu; }
    RecoveryTabCommands &commands() const { return *m_commands; }
    // The tab's context menu, filled afresh (the bar keeps one menu).
    QMenu *tabContextMenu(const QUuid &documentID);
    // Whether a drop is taken: tab data from a drag with a source in this
    // program (a drag from another application has none). A taken drop
    // moves the tab it names into this window, if it names one.
    static bool takesTabDrop(const QMimeData *data, const QObject *source);
    bool dropTab(const QMimeData *data, const QObject *source);

    void toggleLibrary();
    void showDocumentSwitcher();
    void selectTab(const QUuid &documentID);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Makes the tabs follow `documents`; the number of tabs at the front it
    // kept in place. The tabs it made are added to `made`.
    qsizetype rebuildTabs(const QList<QUuid> &documents, QSet<QUuid> &made);
    void placeTabs(qsizetype from);
    // Puts the tabs near the strip's visible part in its row and takes the
    // others out of it.
    void placeNearTabsInRow();
    // Watches the loaded buffers of the tabs' documents; adds to `changed`
    // the documents whose buffer came or went.
    void watchBuffers(QSet<QUuid> &changed);
    void scrollToSelectedTab();
    void scheduleRefresh();
    void refreshNow();
    bool importsIntoWindow() const;

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_application;
    QToolButton *m_libraryToggle;
    QScrollArea *m_strip;
    TabStripRow *m_stripRow;
    // Holds the tabs away from the strip's visible part: hidden, it is never
    // painted, and the row's own tabs are not weighed against them.
    QWidget *m_farTabs;
    QToolButton *m_switcher;
    QToolButton *m_actions;
    QMenu *m_actionsMenu;
    QPushButton *m_newTab;
    std::unique_ptr<RecoveryTabCommands> m_commands;
    QMenu *m_contextMenu;
    QList<RecoveryTabItem *> m_tabs;
    // Where each document's tab is in m_tabs.
    QHash<QUuid, qsizetype> m_tabIndex;
    struct BufferWatch
    {
        std::weak_ptr<RecoveryBuffer> buffer;
        QList<QMetaObject::Connection> connections;
    };
    QHash<QUuid, BufferWatch> m_bufferWatches;
    // What the tabs last showed: the registry's count of header changes, the
    // selection, and the documents whose buffers changed since; every tab is
    // read again when the registry cannot say which headers changed.
    quint64 m_headersSeen = 0;
    bool m_tabsRead = false;
    std::optional<QUuid> m_tabsSelection;
    QSet<QUuid> m_buffersChanged;
    std::optional<QUuid> m_shownSelection;
    bool m_refreshScheduled = false;
    QTimer *m_importRefresh;
    QElapsedTimer m_refreshedAt;
    std::chrono::nanoseconds m_refreshCost {0};
};

} // namespace vantrel
