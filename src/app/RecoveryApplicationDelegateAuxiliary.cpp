// Auxiliary windows: remembering the window each was opened from and
// returning to it when it closes; the read-only revision window and the
// restore of a retained revision as a new document.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/FilePanels.h"
#include "app/HistoricalRevisionWindow.h"
#include "app/VantrelServices.h"

#include "organizer/OrganizationTourController.h"
#include "starters/SessionStarterPanel.h"

#include "platform/Async.h"
#include "platform/Uuid.h"
#include "registry/LibraryNotOpen.h"
#include "registry/RecoveryBuffer.h"
#include "store/RecoveryStore.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>

namespace vantrel {

namespace {

// Tells the delegate when an adopted window closes. A close request records
// whether the window was key before the system moves the focus on; the hide
// that follows an accepted close (or a hide from code) is the close itself.
// A hide that the window system makes (minimizing) is none.
class AuxiliaryCloseWatcher : public QObject
{
public:
    // The watcher is parented to the window it filters, so it is destroyed with that window and
    // sits among its direct children, where adoptAuxiliaryWindow and releaseAuxiliaryWindows look
    // for it.
    AuxiliaryCloseWatcher(RecoveryApplicationDelegate &delegate, QWidget *window)
        : QObject(window)
        , m_delegate(&delegate)
    {
        // The class has no Q_OBJECT, so findChild cannot pick it out by type; the object name is
        // what identifies it.
        setObjectName(QString::fromLatin1(name));
        window->installEventFilter(this);
    }

    static constexpr const char *name = "vantrel.auxiliaryCloseWatcher";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !m_delegate)
            return false;
        if (event->type() == QEvent::Close) {
            m_wasKey = QApplication::activeWindow() == window;
        } else if (event->type() == QEvent::Hide && !event->spontaneous()
            && !window->isMinimized()) {
            // Example: closing the key window stores true at the Close event; even if another
            // window is active by the time of the Hide, true is reported. A hide from code has no
            // stored value, so the active window is asked now.
            const bool wasKey = m_wasKey.value_or(QApplication::activeWindow() == window);
            // Cleared so that a later hide from code does not reuse the answer of this close.
            m_wasKey.reset();
            m_delegate->windowWillClose(window, wasKey);
        }
        // The filter only observes; returning false lets the window handle its own event.
        return false;
    }

private:
    // Becomes null if the delegate is destroyed before the window; eventFilter then does nothing.
    QPointer<RecoveryApplicationDelegate> m_delegate;
    std::optional<bool> m_wasKey;
};

} // namespace

// Callers pass the result to parseUuid, so a window whose property or object name is not a UUID
// counts as one without a document window's id.
QString RecoveryApplicationDelegate::windowIdentifierString(const QWidget *window)
{
    if (!window)
        return {};
    if (auto *document = qobject_cast<const DocumentWindow *>(window))
        return uuidString(document->id());
    const QVariant identifier = window->property("windowIdentifier");
    return identifier.isValid() ? identifier.toString() : window->objectName();
}

void RecoveryApplicationDelegate::adoptAuxiliaryWindow(QWidget *window)
{
    // Adopting the same window again adds nothing. A second watcher would report one close twice,
    // and the second report would find the remembered origin already taken.
    if (window
        && !window->findChild<QObject *>(
            QString::fromLatin1(AuxiliaryCloseWatcher::name), Qt::FindDirectChildrenOnly))
        new AuxiliaryCloseWatcher(*this, window);
}

void RecoveryApplicationDelegate::rememberAuxiliaryOrigin(QWidget *auxiliary, QWidget *origin)
{
    // Opening an auxiliary window cancels a return still waiting in the event queue, which could
    // otherwise raise an older origin over the new window.
    m_pendingAuxiliaryReturn.reset();
    if (!auxiliary || !origin || origin == auxiliary)
        return;
    const std::optional<QUuid> id = parseUuid(windowIdentifierString(origin));
    // The id alone is not enough: the controller registered under it must be this very window.
    const bool documentWindow = id && m_controllers.value(*id) == origin;
    // An origin may itself be an auxiliary window with an origin. If A was opened from a document
    // window and B from A, closing B leads to A, and closing A leads to the document window.
    const bool chained = m_auxiliaryOrigins.contains(origin);
    if (!documentWindow && !chained)
        return;
    // An entry already present has its connection, so only a new entry makes one. The handler uses
    // the pointer merely as a key, because the widget part of the object is gone when destroyed is
    // emitted.
    if (!m_auxiliaryOrigins.contains(auxiliary)) {
        // A window that goes away without closing leaves no entry behind.
        connect(auxiliary, &QObject::destroyed, this,
            [this](QObject *gone) { m_auxiliaryOrigins.remove(gone); });
    }
    // Replaces an earlier origin, so a window opened again from elsewhere returns to the latest
    // place.
    m_auxiliaryOrigins.insert(auxiliary, origin);
}

