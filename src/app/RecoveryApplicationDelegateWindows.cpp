// Windows: the factory, the reconciliation with the registry's window
// records, titles, focus, visibility and placement.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/VantrelServices.h"

#include "platform/AppInfo.h"
#include "platform/Uuid.h"
#include "sidebar/LibraryNavigator.h"
#include "window/RecoveryWindowModel.h"
#include "editor/VantrelTextView.h"
#include "window/RecoveryEditorView.h"
#include "window/RecoveryWindowView.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vantrel {

namespace {

const RecoveryWindow *findRecord(const QList<RecoveryWindow> &windows, const QUuid &id)
{
    const auto found = std::find_if(
        windows.begin(), windows.end(), [&](const RecoveryWindow &w) { return w.id == id; });
    return found == windows.end() ? nullptr : &*found;
}

// The window records front to back: the saved order of windows, then the
// records it does not name.
QList<QUuid> windowRanking(const DocumentRegistry &registry)
{
    QList<QUuid> ranking = registry.library().windowOrder.value_or(QList<QUuid>());
    for (const RecoveryWindow &record : registry.windows()) {
        if (!ranking.contains(record.id))
            ranking.append(record.id);
    }
    return ranking;
}

// Restoring more windows than this, only the one taking the keyboard is made
// at once, the others one per turn of the event loop (refreshWindows).
constexpr qsizetype kWindowsMadeAtOnce = 4;

const char *const kDocumentCloseTip
    = "Remove this window from the session's arrangement. Its text stays in Library; Recently "
      "Closed can restore its membership. To put the whole arrangement aside, use Close Session.";
const char *const kViewCloseTip
    = "Close this View window. The saved search and the documents it searches are kept.";

} // namespace

std::optional<QUuid> RecoveryApplicationDelegate::windowIdentifier(const QWidget *window)
{
    if (auto *document = qobject_cast<const DocumentWindow *>(window))
        return document->id();
    return std::nullopt;
}

DocumentWindow *RecoveryApplicationDelegate::keyDocumentWindow() const
{
    return qobject_cast<DocumentWindow *>(QApplication::activeWindow());
}

// ---- The factory.

