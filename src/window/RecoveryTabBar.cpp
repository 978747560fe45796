#include "window/RecoveryTabBar.h"

#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryTabItem.h"
#include "window/RecoveryWindowView.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace vantrel {

namespace {

constexpr int kStripHeight = 36;

QString shortcutText(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

QIcon themeIcon(const char *name, const QIcon &fallback = QIcon())
{
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

} // namespace

RecoveryTabBar::RecoveryTabBar(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_application(application)
    , m_libraryToggle(new QToolButton(this))
    , m_strip(new QScrollArea(this))
    , m_stripRow(new QWidget)
    , m_stripLayout(new QHBoxLayout(m_stripRow))
    , m_switcher(new QToolButton(this))
    , m_actions(new QToolButton(this))
    , m_actionsMenu(new QMenu(this))
    , m_newTab(new QPushButton(this))
{
    setObjectName(QStringLiteral("tab.bar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);

    m_libraryToggle->setObjectName(QStringLiteral("library.toggle"));
    m_libraryToggle->setAutoRaise(true);
    m_libraryToggle->setIcon(themeIcon("view-left-pane-symbolic"));
    m_libraryToggle->setText(QStringLiteral("Library"));
    m_libraryToggle->setAccessibleName(QStringLiteral("Library"));
    m_libraryToggle->setToolTip(
        QStringLiteral("Show or hide Library (%1)")
            .arg(shortcutText(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_L))));
    connect(m_libraryToggle, &QToolButton::clicked, this, &RecoveryTabBar::toggleLibrary);

    m_strip->setObjectName(QStringLiteral("tab.strip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFixedHeight(kStripHeight);
    m_strip->setWidgetResizable(true);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(1);
    m_stripLayout->addStretch(1);
    m_strip->setWidget(m_stripRow);

    m_switcher->setObjectName(QStringLiteral("document.switcher"));
    m_switcher->setAutoRaise(true);
    m_switcher->setIcon(
        themeIcon("view-list-symbolic", style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    m_switcher->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_switcher->setToolTip(QStringLiteral("Switch Document (%1)")
                               .arg(shortcutText(QKeyCombination(Qt::ControlModifier, Qt::Key_P))));
    connect(m_switcher, &QToolButton::clicked, this, &RecoveryTabBar::showDocumentSwitcher);
    // Disabled until Quick Open and the document commands exist: neither
    // the switcher nor the actions menu reaches anything before then.
    m_switcher->setEnabled(false);

    m_actions->setObjectName(QStringLiteral("document.actions"));
    m_actions->setAccessibleName(QStringLiteral("Document Actions"));
    m_actions->setAutoRaise(true);
    m_actions->setIcon(themeIcon("view-more-symbolic"));
    m_actions->setText(QStringLiteral("…"));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setMenu(m_actionsMenu);
    m_actions->setEnabled(false);

    m_newTab->setObjectName(QStringLiteral("tab.new"));
    m_newTab->setIcon(themeIcon("list-add"));
    if (m_newTab->icon().isNull())
        m_newTab->setText(QStringLiteral("+"));
    m_newTab->setToolTip(QStringLiteral("New tab"));
    m_newTab->setFocusPolicy(Qt::NoFocus);
    connect(m_newTab, &QPushButton::clicked, this,
        [this] { m_application.openNewWindow(m_application.currentWindowRecord()); });

    row->addWidget(m_libraryToggle);
    row->addWidget(m_strip, 1);
    row->addWidget(m_switcher);
    row->addWidget(m_actions);
    row->addWidget(m_newTab);
    refresh();
}

RecoveryTabBar::~RecoveryTabBar()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
}

void RecoveryTabBar::refresh()
{
    m_refreshScheduled = false;
    const QList<QUuid> documents = m_registry.visibleDocuments(m_model.id());
    const RecoveryWindow *record = RecoveryWindowView::findRecord(m_registry, m_model.id());
    const std::optional<QUuid> selected = record ? record->selected : std::nullopt;

    bool same = documents.size() == m_tabs.size();
    for (qsizetype i = 0; same && i < documents.size(); ++i)
        same = m_tabs.at(i)->documentID() == documents.at(i);
    if (!same)
        rebuildTabs(documents);
    for (RecoveryTabItem *tab : std::as_const(m_tabs))
        tab->refresh(m_registry, selected);
    watchBuffers(documents);

    m_switcher->setText(QString::number(documents.size()));
    m_actions->setVisible(selected.has_value());
    if (selected) {
        const std::optional<RecoveryDocument> header = m_registry.header(*selected);
        const QString title = header ? header->title : QStringLiteral("Untitled");
        m_actions->setToolTip(QStringLiteral("Document actions for %1: display title, history and "
                                             "checkpoints")
                                  .arg(title));
    }

    // The strip follows a change of the selection, not the first display.
    if (selected != m_shownSelection) {
        m_shownSelection = selected;
        if (selected && isVisible())
            scrollToSelectedTab();
    }
}

void RecoveryTabBar::rebuildTabs(const QList<QUuid> &documents)
{
    QHash<QUuid, RecoveryTabItem *> kept;
    for (RecoveryTabItem *tab : std::as_const(m_tabs)) {
        m_stripLayout->removeWidget(tab);
        kept.insert(tab->documentID(), tab);
    }
    m_tabs.clear();
    for (const QUuid &id : documents) {
        RecoveryTabItem *tab = kept.take(id);
        if (!tab) {
            tab = new RecoveryTabItem(id, m_stripRow);
            connect(tab, &RecoveryTabItem::clicked, this, [this, id] { selectTab(id); });
        }
        m_stripLayout->insertWidget(m_tabs.size(), tab);
        tab->show();
        m_tabs.append(tab);
    }
    // A tab may go while its own click is being handled.
    for (RecoveryTabItem *gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
}

// Edits and stores of a loaded document change its modified dot.
void RecoveryTabBar::watchBuffers(const QList<QUuid> &documents)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
    m_bufferConnections.clear();
    for (const QUuid &id : documents) {
        const std::shared_ptr<RecoveryBuffer> buffer = m_registry.loadedBuffer(id);
        if (!buffer)
            continue;
        RecoveryBuffer *source = buffer.get();
        const auto later = [this] { scheduleRefresh(); };
        m_bufferConnections << connect(source, &RecoveryBuffer::willChange, this, later)
                            << connect(source, &RecoveryBuffer::retentionChanged, this, later)
                            << connect(source, &RecoveryBuffer::originalAvailabilityChanged, this,
                                   later)
                            << connect(source, &RecoveryBuffer::fileMatchesSavedVersionChanged,
                                   this, later);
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

void RecoveryTabBar::scrollToSelectedTab()
{
    if (!m_shownSelection)
        return;
    for (RecoveryTabItem *tab : std::as_const(m_tabs)) {
        if (tab->documentID() == *m_shownSelection) {
            m_stripRow->adjustSize();
            m_strip->ensureWidgetVisible(tab, 0, 0);
            return;
        }
    }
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

} // namespace vantrel
