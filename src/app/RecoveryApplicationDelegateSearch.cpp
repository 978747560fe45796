// Search: the "Search & Views" panel, the windows of saved Views, and the
// opening of a search hit where the user chose.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/VantrelServices.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "registry/RegistryNotifications.h"
#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"
#include "searchmodel/TextSearchError.h"
#include "searchwindow/SearchPanelWindow.h"
#include "searchwindow/SearchWindowApplication.h"
#include "searchwindow/TextSearchWindow.h"
#include "searchwindow/model/SearchHitOpening.h"
#include "sidebar/QuickOpenSheet.h"

#include <QApplication>
#include <QMenuBar>

namespace vantrel {

namespace {

// What the search windows ask of the application, answered by the delegate.
class DelegateSearchHost : public SearchWindowApplication
{
public:
    // The host keeps a plain reference, so it must not outlive its delegate. The delegate creates
    // it with *this when first needed and owns it in m_searchHost, shared by the panel and the
    // windows of saved Views.
    explicit DelegateSearchHost(RecoveryApplicationDelegate &delegate)
        : m_delegate(delegate)
    { }

    QCoro::Task<void> openSearchHit(TextSearchHit hit,
        std::optional<SearchOpenDestination> destination,
        std::function<void(QString)> report) override
    {
        // Not a coroutine itself: it hands back the delegate's task. That coroutine takes its
        // arguments by value, so they stay alive in its frame while it is suspended.
        return m_delegate.openSearchHit(std::move(hit), destination, std::move(report));
    }
    QCoro::Task<void> restoreRevisionAsNewDocument(RecoveryDocument record) override
    {
        return m_delegate.restoreRevisionAsNewDocument(std::move(record));
    }
    QCoro::Task<void> openSearchViewWindow(QUuid viewID) override
    {
        return m_delegate.openSearchViewWindow(viewID);
    }
    void showAllWorkspaces() override { m_delegate.showAllWorkspaces(); }

private:
    RecoveryApplicationDelegate &m_delegate;
};

// The rule of a new search panel: all retained documents, literal, contents.
TextSearchRule defaultSearchRule()
{
    TextSearchRule rule;
    rule.scope = TextSearchScope {TextScopeKind::retained, std::nullopt};
    return rule;
}

// A null window counts as not shown, so callers can pass the result of a failed lookup. Qt still
// reports a minimized window as visible, hence the separate test.
bool isShownOnScreen(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

} // namespace

void RecoveryApplicationDelegate::showSearch()
{
    // Without a search service no panel is built, so m_searchPanel and m_searchPanelModel can
    // still be null after this call.
    if (!m_searchService)
        return;
    if (!m_searchHost)
        m_searchHost = std::make_unique<DelegateSearchHost>(*this);
    // The panel, its model and its connections are made on the first showing; later calls skip to
    // bringing the same panel forward.
    if (!m_searchPanel) {
        m_searchPanelModel = std::make_unique<TextSearchController>(
            *m_registry, m_searchService, defaultSearchRule());
        auto *panel = new SearchPanelWindow;
        // Closing must only hide the panel: m_searchPanel is kept and shown again by the next
        // call.
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        auto *menuBar = new QMenuBar(panel);
        m_mainMenu->installInto(menuBar);
        panel->setMenuBar(menuBar);
        panel->setContent(new TextSearchWindow(
            *m_searchPanelModel, *m_registry, m_searchHost.get(), true, panel));
        panel->setGeometry(150, 150, 1040, 720);
        panel->setMinimumSize(940, 540);
        connect(panel, &SearchPanelWindow::closed, this,
            &RecoveryApplicationDelegate::searchPanelWillClose);
        connect(panel, &SearchPanelWindow::visibilityChanged, this,
            &RecoveryApplicationDelegate::updateSearchVisibility);
        // Closing the panel returns to the window it was opened from.
        adoptAuxiliaryWindow(panel);
        m_searchPanel = panel;
    }
    // The active window has to be read before the panel is shown and activated, or the panel could
    // be recorded as its own origin.
    rememberAuxiliaryOrigin(m_searchPanel, QApplication::activeWindow());
    m_searchPanel->show();
    m_searchPanel->raise();
    m_searchPanel->activateWindow();
    // Resumes a model that searchPanelWillClose paused, in case visibilityChanged has not already
    // done so.
    if (m_searchPanelModel && !m_searchPanelModel->visible())
        m_searchPanelModel->setVisible(true);
}

void RecoveryApplicationDelegate::searchPanelWillClose()
{
    // The window and its controller stay; the search pauses until shown again.
    if (m_searchPanelModel)
        m_searchPanelModel->setVisible(false);
}

void RecoveryApplicationDelegate::updateSearchVisibility()
{
    // A search runs only while its window can be seen.
    if (m_searchPanel && m_searchPanelModel)
        m_searchPanelModel->setVisible(isShownOnScreen(m_searchPanel));
    // Both maps are keyed by window ID. A model whose window is not in m_controllers gets a null
    // window here and is therefore paused.
    for (auto it = m_searchViewModels.cbegin(); it != m_searchViewModels.cend(); ++it) {
        if (it.value())
            it.value()->setVisible(isShownOnScreen(m_controllers.value(it.key())));
    }
}

TextSearchController *RecoveryApplicationDelegate::searchViewModel(const QUuid &windowID) const
{
    return m_searchViewModels.value(windowID);
}

// Builds the content for a window that shows a saved View. The result is null when there is no
// search service, when the record names no View, or when the registry no longer lists that View.
QWidget *RecoveryApplicationDelegate::makeSearchViewContent(
    DocumentWindow *window, const RecoveryWindow &record)
{
    if (!m_searchService || !record.searchViewID)
        return nullptr;
    std::optional<LiveSearchView> view;
    for (const LiveSearchView &each : m_registry->searchViews()) {
        if (each.id == *record.searchViewID)
            view = each;
    }
    if (!view)
        return nullptr;
    if (!m_searchHost)
        m_searchHost = std::make_unique<DelegateSearchHost>(*this);
    // The controller belongs to the window, which deletes its content first.
    auto *model
        = new TextSearchController(*m_registry, m_searchService, defaultSearchRule(), view, window);
    // The model is registered under the record's ID, the key by which updateSearchVisibility pairs
    // it with its window and searchViewModel finds it.
    model->windowID = record.id;
    m_searchViewModels.insert(record.id, model);
    return new TextSearchWindow(*model, *m_registry, m_searchHost.get(), false);
}

// Attaches the View to a window through the registry and then shows that window. The registry is
// marked busy across the wait, and a call that finds it busy or not ready does nothing.
QCoro::Task<void> RecoveryApplicationDelegate::openSearchViewWindow(QUuid viewID)
{
    if (!m_registry->ready() || m_registry->transitioning())
        co_return;
    // The delegate can be destroyed while the coroutine is suspended, so self is tested after the
    // wait before any member is touched.
    QPointer<RecoveryApplicationDelegate> self(this);
    commitFocusedEditor();
    m_registry->setTransitioning(true);
    std::optional<QUuid> windowID;
    std::optional<QString> failure;
    try {
        auto attaching = attachSearchView(*m_registry, viewID);
        windowID = co_await std::move(attaching);
    } catch (const std::exception &error) {
        // Only the message is kept here. The handler runs before self has been tested, so it must
        // not reach into the delegate; recording and presenting the error wait until after that
        // test.
        failure = DocumentRegistry::describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_registry->setError(*failure);
        // The busy mark is cleared before the alert, so the registry is free again by the time the
        // failure is presented.
        m_registry->setTransitioning(false);
        presentActionError(*failure);
        co_return;
    }
    makeDocumentWindow(*windowID, false, true);
    m_registry->setError(std::nullopt);
    m_registry->setTransitioning(false);
}

// Takes one of two routes. A historical hit with a record is read from the store and shown as a
// revision, whatever the destination; any other hit needs a destination and opens through
// openSearchResult. Failures on either route go to report as text for the user.
QCoro::Task<void> RecoveryApplicationDelegate::openSearchHit(TextSearchHit hit,
    std::optional<SearchOpenDestination> destination, std::function<void(QString)> report)
{
    // With no store, or while another operation runs, the request is dropped without calling
    // report.
    if (!m_registry->store() || m_registry->transitioning())
        co_return;
    QPointer<RecoveryApplicationDelegate> self(this);
    commitFocusedEditor();
    m_registry->setTransitioning(true);

    if (hit.source->kind == TextSearchSourceKind::historical && hit.source->record) {
        std::optional<QString> text;
        std::optional<QString> failure;
        try {
            // The job captures its own store handle and a copy of the record, so the pool thread
            // touches neither the delegate nor the hit. The store's lock is held until the content
            // has been read.
            auto reading = runInBackground(m_services.pools().userInitiated(),
                [store = m_registry->store(), record = *hit.source->record] {
                    const auto locked = store->lock();
                    return store->revisionContent(record);
                });
            text = co_await std::move(reading);
        } catch (const std::exception &error) {
            failure = DocumentRegistry::describe(error);
        }
        if (!self)
            co_return;
        if (failure) {
            m_registry->setTransitioning(false);
            report(*failure);
            co_return;
        }
        showHistoricalRevision(hit, *text);
        co_return;
    }
    if (!destination) {
        // The busy mark was set before the destination was checked, so this early exit has to
        // clear it too.
        m_registry->setTransitioning(false);
        report(TextSearchError::invalid(QStringLiteral("Choose where to open this result."))
                   .userMessage());
        co_return;
    }

    std::optional<QUuid> windowID;
    std::optional<QString> failure;
    try {
        auto opening = openSearchResult(*m_registry, hit, *destination);
        windowID = co_await std::move(opening);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (!self)
        co_return;
    m_registry->setTransitioning(false);
    if (failure) {
        report(*failure);
        co_return;
    }
    if (destination->kind == SearchOpenDestination::Kind::resume && destination->session) {
        // The session's other windows come back without taking the focus.
        m_registry->setFocusedWorkspaceID(std::nullopt);
        // Suppose the hit opened window A, window B belongs to a session of this tree and window C
        // has no session. The loop makes only B, without focus; A is excluded here and made after
        // the loop, and C is left alone.
        const QSet<QUuid> sessions = m_registry->library().sessionTreeIDs(*destination->session);
        for (const RecoveryWindow &record : m_registry->visibleWindows()) {
            if (record.id != *windowID && record.sessionID && sessions.contains(*record.sessionID))
                makeDocumentWindow(record.id, false, false);
        }
    }
    // Made last and with focus, so the window holding the hit ends up in front of any windows the
    // loop brought back.
    makeDocumentWindow(*windowID, false, true);
    // The record is looked up only now because it names the document selected by the opening. If
    // nothing is selected or its buffer is not loaded, no notification is posted.
    for (const RecoveryWindow &record : m_registry->windows()) {
        if (record.id != *windowID || !record.selected)
            continue;
        if (const std::shared_ptr<RecoveryBuffer> buffer
            = m_registry->loadedBuffer(*record.selected))
            m_services.notifications().post(
                RegistryNotification::editorSearchSelection, buffer.get());
    }
}

QDialog *RecoveryApplicationDelegate::makeQuickOpenSheet(
    DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent)
{
    return new QuickOpenSheet(registry, model, *this, *this, {}, parent);
}

void RecoveryApplicationDelegate::showSearchRunning(const TextSearchRule &rule)
{
    // Must come first, since it creates the panel's model. If there is no search service the model
    // stays null and the rule is dropped.
    showSearch();
    if (m_searchPanelModel)
        m_searchPanelModel->startSearch(rule);
}

} // namespace vantrel