void RecoveryApplicationDelegate::makeDocumentWindow(
    const QUuid &id, bool keepWorkspaceFocus, bool activate)
{
    const RecoveryWindow *record = findRecord(m_registry->windows(), id);
    if (!keepWorkspaceFocus && record) {
        const std::optional<VantrelWorkspace> workspace = m_registry->focusedWorkspace();
        if (workspace && !workspace->includes(*record))
            m_registry->setFocusedWorkspaceID(std::nullopt);
        record = findRecord(m_registry->windows(), id);
    }
    const std::optional<QUuid> selected = record ? record->selected : std::nullopt;

    if (DocumentWindow *window = m_controllers.value(id)) {
        if (activate) {
            m_restoringMinimizedWindows.remove(id);
            m_restoredUnasked.remove(window);
        }
        if (window->isMinimized()) {
            if (!activate)
                return;
            window->showNormal();
        }
        if (!activate) {
            window->setAttribute(Qt::WA_ShowWithoutActivating, true);
            window->show();
            window->raise();
            updateSearchVisibility();
            return;
        }
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window->show();
        window->raise();
        window->activateWindow();
        focusEditor(window, selected);
        return;
    }

    WindowPresentation presentation;
    if (record && record->presentation)
        presentation = record->presentation->normalize(m_registry->library().projects);
    // Every change of the window's layout is written to its record.
    const QPointer<DocumentRegistry> registry(m_registry.get());
    auto model = std::make_shared<RecoveryWindowModel>(
        id, presentation, [registry, id](const WindowPresentation &changed) {
            if (registry)
                registry->recordPresentation(changed, id);
        });
    m_models.insert(id, model);
    auto *window = new DocumentWindow(*this, id);
    window->setWindowTitle(QStringLiteral("Vantrel[*]"));
    window->setProperty("closeButtonToolTip",
        QString::fromUtf8(record && record->searchViewID ? kViewCloseTip : kDocumentCloseTip));
    // A record that shows a saved View hosts a search window instead of editors.
    QWidget *searchContent = record ? makeSearchViewContent(window, *record) : nullptr;
    if (searchContent) {
        window->setContent(searchContent);
    } else {
        auto *view = new RecoveryWindowView(*m_registry, *model, *this);
        view->setLibraryView(new LibraryNavigator(
            *m_registry, *model, *this, *this, nullptr, m_services.delayedCalls()));
        window->setContent(view, model);
    }
    window->setMinimumSize(int(WindowPlacement::minimumWidth), int(WindowPlacement::minimumHeight));
    // A window returning with its saved frame keeps it; a new one (or a copy
    // that took its source's frame) opens a step away from the window it
    // comes from.
    QRect frame(120, 120, int(WindowPlacement::defaultWidth), int(WindowPlacement::defaultHeight));
    if (record && record->placement) {
        const WindowPlacement saved = record->placement->frame(screenPlacements());
        frame = QRect(int(saved.x), int(saved.y), int(saved.width), int(saved.height));
    } else if (const DocumentWindow *source = keyDocumentWindow();
               source && m_controllers.value(source->id()) == source) {
        frame.moveTopLeft(source->geometry().topLeft());
    }
    const QRect cascaded = cascadedFrame(frame);
    window->setGeometry(cascaded);
    m_controllers.insert(id, window);
    // A window moved off its source's corner returns to where it went.
    if (record && cascaded != frame)
        m_registry->recordPlacement(placementOf(window), id);

    if (activate) {
        if (presentation.minimized.value_or(false))
            model->modifyPresentation([](WindowPresentation &value) { value.minimized = false; });
        window->show();
        window->raise();
        window->activateWindow();
    } else if (!presentation.minimized.value_or(false)) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->raise();
    } else {
        m_restoringMinimizedWindows.insert(id);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        QPointer<DocumentWindow> weakWindow(window);
        QMetaObject::invokeMethod(
            this, [this, id, weakWindow] { reminimizeRestoredWindow(id, weakWindow); },
            Qt::QueuedConnection);
    }
    if (!activate)
        updateSearchVisibility();
    else
        focusEditor(window, selected);
    updateEditorVisibility();
}

void RecoveryApplicationDelegate::reminimizeRestoredWindow(
    const QUuid &id, QPointer<DocumentWindow> window)
{
    if (!window || !m_restoringMinimizedWindows.contains(id) || m_controllers.value(id) != window)
        return;
    window->showMinimized();
}

void RecoveryApplicationDelegate::focusEditor(
    DocumentWindow *window, const std::optional<QUuid> &documentID)
{
    if (!documentID)
        return;
    if (auto *view = qobject_cast<RecoveryWindowView *>(window->content())) {
        if (RecoveryEditorView *editor = view->editorView()) {
            // The text view itself takes the keys, not the pane around it.
            QWidget *text = editor->findChild<VantrelTextView *>();
            (text ? text : editor)->setFocus(Qt::OtherFocusReason);
        }
    }
}

// ---- Reconciliation.

void RecoveryApplicationDelegate::closeControllerWithoutAsking(const QUuid &id)
{
    m_restoringMinimizedWindows.remove(id);
    DocumentWindow *window = m_controllers.take(id);
    m_models.remove(id);
    m_approvedWindowClosures.remove(id);
    if (!window)
        return;
    m_restoredUnasked.remove(window);
    window->detach();
    window->close();
    window->deleteLater();
}