QWidget *RecoveryApplicationDelegate::auxiliaryOrigin(QWidget *auxiliary) const
{
    return m_auxiliaryOrigins.value(auxiliary);
}

// Consumes the remembered origin: the entry is taken out before the checks, so it is gone even
// when the answer is null. Whether there was an entry has to be read first, since take removes it.
QWidget *RecoveryApplicationDelegate::auxiliaryReturnTarget(QWidget *closing, bool wasKey)
{
    const bool remembered = m_auxiliaryOrigins.contains(closing);
    const QPointer<QWidget> origin = m_auxiliaryOrigins.take(closing);
    if (m_quitPending || !wasKey || !remembered || !origin)
        return nullptr;
    return isAuxiliaryReturnTarget(origin) ? origin.data() : nullptr;
}

bool RecoveryApplicationDelegate::isAuxiliaryReturnTarget(QWidget *window) const
{
    if (!window || !window->isVisible() || window->isMinimized() || hasAttachedSheet(window))
        return false;
    const std::optional<QUuid> id = parseUuid(windowIdentifierString(window));
    // A window without a UUID has no controller or registry record to compare, so being visible,
    // not minimized and free of a sheet is enough.
    if (!id)
        return true;
    if (m_controllers.value(*id) != window)
        return false;
    const QList<RecoveryWindow> visible = m_registry->visibleWindows();
    const auto record = std::find_if(
        visible.begin(), visible.end(), [&](const RecoveryWindow &each) { return each.id == *id; });
    if (record == visible.end())
        return false;
    // While a workspace is focused, a document window outside it is refused; with no focus, being
    // among the visible records suffices.
    const std::optional<VantrelWorkspace> focused = m_registry->focusedWorkspace();
    return !focused || focused->includes(*record);
}

void RecoveryApplicationDelegate::returnFromAuxiliaryWindow(QWidget *closing, bool wasKey)
{
    QWidget *target = auxiliaryReturnTarget(closing, wasKey);
    if (!target)
        return;
    // The token marks this return as the current one. A newer return overwrites it and
    // rememberAuxiliaryOrigin clears it, and the queued call then finds a mismatch and stops,
    // leaving the newer value untouched.
    const QUuid token = newUuid();
    m_pendingAuxiliaryReturn = token;
    // Deferred, so that the window finishes closing (and the system makes
    // its own choice of the next key window) first.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<RecoveryApplicationDelegate>(this), token,
            closingWindow = QPointer<QWidget>(closing), origin = QPointer<QWidget>(target)] {
            if (!self || self->m_pendingAuxiliaryReturn != token)
                return;
            // windowWillClose may have deleted the window by now, so null counts as closed. A
            // window shown again in the meantime calls the return off.
            const bool closed = !closingWindow || !closingWindow->isVisible();
            // The target was checked before queuing, but it may since have been hidden, minimized
            // or given a sheet, so it is checked again.
            if (!self->m_quitPending && self->applicationIsActive() && closed && origin
                && self->isAuxiliaryReturnTarget(origin)) {
                if (const std::optional<QUuid> id = parseUuid(windowIdentifierString(origin))) {
                    self->makeDocumentWindow(*id, true, true);
                } else {
                    origin->raise();
                    origin->activateWindow();
                }
            }
            self->m_pendingAuxiliaryReturn.reset();
        },
        Qt::QueuedConnection);
}

void RecoveryApplicationDelegate::releaseAuxiliaryWindows()
{
    m_auxiliaryOrigins.clear();
    // An open tour's window goes with its controller, without its callback.
    m_organizationTour.reset();
    // The pointers are copied before the members are cleared. Being QPointers, they read null for
    // a window that was destroyed along with an earlier one in the list.
    const QList<QPointer<QWidget>> windows {
        m_historicalPreview.data(), m_organizer, m_settingsWindow, m_sessionStarterWindow.data()};
    m_historicalPreview = nullptr;
    m_sessionStarterWindow = nullptr;
    for (const QPointer<QWidget> &window : windows) {
        if (!window)
            continue;
        // The watcher goes first, so that nothing happening while the window is torn down reaches
        // windowWillClose. Deleting null is harmless when the window was never adopted.
        delete window->findChild<QObject *>(
            QString::fromLatin1(AuxiliaryCloseWatcher::name), Qt::FindDirectChildrenOnly);
        delete window.data();
    }
}

