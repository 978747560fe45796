/*
 * Shows one window's tab titles and the selected document's text, read from the registry each time
 * refresh() is called. When the selected text is not loaded yet, refresh() starts a load and
 * returns, and the load calls refresh() again once the buffer is there. One load runs at a time,
 * guarded by m_loading.
 */
#include "app/PlainWindowContent.h"

#include "registry/DocumentRegistry.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QVBoxLayout>

namespace vantrel {

PlainWindowContent::PlainWindowContent(DocumentRegistry &registry, const QUuid &windowID)
    : m_registry(registry)
    , m_windowID(windowID)
    , m_error(new QLabel(this))
    , m_tabs(new QTabBar(this))
    , m_text(new QPlainTextEdit(this))
{
    m_error->setObjectName(QStringLiteral("windowError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    m_tabs->setObjectName(QStringLiteral("windowTabs"));
    m_text->setObjectName(QStringLiteral("documentText"));
    m_text->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_error);
    layout->addWidget(m_tabs);
    layout->addWidget(m_text, 1);
}

void PlainWindowContent::refresh()
{
    m_error->setText(m_registry.error().value_or(QString()));
    m_error->setVisible(m_registry.error().has_value());
    const QList<QUuid> documents = m_registry.visibleDocuments(m_windowID);
    std::optional<QUuid> selected;
    for (const RecoveryWindow &window : m_registry.windows()) {
        if (window.id == m_windowID)
            selected = window.selected;
    }
    // Keeps the tab bar from signalling while its tabs are reused, added and removed to match the
    // documents.
    const QSignalBlocker blocker(m_tabs);
    while (m_tabs->count() > documents.size())
        m_tabs->removeTab(m_tabs->count() - 1);
    for (qsizetype index = 0; index < documents.size(); ++index) {
        const auto header = m_registry.header(documents[index]);
        const QString title = header ? header->title : QStringLiteral("Untitled");
        if (index < m_tabs->count())
            m_tabs->setTabText(int(index), title);
        else
            m_tabs->addTab(title);
        if (selected && documents[index] == *selected)
            m_tabs->setCurrentIndex(int(index));
    }
    if (!selected) {
        m_text->clear();
        return;
    }
    if (const auto buffer = m_registry.loadedBuffer(*selected)) {
        // Setting equal text again would reset the scroll position and the selection.
        if (m_text->toPlainText() != buffer->text())
            m_text->setPlainText(buffer->text());
        return;
    }
    if (m_loading)
        return;
    m_loading = true;
    // The lambda captures nothing: its arguments are copied into the coroutine and stay valid
    // while it waits, and the guarded pointers tell whether widget and registry still exist.
    [](QPointer<PlainWindowContent> self, QPointer<DocumentRegistry> registry,
        QUuid documentID) -> QCoro::Task<void> {
        try {
            auto loading = registry->buffer(documentID);
            co_await std::move(loading);
        } catch (...) {
            // The window shows no text; the registry reports load failures.
        }
        if (!self)
            co_return;
        self->m_loading = false;
        // Refreshing without a loaded buffer would start the same load again, so a failing
        // document would be retried endlessly.
        if (registry && registry->loadedBuffer(documentID))
            self->refresh();
    }(QPointer<PlainWindowContent>(this), QPointer<DocumentRegistry>(&m_registry), *selected);
}

void PlainWindowContent::focusDocument(const QUuid &)
{
    m_text->setFocus();
}

} // namespace vantrel