void RecoveryApplicationDelegate::refreshWindows()
{
    if (!m_registry->ready() || m_registry->transitioning() || m_quitPending)
        return;
    const QList<RecoveryWindow> visible = m_registry->visibleWindows();
    QSet<QUuid> visibleIDs;
    for (const RecoveryWindow &record : visible)
        visibleIDs.insert(record.id);

    for (const QUuid &id : m_controllers.keys()) {
        if (!visibleIDs.contains(id))
            closeControllerWithoutAsking(id);
    }

    QPointer<QWidget> keyBefore = QApplication::activeWindow();
    const std::optional<VantrelWorkspace> workspace = m_registry->focusedWorkspace();
    QList<RecoveryWindow> missing;
    for (const RecoveryWindow &record : visible) {
        if (!m_controllers.contains(record.id) && !m_deferredWindows.contains(record.id)
            && (!workspace || workspace->includes(record)))
            missing.append(record);
    }

    const QList<QUuid> ranking = windowRanking(*m_registry);
    const auto position = [&](const QUuid &id) {
        const qsizetype index = ranking.indexOf(id);
        return index < 0 ? std::numeric_limits<qsizetype>::max() : index;
    };
    // Back to front: the record furthest back in the saved order first, so
    // the window made last is the front-most.
    std::stable_sort(
        missing.begin(), missing.end(), [&](const RecoveryWindow &a, const RecoveryWindow &b) {
            return position(a.id) > position(b.id);
        });
    // With many windows to restore, the one taking the keyboard is made,
    // shown and given the keyboard first, the others after it one per turn
    // of the event loop, back to front: the first key typed would otherwise
    // wait for every window to be made, mapped and painted. Under a window
    // manager a window shown without the keyboard goes behind the one that
    // has it, so the saved order holds.
    if (missing.size() > kWindowsMadeAtOnce) {
        const std::optional<QUuid> focused = m_registry->library().focusedWindowID;
        QUuid keyWindow = missing.last().id;
        for (const RecoveryWindow &record : std::as_const(missing)) {
            if (record.id == focused)
                keyWindow = *focused;
        }
        for (const RecoveryWindow &record : std::as_const(missing)) {
            if (record.id != keyWindow)
                m_deferredWindows.append(record.id);
        }
        makeDocumentWindow(keyWindow, true, false);
        m_restoreKeyWindow = m_controllers.value(keyWindow);
        if (!m_deferredWindowTimer) {
            m_deferredWindowTimer = new QTimer(this);
            m_deferredWindowTimer->setSingleShot(true);
            connect(m_deferredWindowTimer, &QTimer::timeout, this,
                &RecoveryApplicationDelegate::makeDeferredWindow);
        }
        m_deferredWindowTimer->start(0);
    } else {
        for (const RecoveryWindow &record : std::as_const(missing))
            makeDocumentWindow(record.id, true, false);
    }
    if (!missing.isEmpty())
        restoreFocusedWindow();

    if (m_registry->focusedWorkspaceID() && !m_registry->focusedWorkspace())
        m_registry->setFocusedWorkspaceID(std::nullopt);

    if (m_appliedWorkspaceFocus != m_registry->focusedWorkspaceID()) {
        m_appliedWorkspaceFocus = m_registry->focusedWorkspaceID();
        if (!m_appliedWorkspaceFocus) {
            for (auto id = ranking.crbegin(); id != ranking.crend(); ++id) {
                DocumentWindow *window = m_controllers.value(*id);
                if (visibleIDs.contains(*id) && window && !window->isMinimized()) {
                    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
                    window->show();
                    window->raise();
                }
            }
            if (keyBefore)
                keyBefore->raise();
        }
    }

    if (const std::optional<VantrelWorkspace> focused = m_registry->focusedWorkspace()) {
        for (const RecoveryWindow &record : m_registry->visibleWindows()) {
            if (!focused->includes(record)) {
                if (DocumentWindow *window = m_controllers.value(record.id))
                    window->hide();
            }
        }
    }
    updateSearchVisibility();
    updateEditorVisibility();
    emit windowsRefreshed();
}

bool RecoveryApplicationDelegate::restoreFocusedWindow()
{
    const std::optional<QUuid> focused = m_registry->library().focusedWindowID;
    if (!focused || m_restoringMinimizedWindows.contains(*focused))
        return false;
    DocumentWindow *window = m_controllers.value(*focused);
    if (!window || window->isMinimized() || !window->isVisible())
        return false;
    const RecoveryWindow *record = findRecord(m_registry->windows(), *focused);
    if (!record)
        return false;
    const std::optional<VantrelWorkspace> workspace = m_registry->focusedWorkspace();
    if (workspace && !workspace->includes(*record))
        return false;
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->raise();
    window->activateWindow();
    focusEditor(window, record->selected);
    return true;
}