void RecoveryApplicationDelegate::windowWillClose(QWidget *window, bool wasKey)
{
    if (!window)
        return;
    // The return is queued before the window is given up below. Windows other than the two handled
    // here get nothing more than this.
    returnFromAuxiliaryWindow(window, wasKey);
    if (m_historicalPreview && m_historicalPreview == window) {
        // The window and its read-only buffer go with it.
        m_historicalPreview = nullptr;
        // This call comes from the event filter during the window's own hide event, so deletion
        // must wait for the event loop; an immediate delete would destroy the watcher while it is
        // still running.
        window->deleteLater();
    }
    if (m_sessionStarterWindow && m_sessionStarterWindow == window) {
        // The panel and its form go with it; the next showing builds new ones.
        m_sessionStarterWindow = nullptr;
        window->deleteLater();
    }
}

// ---- The read-only revision window.

void RecoveryApplicationDelegate::showHistoricalRevision(
    const TextSearchHit &hit, const QString &text)
{
    // With no record there is nothing to show, but the transitioning flag must still be lowered:
    // commands such as presentNewWindow refuse to run while it is set.
    if (!hit.source->record) {
        m_registry->setTransitioning(false);
        return;
    }
    const RecoveryDocument &record = *hit.source->record;
    auto buffer = std::make_shared<RecoveryBuffer>(
        record, text, m_services.pools(), m_services.notifications());
    buffer->setBusy(true);
    buffer->setNotice(QStringLiteral("Historical revision · read-only"));
    // A fresh id for this showing. The pending selection and showRevision must receive the same
    // one, or the selection would name a different window.
    const QUuid windowID = newUuid();
    if (!hit.isPath)
        buffer->pendingSearchSelection = RecoveryBuffer::SearchSelection {windowID, hit.range};

    HistoricalRevisionWindow *window = m_historicalPreview;
    // One window serves successive revisions; it is created and adopted only when none is open.
    if (!window) {
        window = new HistoricalRevisionWindow(*this);
        adoptAuxiliaryWindow(window);
        m_historicalPreview = window;
    }
    window->setWindowTitle(QStringLiteral("Read-only revision — ") + record.title);
    window->showRevision(std::move(buffer), uuidString(windowID));
    window->show();
    window->raise();
    window->activateWindow();
    m_registry->setTransitioning(false);
}

RecoveryDocument RecoveryApplicationDelegate::storeRecoveredCopy(
    RecoveryStore &store, const RecoveryDocument &record)
{
    QString text;
    {
        // The lock covers just the read and is released while the copy is put together, then taken
        // again for the commit.
        const RecoveryStore::Lock lock = store.lock();
        text = store.revisionContent(record);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    RecoveryDocument copy;
    copy.id = newUuid();
    copy.createdAt = now;
    copy.updatedAt = now;
    copy.title = record.title + QStringLiteral(" — recovered");
    // Held as the display title too: the automatic title follows the text's
    // first line, which would name the copy exactly like its source.
    copy.displayTitle = copy.title;
    copy.encoding = record.encoding;
    // The copy has no file of its own: saving it never writes the original.
    copy.originPath = record.externalPath ? record.externalPath : record.originPath;
    copy.languageName = record.languageName;
    fillLanguageFromPath(copy);
    const QDateTime revisionTime = QDateTime::currentDateTimeUtc();
    const RecoveryStore::Lock lock = store.lock();
    return store.transaction([&] { return store.commitRevision(copy, text, revisionTime); });
}

QCoro::Task<void> RecoveryApplicationDelegate::restoreRevisionAsNewDocument(RecoveryDocument record)
{
    // The delegate may be destroyed while the command is awaited, so its members are used
    // afterwards only if this pointer still holds.
    QPointer<RecoveryApplicationDelegate> self(this);
    std::optional<QUuid> shown;
    auto command = runRegistryCommand([this, record, &shown]() -> QCoro::Task<void> {
        const std::shared_ptr<RecoveryStore> store = m_registry->store();
        if (!store)
            throw libraryNotOpen();
        QPointer<DocumentRegistry> registry(m_registry.get());
        // The job holds its own shared pointer to the store and a copy of the record, so neither
        // depends on the delegate while it runs in the background.
        auto storing = runInBackground(m_services.pools().userInitiated(),
            [store, record] { return storeRecoveredCopy(*store, record); });
        const RecoveryDocument stored = co_await std::move(storing);
        if (!registry)
            throw libraryNotOpen();
        // The registry gets the stored copy's header before it is asked to open the document by
        // its id.
        registry->updateHeader(stored);
        auto opening = registry->openDocument(stored.id);
        shown = co_await std::move(opening);
    });
    co_await std::move(command);
    // The id is set only once the document has opened, so a command that ends early shows no
    // window.
    if (!self || !shown)
        co_return;
    refreshWindows();
    makeDocumentWindow(*shown, false, true);
}

} // namespace vantrel
