#pragma once

#include "history/KeepDocumentVersionSheet.h"
#include "history/service/DocumentDiff.h"

#include "platform/Async.h"
#include "store/RecoveryRevision.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QTableView;

namespace vantrel {

class DocumentDiffModel;
class DocumentHistoryListModel;
class DocumentHistoryController;

// The content of one Document History window: the document's stored
// versions, the comparison of the selected one with the current text, and
// the actions Refresh, Load Earlier Versions, Keep Current Version… and
// Restore as New Copy. Nothing here changes the document: restoring makes a
// new document (through `restore`, the application's), keeping adds a
// checkpoint. Main thread only.
class DocumentHistoryView : public QWidget
{
    Q_OBJECT

public:
    using RestoreHandler = std::function<void(const RecoveryRevision &)>;

    DocumentHistoryView(
        DocumentHistoryController &model, RestoreHandler restore, QWidget *parent = nullptr);
    ~DocumentHistoryView() override;

    // Whether the keep-version sheet is shown.
    bool naming() const { return m_sheet != nullptr; }
    KeepDocumentVersionSheet *keepSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshList();
    void refreshComparison();
    void selectionChanged();
    void startComparison();
    void presentKeepSheet();
    void dismissKeepSheet();
    void restoreSelected();

    DocumentHistoryController &m_model;
    RestoreHandler m_restore;
    bool m_appeared = false;
    // The tasks the view owns: they end when it goes away.
    CancellationFlag m_lifetime;
    std::optional<CancellationFlag> m_comparison;
    bool m_updatingList = false;

    QLabel *m_subtitle;
    QPushButton *m_keep;
    QPushButton *m_refresh;
    QListView *m_versions;
    DocumentHistoryListModel *m_versionModel;
    QPushButton *m_loadEarlier;
    QLabel *m_comparedAt;
    QLabel *m_shortenedNote;
    QLabel *m_coarseNote;
    QLabel *m_identicalNote;
    QTableView *m_lines;
    DocumentDiffModel *m_lineModel;
    std::optional<DocumentDiff> m_shownDiff;
    QWidget *m_preparing;
    QLabel *m_error;
    QPushButton *m_restoreButton;
    QPointer<KeepDocumentVersionSheet> m_sheet;
};

} // namespace vantrel