void RecoveryApplicationDelegate::activateFrontWindow()
{
    const QList<QUuid> ranking = windowRanking(*m_registry);
    for (const QUuid &id : std::as_const(ranking)) {
        DocumentWindow *window = m_controllers.value(id);
        const RecoveryWindow *record = findRecord(m_registry->windows(), id);
        if (!window || !record || !window->isVisible() || window->isMinimized()
            || m_restoringMinimizedWindows.contains(id))
            continue;
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window->raise();
        window->activateWindow();
        focusEditor(window, record->selected);
        return;
    }
}

void RecoveryApplicationDelegate::updateWindowTitles()
{
    const QString suffix = AppInfo::value(QString::fromLatin1(AppInfo::kSyncTestZone)).isValid()
        ? QStringLiteral(" — Vantrel · Sync Test Library")
        : QStringLiteral(" — Vantrel");
    for (const RecoveryWindow &record : m_registry->windows()) {
        DocumentWindow *window = m_controllers.value(record.id);
        // A saved View's search window keeps its own title and edited mark.
        if (!window || m_searchViewModels.contains(record.id))
            continue;
        const std::optional<RecoveryDocument> header
            = record.selected ? m_registry->header(*record.selected) : std::nullopt;
        QString title = header ? header->title : QStringLiteral("Vantrel");
        if (record.searchViewID) {
            for (const LiveSearchView &view : m_registry->searchViews()) {
                if (view.id == *record.searchViewID)
                    title = QStringLiteral("View: ") + view.name;
            }
        }
        // "[*]" is where Qt draws the edited mark; one written in the title
        // itself is doubled so that it shows as written.
        title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        window->setWindowTitle(title + QStringLiteral("[*]") + suffix);
        window->setWindowFilePath(
            header && header->externalPath ? *header->externalPath : QString());
        const std::shared_ptr<RecoveryBuffer> buffer
            = record.selected ? m_registry->loadedBuffer(*record.selected) : nullptr;
        // Set only on a change: each setting rewrites the title on the display.
        const bool modified = buffer && buffer->hasFileChanges();
        if (window->isWindowModified() != modified)
            window->setWindowModified(modified);
    }
}

// ---- Visibility, focus and placement.

QSet<QUuid> RecoveryApplicationDelegate::editorVisibleWindowIDs() const
{
    // Qt cannot tell whether other windows cover one completely, so every
    // shown, unminimized window counts as seen (the key window and the
    // focused one among them).
    QSet<QUuid> visible;
    for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
        const DocumentWindow *window = it.value();
        if (!m_restoringMinimizedWindows.contains(it.key()) && window->isVisible()
            && !window->isMinimized())
            visible.insert(it.key());
    }
    return visible;
}

void RecoveryApplicationDelegate::updateEditorVisibility()
{
    // Editors are given at once and taken away only after a window stayed out
    // of sight for a while, so a short glance away never unloads its text.
    const QSet<QUuid> visible = editorVisibleWindowIDs();
    m_registry->residentWindowIDs = visible;
    for (const QUuid &id : visible) {
        if (const auto model = m_models.value(id); model && !model->editorVisible())
            model->setEditorVisible(true);
    }
    if (m_editorVisibilityTask)
        m_editorVisibilityTask->cancel();
    CancellationFlag cancellation;
    m_editorVisibilityTask = cancellation;
    hideHiddenEditors(this, cancellation);
}

QCoro::Task<void> RecoveryApplicationDelegate::hideHiddenEditors(
    QPointer<RecoveryApplicationDelegate> self, CancellationFlag cancellation)
{
    auto sleeping = cancellableSleep(std::chrono::milliseconds(750), cancellation);
    const bool cancelled = co_await std::move(sleeping);
    if (cancelled || !self)
        co_return;
    const QSet<QUuid> visible = self->editorVisibleWindowIDs();
    self->m_registry->residentWindowIDs = visible;
    // Copies: a model's observers may change the delegate's tables.
    const auto models = self->m_models;
    for (auto it = models.cbegin(); it != models.cend(); ++it) {
        if (!visible.contains(it.key()))
            it.value()->setEditorVisible(false);
    }
    auto trimming = trimBuffers(self->m_registry.get(), true);
    co_await std::move(trimming);
}

