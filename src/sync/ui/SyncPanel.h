#pragma once

#include "store/SyncSettings.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class SyncConflictRow;
class SyncToggleModel;
class VantrelSyncController;

// The settings window's "Sync" section: switching sync on and off, its
// status, "Sync Now", the two decisions sync never takes alone (adopting
// the current account, rebuilding the copy on the sync server), what is
// included, and the versions to review. It never changes the settings in
// place: each control sends a changed copy of the controller's settings
// and shows the change once the controller publishes it.
class VantrelSyncPanel : public QWidget
{
    Q_OBJECT

public:
    // Hands a settings copy on (settings, useCurrentAccount, rebuild). The
    // program's hands it to `updateSettings` in a new main-thread task and
    // reads no result.
    using SendSettings = std::function<void(SyncSettings, bool, bool)>;

    VantrelSyncPanel(VantrelSyncController &controller, DocumentRegistry &registry,
        QWidget *parent = nullptr, SendSettings sender = {});
    ~VantrelSyncPanel() override;

    // "account" or "rebuild" while a confirmation is asked for.
    const std::optional<QString> &confirmation() const { return m_confirmation; }
    // The confirmation dialog while it shows.
    QMessageBox *confirmationDialog() const { return m_dialog; }

private:
    QLabel *addText(const QString &name, const QString &text, bool secondary, qreal scale = 1.0,
        bool bold = false);
    QListView *makeList(const QString &name, SyncToggleModel *model);
    QToolButton *makeDisclosure(const QString &name, const QString &text, QListView *list);
    void refresh();
    void refreshSessions();
    void refreshDocuments();
    void refreshViews();
    void refreshConflicts();
    void refreshSetAside();
    void send(SyncSettings settings, bool useCurrentAccount = false, bool rebuild = false);
    void askConfirmation(const QString &kind);
    void endConfirmation(bool confirmed);

    VantrelSyncController &m_controller;
    DocumentRegistry &m_registry;
    SendSettings m_send;
    std::optional<QString> m_confirmation;
    QPointer<QMessageBox> m_dialog;

    QCheckBox *m_enabled;
    QWidget *m_status;
    QProgressBar *m_progress;
    QLabel *m_message;
    QLabel *m_lastSuccess;
    QPushButton *m_syncNow;
    QPushButton *m_useAccount;
    QPushButton *m_rebuild;
    QCheckBox *m_allSessions;
    QListView *m_sessionList;
    QLabel *m_sessionsCaption;
    QCheckBox *m_includeHistory;
    QToolButton *m_documentsGroup;
    QListView *m_documentList;
    QToolButton *m_viewsGroup;
    QListView *m_viewList;
    QWidget *m_conflicts;
    QVBoxLayout *m_conflictRows;
    SyncToggleModel *m_sessions;
    SyncToggleModel *m_documents;
    SyncToggleModel *m_views;
    QHash<QString, SyncConflictRow *> m_rows;
    // The received records set aside, a row each with "Try Again" and
    // "Discard", keyed by record id.
    QWidget *m_setAside;
    QVBoxLayout *m_setAsideRows;
    QHash<QString, QWidget *> m_setAsideByID;
};

} // namespace vantrel
