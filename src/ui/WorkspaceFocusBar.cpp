/*
 * Shows which workspace is focused and passes a click on the button to the owner's callback.
 * Registry signals lead to refresh, which rebuilds the full text, has elide fit it to the label
 * and sets the bar's visibility. A resize only fits the text again. The click itself does not hide
 * the bar; that follows from what the registry reports.
 */
#include "ui/WorkspaceFocusBar.h"

#include "registry/DocumentRegistry.h"
#include "platform/widgets/ThemedIcon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace vantrel {

// The registry is held by reference and must outlive the bar; `showAll` may be empty.
WorkspaceFocusBar::WorkspaceFocusBar(
    DocumentRegistry &registry, std::function<void()> showAll, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_showAll(std::move(showAll))
{
    setObjectName(QStringLiteral("workspace.focus"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    const QIcon groupIcon
        = themedIcon(QStringLiteral("view-grid"), QStyle::SP_FileDialogDetailedView, this);
    // Without an icon the row simply starts with the name.
    if (!groupIcon.isNull()) {
        auto *symbol = new QLabel(this);
        const int side = fontMetrics().height();
        symbol->setPixmap(groupIcon.pixmap(side, side, QIcon::Disabled));
        row->addWidget(symbol);
    }
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("workspace.focus.name"));
    m_name->setToolTip(
        QStringLiteral("Other Vantrel windows are hidden. Workspace membership is unchanged."));
    // The name gives way to the button: it is shortened, never wrapped.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);
    row->addSpacing(4);
    m_exit = new QPushButton(QStringLiteral("Show all"), this);
    m_exit->setObjectName(QStringLiteral("workspace.focus.exit"));
    m_exit->setToolTip(QStringLiteral("Show All Open Workspaces"));
    m_exit->setFlat(true);
    // A click leaves the keys in the text: the button goes with the bar.
    m_exit->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_exit);
    connect(m_exit, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_showAll)
            m_showAll();
    });
    connect(
        &registry, &DocumentRegistry::focusedWorkspaceIDChanged, this, &WorkspaceFocusBar::refresh);
    connect(&registry, &DocumentRegistry::libraryChanged, this, &WorkspaceFocusBar::refresh);
    // Sets the starting state, as the signals only report later changes.
    refresh();
}

void WorkspaceFocusBar::refresh()
{
    const std::optional<VantrelWorkspace> focused = m_registry.focusedWorkspace();
    m_text = focused ? QStringLiteral("Focused: ") + focused->name : QString();
    elide();
    // Hidden, the bar takes no space in its column.
    setVisible(focused.has_value());
}

void WorkspaceFocusBar::elide()
{
    // A label that has no width yet gets the whole text rather than a lone ellipsis; the next
    // resize shortens it.
    const int width = m_name->width() > 0 ? m_name->width() : QWIDGETSIZE_MAX;
    // Cuts from m_text, not from the label's own text, so a bar that widens gets the lost letters
    // back.
    m_name->setText(m_name->fontMetrics().elidedText(m_text, Qt::ElideMiddle, width));
}

void WorkspaceFocusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

void WorkspaceFocusBar::paintEvent(QPaintEvent *)
{
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.07f);
    QPainter(this).fillRect(rect(), accent);
}

} // namespace vantrel