void RecoveryApplicationDelegate::windowDidBecomeKey(DocumentWindow *window)
{
    // A window the restore showed without the keyboard that took it anyway
    // (some platforms activate every window they show) gives it back to the
    // window that had it.
    if (m_restoredUnasked.contains(window) && m_restoreKeyWindow && m_restoreKeyWindow != window
        && m_restoreKeyWindow->isVisible() && !m_restoreKeyWindow->isMinimized()) {
        m_restoreKeyWindow->activateWindow();
        return;
    }
    const QUuid id = window->id();
    if (m_restoringMinimizedWindows.contains(id) || m_controllers.value(id) != window)
        return;
    m_registry->focusWindow(id);
    updateEditorVisibility();
}

void RecoveryApplicationDelegate::makeDeferredWindow()
{
    // Gone, hidden or made meanwhile: skipped. A change of library drops
    // the rest; the refresh after it makes what is missing.
    if (!m_registry->ready() || m_registry->transitioning() || m_quitPending)
        m_deferredWindows.clear();
    const std::optional<VantrelWorkspace> workspace = m_registry->focusedWorkspace();
    while (!m_deferredWindows.isEmpty()) {
        const QUuid id = m_deferredWindows.takeFirst();
        const RecoveryWindow *record = findRecord(m_registry->windows(), id);
        if (m_controllers.contains(id) || !record || !m_registry->isWindowVisible(*record)
            || (workspace && !workspace->includes(*record)))
            continue;
        makeDocumentWindow(id, true, false);
        if (DocumentWindow *made = m_controllers.value(id))
            m_restoredUnasked.insert(made);
        break;
    }
    if (!m_deferredWindows.isEmpty()) {
        m_deferredWindowTimer->start(0);
        return;
    }
    // A turn later: a platform that activates each window it shows has
    // done so for the last one by then.
    QTimer::singleShot(0, this, &RecoveryApplicationDelegate::finishDeferredWindows);
}

void RecoveryApplicationDelegate::finishDeferredWindows()
{
    if (!m_deferredWindows.isEmpty())
        return;
    // The window with the keyboard goes to the front again (a window
    // manager may put each new window there) and keeps the keyboard, unless
    // a person gave it to a window made before the restore.
    const QPointer<DocumentWindow> key = std::exchange(m_restoreKeyWindow, nullptr);
    const auto *active = qobject_cast<const DocumentWindow *>(QApplication::activeWindow());
    if (key && key->isVisible() && !key->isMinimized()
        && (!active || active == key || m_restoredUnasked.contains(active))) {
        key->raise();
        key->activateWindow();
    }
    m_restoredUnasked.clear();
    emit windowsRefreshed();
    if (m_launchWaitsForWindows)
        finishLaunching(key);
}

void RecoveryApplicationDelegate::windowMinimizedChanged(DocumentWindow *window, bool minimized)
{
    const QUuid id = window->id();
    m_restoringMinimizedWindows.remove(id);
    if (const auto model = m_models.value(id))
        model->modifyPresentation(
            [minimized](WindowPresentation &value) { value.minimized = minimized; });
    updateSearchVisibility();
    updateEditorVisibility();
}

WindowPlacement RecoveryApplicationDelegate::placementOf(const QWidget *window)
{
    const QRect frame = window->geometry();
    WindowPlacement placement {double(frame.x()), double(frame.y()), double(frame.width()),
        double(frame.height()), std::nullopt};
    if (const QScreen *screen = window->screen(); screen && !screen->name().isEmpty())
        placement.displayID = screen->name();
    return placement;
}

QRect RecoveryApplicationDelegate::cascadedFrame(QRect frame) const
{
    // The step is larger than the offset a window manager's frame adds to a
    // requested corner, so a step always clears the window it steps from.
    constexpr int step = 32;
    constexpr int near = 24;
    for (int tries = 0; tries < 64; ++tries) {
        const DocumentWindow *occupant = nullptr;
        for (const DocumentWindow *open : m_controllers) {
            if (!open->isVisible() || open->isMinimized())
                continue;
            const QPoint apart = open->geometry().topLeft() - frame.topLeft();
            if (std::abs(apart.x()) <= near && std::abs(apart.y()) <= near) {
                occupant = open;
                break;
            }
        }
        if (!occupant)
            break;
        frame.moveTopLeft(occupant->geometry().topLeft() + QPoint(step, step));
        // Past the screen's lower right corner: on again from its upper left.
        if (const QScreen *screen = occupant->screen()) {
            const QRect area = screen->availableGeometry();
            if (area.contains(occupant->geometry())
                && (frame.right() > area.right() || frame.bottom() > area.bottom()))
                frame.moveTopLeft(area.topLeft());
        }
    }
    return frame;
}

