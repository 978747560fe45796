#pragma once

#include "platform/Async.h"
#include "sidebar/model/QuickOpenModel.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vantrel {

class DocumentRegistry;
class LibrarySidebarApplication;
class RecoveryWindowModel;
class WindowApplication;

// The Quick Open sheet over one document window: pick where to look, type
// part of a name or path, move with the arrow keys and open a row with
// Return, a double-click or "Open"; or hand the text to content search. The
// window presents it while its model's `showQuickOpen` is set; every way out
// clears that flag. Its search model is its own, so each presentation starts
// afresh.
class QuickOpenSheet : public QDialog
{
    Q_OBJECT

public:
    QuickOpenSheet(DocumentRegistry &registry, RecoveryWindowModel &window,
        LibrarySidebarApplication &library, WindowApplication &application,
        QuickOpenModel::Sleep sleep = {}, QWidget *parent = nullptr);
    ~QuickOpenSheet() override;

    QuickOpenModel &model() { return m_model; }

    // The registered project the scope names, if any.
    std::optional<VantrelProject> selectedProject() const;

    void moveSelection(int delta);
    void openSelection();
    void searchLibrary();
    void searchContents();
    void dismiss();

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void takeKeys();
    void applyRequestedScope();
    void restartSearch();
    void stopSearch();
    void refreshScopes();
    void refreshRows();
    void refreshSelection();
    void refresh();

    DocumentRegistry &m_registry;
    QPointer<RecoveryWindowModel> m_window;
    LibrarySidebarApplication &m_library;
    WindowApplication &m_application;
    QuickOpenModel m_model;

    QComboBox *m_scope;
    QLineEdit *m_query;
    QListWidget *m_list;
    QProgressBar *m_progress;
    QLabel *m_message;
    QWidget *m_empty;
    QLabel *m_emptyText;
    QPushButton *m_searchLibrary;
    QPushButton *m_searchContents;
    QLabel *m_projectNote;
    QPushButton *m_open;

    std::optional<QString> m_searchKey;
    std::optional<CancellationFlag> m_searchTask;
    bool m_showingSelection = false;
};

} // namespace vantrel
