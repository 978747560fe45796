// Saving a search window's search as a View: the draft the save button
// prepares, the sheet that edits it, and the save itself.
#include "searchwindow/TextSearchWindow.h"

#include "searchwindow/SearchSaveViewSheet.h"
#include "searchwindow/SearchWindowApplication.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"

namespace vantrel {

// Copies the model's rule and name into a draft that the sheet edits, so the model itself stays as
// it is until a save runs. The draft must be complete before updateSaveSheet(), because that call
// may build the sheet from this window at once.
void TextSearchWindow::beginSavingView()
{
    m_scopeDraft = ViewScopeSaveDraft::make(m_model.rule(), m_model.resolvedTarget(),
        m_registry.searchContext(), m_model.viewID().has_value());
    m_draftName = m_model.name();
    m_saveError.reset();
    m_savingView = true;
    updateSaveSheet();
}

// Unlike setDraftFollowsContext(), this does not refresh the sheet, so a caller other than the
// sheet's own name field has to refresh it.
void TextSearchWindow::setDraftName(const QString &name)
{
    m_draftName = name;
}

void TextSearchWindow::setDraftFollowsContext(bool follows)
{
    if (!m_scopeDraft)
        return;
    m_scopeDraft->followsContext = follows;
    updateSaveSheet();
}

void TextSearchWindow::cancelSavingView()
{
    // A running save cannot be cancelled; saveView() closes the sheet or shows the error when it
    // ends.
    if (m_saveInProgress)
        return;
    m_savingView = false;
    updateSaveSheet();
}

void TextSearchWindow::submitSaveView(bool asCopy)
{
    if (m_saveInProgress || !m_scopeDraft)
        return;
    // With no rule to save, the call ends before any state changes, so the sheet stays open and
    // can be submitted again.
    const std::optional<TextSearchRule> rule = m_scopeDraft->ruleToSave();
    if (!rule)
        return;
    // Set before the task starts, this blocks a second submit and a cancel until saveView() clears
    // it on either outcome.
    m_saveInProgress = true;
    m_saveError.reset();
    updateSaveSheet();
    saveView(this, asCopy, *rule, m_draftName);
}

// The parameters are taken by value because they must live in the coroutine's frame across the
// suspension; the window may be destroyed meanwhile, which clears `self`.
QCoro::Task<void> TextSearchWindow::saveView(
    QPointer<TextSearchWindow> self, bool asCopy, TextSearchRule rule, QString name)
{
    QPointer<TextSearchController> model(&self->m_model);
    SearchWindowApplication *application = self->m_application;
    std::optional<QUuid> saved;
    std::optional<QString> failure;
    try {
        auto saving = model->saveView(name, rule, asCopy);
        saved = co_await std::move(saving);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    // Success and failure both pass this check before any member is touched.
    if (!self)
        co_return;
    if (failure) {
        // m_savingView stays true, so the sheet remains with the draft intact and the user can try
        // again.
        self->m_saveError = failure;
        self->m_saveInProgress = false;
        self->updateSaveSheet();
        co_return;
    }
    self->m_savingView = false;
    self->m_saveInProgress = false;
    self->updateSaveSheet();
    // The View shows in its own window; that window reports its own failures.
    if (application)
        application->openSearchViewWindow(*saved);
}

SearchSaveViewSheet *TextSearchWindow::saveSheet() const
{
    return m_saveSheet;
}

void TextSearchWindow::updateSaveSheet()
{
    if (!m_savingView) {
        if (m_saveSheet) {
            // The member is cleared before hide(), so code that hiding triggers already finds no
            // sheet. Deletion is deferred because the call may come from one of the sheet's own
            // handlers.
            SearchSaveViewSheet *sheet = m_saveSheet;
            m_saveSheet = nullptr;
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (!m_saveSheet) {
        m_saveSheet = new SearchSaveViewSheet(*this);
        m_saveSheet->open();
        return;
    }
    m_saveSheet->refresh();
}

} // namespace vantrel