void RecoveryApplicationDelegate::recordWindowPlacement(DocumentWindow *window)
{
    if (window->isMinimized() || !m_controllers.contains(window->id()))
        return;
    m_registry->recordPlacement(placementOf(window), window->id());
}

QList<ScreenFrame> RecoveryApplicationDelegate::screenPlacements()
{
    QList<ScreenFrame> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect frame = screen->availableGeometry();
        ScreenFrame each {double(frame.x()), double(frame.y()), double(frame.width()),
            double(frame.height()), std::nullopt};
        if (!screen->name().isEmpty())
            each.displayID = screen->name();
        screens.append(each);
    }
    return screens;
}

void RecoveryApplicationDelegate::applyPlacementsToScreens()
{
    const QList<ScreenFrame> screens = screenPlacements();
    for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
        const RecoveryWindow *record = findRecord(m_registry->windows(), it.key());
        if (!record || !record->placement)
            continue;
        const WindowPlacement frame = record->placement->frame(screens);
        it.value()->setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
    }
}

bool RecoveryApplicationDelegate::windowShouldClose(DocumentWindow *window)
{
    const QUuid id = window->id();
    if (m_controllers.value(id) != window)
        return true;
    if (m_approvedWindowClosures.remove(id))
        return true;
    if (m_registry->transitioning())
        return false;
    // The window stays until the registry has stored its text and closed its
    // record; a failure keeps it and shows the alert.
    runRegistryCommand([this, id, weakWindow = QPointer<DocumentWindow>(window)] {
        return closeDocumentWindow(id, weakWindow);
    });
    return false;
}

QCoro::Task<void> RecoveryApplicationDelegate::closeDocumentWindow(
    QUuid id, QPointer<DocumentWindow> window)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    auto closing = m_registry->closeWindow(id);
    co_await std::move(closing);
    if (!self)
        co_return;
    if (window && m_controllers.value(id) == window) {
        m_approvedWindowClosures.insert(id);
        window->close();
        m_approvedWindowClosures.remove(id);
        window->detach();
        window->deleteLater();
    }
    m_controllers.remove(id);
    m_models.remove(id);
    m_restoringMinimizedWindows.remove(id);
}

// ---- Command targets.

std::optional<QUuid> RecoveryApplicationDelegate::commandWindowID() const
{
    if (const auto key = windowIdentifier(QApplication::activeWindow()))
        return key;
    const QList<RecoveryWindow> visible = m_registry->visibleWindows();
    const std::optional<QUuid> focused = m_registry->library().focusedWindowID;
    for (const RecoveryWindow &record : visible) {
        if (focused && record.id == *focused)
            return record.id;
    }
    if (!visible.isEmpty())
        return visible.first().id;
    return std::nullopt;
}

std::optional<QUuid> RecoveryApplicationDelegate::currentWindowRecord() const
{
    if (const std::optional<QUuid> id = commandWindowID()) {
        const RecoveryWindow *record = findRecord(m_registry->windows(), *id);
        if (record && !record->searchViewID)
            return id;
    }
    for (const RecoveryWindow &record : m_registry->visibleWindows()) {
        if (!record.searchViewID)
            return record.id;
    }
    return std::nullopt;
}

std::optional<QUuid> RecoveryApplicationDelegate::currentDocumentID() const
{
    const std::optional<QUuid> key = windowIdentifier(QApplication::activeWindow());
    if (!key)
        return std::nullopt;
    const RecoveryWindow *record = findRecord(m_registry->windows(), *key);
    return record ? record->selected : std::nullopt;
}

bool RecoveryApplicationDelegate::isModalUIActive() const
{
    if (m_filePanelPresented || QApplication::activeModalWidget())
        return true;
    for (const QPointer<QMessageBox> &alert : m_actionAlerts) {
        if (alert && alert->isVisible())
            return true;
    }
    return false;
}

} // namespace vantrel
