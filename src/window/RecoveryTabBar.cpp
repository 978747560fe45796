#include "window/RecoveryTabBar.h"

#include "platform/ShownText.h"
#include "platform/widgets/ThemedIcon.h"
#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryTabCommands.h"
#include "window/RecoveryTabItem.h"
#include "window/RecoveryWindowView.h"
#include "window/RecoveryWindowModel.h"
#include "window/TabDragPayload.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace vantrel {

namespace {

constexpr int kStripHeight = 36;
// The gap between two tabs.
constexpr int kTabGap = 1;
// How far on either side of the strip's visible part its row holds tabs, at
// least: a window may hold thousands of tabs, and Qt weighs each widget it
// shows, moves or repaints against all of its siblings, so the row holds the
// tabs within reach of the view, not all of them.
constexpr int kTabReach = 2048;

QString shortcutText(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

} // namespace

// The row of tabs inside the strip's scroll area. The bar places the tabs on
// it side by side itself: a window may hold thousands of tabs, and a layout
// would measure and place all of them again for each tab added, where a tab
// added at the end only has to go after the last one. The row is as wide as
// all of the tabs (the scroll area stretches it to its own width when it is
// wider), and holds those near the strip's visible part.
class TabStripRow : public QWidget
{
public:
    using QWidget::QWidget;

    void setContentWidth(int width)
    {
        if (width == m_contentWidth)
            return;
        m_contentWidth = width;
        updateGeometry();
        if (QWidget *area = parentWidget())
            resize(std::max(width, area->width()), height());
    }
    QSize sizeHint() const override { return QSize(m_contentWidth, kStripHeight); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Called after the row's font or style changed: the tabs' widths follow
    // their text's.
    std::function<void()> metricsChanged;

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            && metricsChanged) {
            // Once the tabs have taken the change too.
            QMetaObject::invokeMethod(
                this, [this] { metricsChanged(); }, Qt::QueuedConnection);
        }
    }

    // The tabs fill the row's height.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (event->size().height() == event->oldSize().height())
            return;
        for (QObject *child : children()) {
            if (auto *tab = qobject_cast<RecoveryTabItem *>(child))
                tab->resize(tab->width(), height());
        }
    }

private:
    int m_contentWidth = 0;
};

