#pragma once

#include "tools/EditorToolImportReview.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace vantrel {

class EditorToolStore;

// The import review: every incoming tool with its conflicts, its script or
// template and a decision per tool; only Import applies the decisions,
// through the store. Shown as a sheet while the store holds an import
// preview; `dismiss` (Cancel, Escape, the window's close) must end that
// preview. The review never closes itself: a successful import clears the
// store's preview, and whoever shows the review closes it then.
class EditorToolImportView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 570;

    EditorToolImportView(const EditorToolImportPreview &preview, EditorToolStore &store,
        std::function<void()> dismiss, QWidget *parent = nullptr);

    const EditorToolImportReview &review() const { return m_review; }
    // The action of the Import button.
    void importTools();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildRows();
    void showSelection();
    void chooseInDetail(int index);
    void refreshCount();

    EditorToolImportReview m_review;
    EditorToolStore &m_store;
    std::function<void()> m_dismiss;
    bool m_shownOnce = false;

    QListWidget *m_rows = nullptr;
    QWidget *m_detail = nullptr;
    QLabel *m_detailName = nullptr;
    QComboBox *m_choice = nullptr;
    QLabel *m_detailKind = nullptr;
    QLabel *m_detailMode = nullptr;
    QLabel *m_detailBody = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_import = nullptr;
};

} // namespace vantrel