RecoveryTabBar::RecoveryTabBar(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_application(application)
    , m_libraryToggle(new QToolButton(this))
    , m_strip(new QScrollArea(this))
    , m_stripRow(new TabStripRow)
    , m_farTabs(nullptr)
    , m_switcher(new QToolButton(this))
    , m_actions(new QToolButton(this))
    , m_actionsMenu(new QMenu(this))
    , m_newTab(new QPushButton(this))
    , m_commands(std::make_unique<RecoveryTabCommands>(registry, model, application, this))
    , m_contextMenu(new QMenu(this))
    , m_importRefresh(new QTimer(this))
{
    m_importRefresh->setSingleShot(true);
    connect(m_importRefresh, &QTimer::timeout, this, &RecoveryTabBar::refresh);
    // The import's end shows the tabs it still holds back at once.
    connect(&registry, &DocumentRegistry::fileImportChanged, this, [this] {
        if (m_importRefresh->isActive() && !importsIntoWindow())
            refreshNow();
    });

    setObjectName(QStringLiteral("tab.bar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);

    m_libraryToggle->setObjectName(QStringLiteral("library.toggle"));
    m_libraryToggle->setAutoRaise(true);
    setThemedSymbolOrWord(
        *m_libraryToggle, QStringLiteral("view-left-pane-symbolic"), QStringLiteral("Library"));
    m_libraryToggle->setAccessibleName(QStringLiteral("Library"));
    m_libraryToggle->setToolTip(
        QStringLiteral("Show or hide Library (%1)")
            .arg(shortcutText(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L))));
    connect(m_libraryToggle, &QToolButton::clicked, this, &RecoveryTabBar::toggleLibrary);
    // Without a sidebar the toggle only hides a library panel that shows.
    const auto enableLibraryToggle = [this] {
        m_libraryToggle->setEnabled(m_application.showsLibrarySidebar()
            || m_model.presentation().libraryVisible.value_or(false));
    };
    enableLibraryToggle();
    connect(&m_model, &RecoveryWindowModel::presentationChanged, this, enableLibraryToggle);

    m_strip->setObjectName(QStringLiteral("tab.strip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFixedHeight(kStripHeight);
    m_strip->setWidgetResizable(true);
    m_strip->setWidget(m_stripRow);
    m_stripRow->metricsChanged = [this] { placeTabs(0); };
    // In the strip, so that the tabs it holds take the row's font and style.
    m_farTabs = new QWidget(m_strip->viewport());
    m_farTabs->setObjectName(QStringLiteral("tab.strip.far"));
    m_farTabs->hide();
    connect(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this,
        &RecoveryTabBar::placeNearTabsInRow);
    // Tabs beyond the strip's width come into reach with the mouse wheel, and
    // the selected tab stays in view when the strip narrows.
    m_strip->installEventFilter(this);
    m_strip->viewport()->installEventFilter(this);

    m_switcher->setObjectName(QStringLiteral("document.switcher"));
    m_switcher->setAutoRaise(true);
    m_switcher->setIcon(themedIcon(
        QStringLiteral("view-list-symbolic"), QStyle::SP_FileDialogDetailedView, m_switcher));
    m_switcher->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_switcher->setToolTip(QStringLiteral("Switch Document (%1)")
                               .arg(shortcutText(QKeyCombination(Qt::ControlModifier, Qt::Key_P))));
    connect(m_switcher, &QToolButton::clicked, this, &RecoveryTabBar::showDocumentSwitcher);
    // Disabled where the application has no Quick Open to show.
    m_switcher->setEnabled(m_application.canShowQuickOpen());

    m_actions->setObjectName(QStringLiteral("document.actions"));
    m_actions->setAccessibleName(QStringLiteral("Document Actions"));
    m_actions->setAutoRaise(true);
    setThemedSymbolOrWord(*m_actions, QStringLiteral("view-more-symbolic"), QStringLiteral("…"));
    attachPopupMenu(*m_actions, *m_actionsMenu);
    m_actionsMenu->setObjectName(QStringLiteral("document.actionsMenu"));
    connect(m_actionsMenu, &QMenu::aboutToShow, this, [this] {
        const RecoveryWindow *record = RecoveryWindowView::findRecord(m_registry, m_model.id());
        if (record && record->selected)
            m_commands->fillDocumentActionsMenu(m_actionsMenu, *record->selected);
        else
            m_actionsMenu->clear();
    });
    m_contextMenu->setObjectName(QStringLiteral("tab.contextMenu"));
    setAcceptDrops(true);

    m_newTab->setObjectName(QStringLiteral("tab.new"));
    setThemedSymbolOrWord(*m_newTab, QStringLiteral("list-add"), QStringLiteral("+"));
    m_newTab->setToolTip(QStringLiteral("New tab"));
    m_newTab->setFocusPolicy(Qt::NoFocus);
    connect(m_newTab, &QPushButton::clicked, this,
        [this] { m_application.openNewWindow(m_application.currentWindowRecord()); });

    row->addWidget(m_libraryToggle);
    if (QWidget *sessionSwitcher = m_application.makeSessionSwitcher(registry, model, this))
        row->addWidget(sessionSwitcher);
    row->addWidget(m_strip, 1);
    row->addWidget(m_switcher);
    row->addWidget(m_actions);
    row->addWidget(m_newTab);
    refresh();
}

RecoveryTabBar::~RecoveryTabBar()
{
    for (const BufferWatch &watch : std::as_const(m_bufferWatches)) {
        for (const QMetaObject::Connection &connection : watch.connections)
            disconnect(connection);
    }
}

bool RecoveryTabBar::importsIntoWindow() const
{
    const std::optional<FileImportProgress> &import = m_registry.fileImport();
    return import && import->running && import->windowID == m_model.id();
}

void RecoveryTabBar::refresh()
{
    if (importsIntoWindow() && m_refreshedAt.isValid() && importRefreshInterval.count() > 0) {
        const auto interval = std::max<std::chrono::milliseconds>(
            importRefreshInterval, std::chrono::ceil<std::chrono::milliseconds>(8 * m_refreshCost));
        const auto since = std::chrono::milliseconds(m_refreshedAt.elapsed());
        if (since < interval) {
            // The timer is not restarted: a steady stream of changes must
            // not put the strip off for good.
            if (!m_importRefresh->isActive())
                m_importRefresh->start(interval - since);
            return;
        }
    }
    refreshNow();
}

void RecoveryTabBar::refreshNow()
{
    m_importRefresh->stop();
    m_refreshedAt.start();
    const auto measured = qScopeGuard(
        [this] { m_refreshCost = std::chrono::nanoseconds(m_refreshedAt.nsecsElapsed()); });
    m_refreshScheduled = false;
    const QList<QUuid> documents = m_registry.visibleDocuments(m_model.id());
    const RecoveryWindow *record = RecoveryWindowView::findRecord(m_registry, m_model.id());
    const std::optional<QUuid> selected = record ? record->selected : std::nullopt;

    bool same = documents.size() == m_tabs.size();
    for (qsizetype i = 0; same && i < documents.size(); ++i)
        same = m_tabs.at(i)->documentID() == documents.at(i);
    // Only the tabs whose document's header, selection or buffer changed
    // are read again: a window may hold thousands of tabs, and files
    // opening into it change a few of them at a time.
    QSet<QUuid> changed;
    // The first tab whose place or width may have changed.
    qsizetype moved = same ? m_tabs.size() : rebuildTabs(documents, changed);
    watchBuffers(changed);
    const std::optional<QList<QUuid>> changedHeaders
        = m_tabsRead ? m_registry.headerChangesSince(m_headersSeen) : std::nullopt;
    m_headersSeen = m_registry.headerChangeCount();
    m_tabsRead = true;
    const auto refreshTab = [&](qsizetype i) {
        if (m_tabs.at(i)->refresh(m_registry, selected))
            moved = std::min(moved, i);
    };
    if (!changedHeaders) {
        m_buffersChanged.clear();
        for (qsizetype i = 0; i < m_tabs.size(); ++i)
            refreshTab(i);
    } else {
        changed.unite(std::exchange(m_buffersChanged, {}));
        for (const QUuid &id : *changedHeaders)
            changed.insert(id);
        for (const std::optional<QUuid> &each : {m_tabsSelection, selected}) {
            if (each)
                changed.insert(*each);
        }
        for (const QUuid &id : std::as_const(changed)) {
            if (const auto at = m_tabIndex.constFind(id); at != m_tabIndex.cend())
                refreshTab(*at);
        }
    }
    m_tabsSelection = selected;
    if (moved < m_tabs.size() || !same)
        placeTabs(moved);

    m_switcher->setText(QString::number(documents.size()));
    m_actions->setVisible(selected.has_value());
    if (selected) {
        const std::optional<RecoveryDocument> header = m_registry.header(*selected);
        const QString title = header ? header->title : QStringLiteral("Untitled");
        m_actions->setToolTip(plainToolTip(
            QStringLiteral("Document actions for %1: display title, history and checkpoints")
                .arg(title)));
    }

    // The strip follows a change of the selection, not the first display.
    if (selected != m_shownSelection) {
        m_shownSelection = selected;
        if (selected && isVisible())
            scrollToSelectedTab();
    }
}

qsizetype RecoveryTabBar::rebuildTabs(const QList<QUuid> &documents, QSet<QUuid> &made)
{
    // The tabs that keep their place at the front stay as they are: files
    // opening into a window add tabs at the end, and each batch then costs
    // its own tabs, not the thousands before them.
    qsizetype unchanged = 0;
    while (unchanged < m_tabs.size() && unchanged < documents.size()
        && m_tabs.at(unchanged)->documentID() == documents.at(unchanged))
        ++unchanged;
    QHash<QUuid, RecoveryTabItem *> kept;
    for (qsizetype i = m_tabs.size() - 1; i >= unchanged; --i)
        kept.insert(m_tabs.at(i)->documentID(), m_tabs.at(i));
    m_tabs.resize(unchanged);
    for (qsizetype i = unchanged; i < documents.size(); ++i) {
        const QUuid &id = documents.at(i);
        RecoveryTabItem *tab = kept.take(id);
        if (!tab) {
            made.insert(id);
            tab = new RecoveryTabItem(id, m_farTabs);
            connect(tab, &RecoveryTabItem::clicked, this, [this, id] { selectTab(id); });
            tab->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tab, &QWidget::customContextMenuRequested, this,
                [this, tab, id](QPoint at) { tabContextMenu(id)->popup(tab->mapToGlobal(at)); });
            const QUuid windowID = m_model.id();
            tab->dragData
                = [windowID, id] { return new TabDragMimeData(tabDragPayload(windowID, id)); };
        }
        m_tabIndex.insert(id, m_tabs.size());
        m_tabs.append(tab);
    }
    // A tab may go while its own click is being handled.
    for (RecoveryTabItem *gone : std::as_const(kept)) {
        // A document listed twice keeps the place of its tab that stays.
        const auto at = m_tabIndex.constFind(gone->documentID());
        if (at != m_tabIndex.cend() && (*at >= m_tabs.size() || m_tabs.at(*at) == gone))
            m_tabIndex.erase(at);
        gone->hide();
        gone->deleteLater();
    }
    return unchanged;
}

// Places the tabs from `from` on, each after the one before it, at the width
// it asks for; the tabs before it stay where they are. A tab outside the row
// keeps the place it has in it.
void RecoveryTabBar::placeTabs(qsizetype from)
{
    int x = 0;
    if (from > 0) {
        const QRect before = m_tabs.at(from - 1)->geometry();
        x = before.x() + before.width() + kTabGap;
    }
    const int height = m_stripRow->height();
    for (qsizetype i = from; i < m_tabs.size(); ++i) {
        RecoveryTabItem *tab = m_tabs.at(i);
        const int width = tab->sizeHint().width();
        tab->setGeometry(x, 0, width, height);
        x += width + kTabGap;
    }
    m_stripRow->setContentWidth(m_tabs.isEmpty() ? 0 : x - kTabGap);
    placeNearTabsInRow();
}

void RecoveryTabBar::placeNearTabsInRow()
{
    const int view = m_strip->viewport()->width();
    const int reach = std::max(view, kTabReach);
    const int shownFrom = m_strip->horizontalScrollBar()->value();
    const int left = shownFrom - reach;
    const int right = shownFrom + view + reach;
    // The tabs lie in order from the left: the near ones are found by
    // halving, and the work is theirs, however many tabs there are.
    const auto first = std::partition_point(m_tabs.cbegin(), m_tabs.cend(),
        [&](const RecoveryTabItem *tab) { return tab->geometry().right() < left; });
    const auto end = std::partition_point(
        first, m_tabs.cend(), [&](const RecoveryTabItem *tab) { return tab->x() <= right; });
    const QSet<const RecoveryTabItem *> near(first, end);
    // A tab that went is hidden in the row until it is deleted.
    const QObjectList inRow = m_stripRow->children();
    for (QObject *child : inRow) {
        auto *tab = qobject_cast<RecoveryTabItem *>(child);
        if (tab && !tab->isHidden() && !near.contains(tab))
            tab->setParent(m_farTabs);
    }
    const int height = m_stripRow->height();
    for (auto each = first; each != end; ++each) {
        RecoveryTabItem *tab = *each;
        if (tab->parentWidget() != m_stripRow) {
            const QRect place = tab->geometry();
            tab->setParent(m_stripRow);
            tab->setGeometry(place.x(), 0, place.width(), height);
        }
        if (tab->isHidden())
            tab->show();
    }
}

// Edits and stores of a loaded document change its modified dot. The
// registry keeps few texts loaded, so they are walked rather than the tabs.
void RecoveryTabBar::watchBuffers(QSet<QUuid> &changed)
{
    for (auto watch = m_bufferWatches.begin(); watch != m_bufferWatches.end();) {
        const std::shared_ptr<RecoveryBuffer> watched = watch->buffer.lock();
        if (watched && m_tabIndex.contains(watch.key())
            && m_registry.loadedBuffer(watch.key()) == watched) {
            ++watch;
            continue;
        }
        for (const QMetaObject::Connection &connection : std::as_const(watch->connections))
            disconnect(connection);
        changed.insert(watch.key());
        watch = m_bufferWatches.erase(watch);
    }
    const QHash<QUuid, std::shared_ptr<RecoveryBuffer>> &buffers = m_registry.buffers();
    for (auto loaded = buffers.cbegin(); loaded != buffers.cend(); ++loaded) {
        const QUuid id = loaded.key();
        if (!loaded.value() || !m_tabIndex.contains(id) || m_bufferWatches.contains(id))
            continue;
        RecoveryBuffer *source = loaded.value().get();
        const auto later = [this, id] {
            m_buffersChanged.insert(id);
            scheduleRefresh();
        };
        BufferWatch watch {loaded.value(), {}};
        watch.connections << connect(source, &RecoveryBuffer::willChange, this, later)
                          << connect(source, &RecoveryBuffer::retentionChanged, this, later)
                          << connect(
                                 source, &RecoveryBuffer::originalAvailabilityChanged, this, later)
                          << connect(source, &RecoveryBuffer::fileMatchesSavedVersionChanged, this,
                                 later);
        m_bufferWatches.insert(id, std::move(watch));
        changed.insert(id);
    }
}

void RecoveryTabBar::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshScheduled)
            refresh();
    });
}

void RecoveryTabBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scrollToSelectedTab();
}

bool RecoveryTabBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_strip && event->type() == QEvent::Resize) {
        placeNearTabsInRow();
        QTimer::singleShot(0, this, [this] { scrollToSelectedTab(); });
    } else if (watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        // Either direction of the wheel moves the strip sideways.
        int delta = pixels.isNull() ? (angle.x() != 0 ? angle.x() : angle.y()) / 2
                                    : (pixels.x() != 0 ? pixels.x() : pixels.y());
        QScrollBar *bar = m_strip->horizontalScrollBar();
        bar->setValue(bar->value() - delta);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The selected tab comes wholly into view, or its middle when it is wider
// than the strip; the strip then holds the tabs near it.
void RecoveryTabBar::scrollToSelectedTab()
{
    if (!m_shownSelection)
        return;
    const auto at = m_tabIndex.constFind(*m_shownSelection);
    if (at == m_tabIndex.cend() || *at >= m_tabs.size())
        return;
    const QRect place = m_tabs.at(*at)->geometry();
    QScrollBar *bar = m_strip->horizontalScrollBar();
    const int view = m_strip->viewport()->width();
    if (place.width() > view)
        bar->setValue(place.center().x() - view / 2);
    else if (place.x() + place.width() > bar->value() + view)
        bar->setValue(place.x() + place.width() - view);
    else if (place.x() < bar->value())
        bar->setValue(place.x());
}

void RecoveryTabBar::toggleLibrary()
{
    if (!m_model.presentation().libraryVisible.value_or(false))
        m_model.setLibraryVisible(true);
    else
        m_model.setLibraryVisible(m_model.isPreviewExpanded());
}

void RecoveryTabBar::showDocumentSwitcher()
{
    m_model.quickOpenScope = QStringLiteral("open");
    m_model.setShowQuickOpen(true);
}

void RecoveryTabBar::selectTab(const QUuid &documentID)
{
    const QUuid windowID = m_model.id();
    DocumentRegistry *registry = &m_registry;
    startGuardedRegistryCommand(m_registry, m_application, this, [registry, documentID, windowID] {
        return registry->selectDocument(documentID, windowID);
    });
}

QMenu *RecoveryTabBar::tabContextMenu(const QUuid &documentID)
{
    m_commands->fillTabContextMenu(m_contextMenu, documentID);
    return m_contextMenu;
}

// Only a tab dragged from a window of this program is taken: a drag from
// elsewhere has no source here, and only our own tab data carries a payload.
bool RecoveryTabBar::takesTabDrop(const QMimeData *data, const QObject *source)
{
    return source && TabDragMimeData::payload(data).has_value();
}

// The drop is taken at once; a payload that names no tab moves nothing.
bool RecoveryTabBar::dropTab(const QMimeData *data, const QObject *source)
{
    if (!takesTabDrop(data, source))
        return false;
    m_commands->moveDroppedTab(parseTabDragPayload(TabDragMimeData::payload(data)));
    return true;
}

void RecoveryTabBar::dragEnterEvent(QDragEnterEvent *event)
{
    if (takesTabDrop(event->mimeData(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RecoveryTabBar::dragMoveEvent(QDragMoveEvent *event)
{
    if (takesTabDrop(event->mimeData(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RecoveryTabBar::dropEvent(QDropEvent *event)
{
    if (dropTab(event->mimeData(), event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace vantrel
