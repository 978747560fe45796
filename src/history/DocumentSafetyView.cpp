#include "history/DocumentSafetyView.h"

#include "platform/widgets/ThemedIcon.h"
#include "ui/TextStyle.h"
#include "registry/CloudSyncStatus.h"
#include "history/DocumentSafetyPopover.h"
#include "registry/RecoveryBuffer.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionToolButton>

namespace vantrel {

namespace {

// Space between the icon and the text, and around the text.
constexpr int iconGap = 4;

} // namespace

DocumentSafetyView::DocumentSafetyView(std::shared_ptr<RecoveryBuffer> buffer,
    CloudSyncStatus &cloud, HistoryHandler showDocumentHistory, QWidget *parent)
    : QToolButton(parent)
    , m_buffer(std::move(buffer))
    , m_cloud(cloud)
    , m_showDocumentHistory(std::move(showDocumentHistory))
    , m_popover(new DocumentSafetyPopover(this))
    , m_warningIcon(
          themedIcon(QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning, this))
    , m_infoIcon(
          themedIcon(QStringLiteral("dialog-information"), QStyle::SP_MessageBoxInformation, this))
    , m_observer(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("document.safety"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::TabFocus);
    setFont(captionFont(font()));
    const int iconSide = fontMetrics().height();
    setIconSize(QSize(iconSide, iconSide));
    setToolTip(tr("Document storage, original file and Sync status"));
    // The row may give it less than the long form; it then shows the short one.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    connect(this, &QToolButton::clicked, this, [this] { setDetailsShown(!m_details); });
    connect(m_popover, &DocumentSafetyPopover::dismissed, this, [this] { m_details = false; });
    connect(m_popover, &DocumentSafetyPopover::historyRequested, this,
        &DocumentSafetyView::showHistory);
    connect(
        m_popover, &DocumentSafetyPopover::syncNowRequested, this, &DocumentSafetyView::syncNow);
    connect(&m_cloud, &CloudSyncStatus::changed, this, &DocumentSafetyView::refresh);
    m_observer.observe(m_buffer.get());
    refresh();
}

DocumentSafetyView::~DocumentSafetyView()
{
    // The details go away with this view and must not report back to it.
    disconnect(m_popover, nullptr, this, nullptr);
}

void DocumentSafetyView::setBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    if (!buffer || buffer == m_buffer)
        return;
    m_buffer = std::move(buffer);
    m_observer.observe(m_buffer.get());
    refresh();
}

// Everything shown is computed again from the published values.
void DocumentSafetyView::refresh()
{
    const DocumentCloudState cloud = m_cloud.cloudState(*m_buffer);
    const DocumentSafetyStatus status = DocumentSafetyStatus::of(*m_buffer, cloud);
    setAccessibleName(DocumentSafetyStatus::accessibleName(*m_buffer, cloud));
    if (status != m_status) {
        const bool storing = m_buffer->retention() == DocumentRetention::pending && !status.warning;
        if (!storing)
            m_heldRoom.reset();
        else if (!m_heldRoom && !m_status.label.isEmpty())
            m_heldRoom.emplace(sizeHint(), minimumSizeHint());
        m_status = status;
        setIcon(status.warning ? m_warningIcon : m_infoIcon);
        setTextColor(*this, status.warning ? warningTextColor() : secondaryTextColor(palette()));
        updateGeometry();
    }
    refreshText();
    if (m_details)
        m_popover->refresh(*m_buffer, m_cloud);
}

// The first form that fits the width the row gave: the long one, else the
// short one.
void DocumentSafetyView::refreshText()
{
    const QString longForm = m_status.longText();
    setText(formSize(longForm).width() <= width() ? longForm : m_status.shortText());
}

// The button's natural size with `text` beside the icon, never wrapped.
QSize DocumentSafetyView::formSize(const QString &text) const
{
    if (iconSize() != m_formIconSize) {
        m_formSizes.clear();
        m_formIconSize = iconSize();
    }
    if (const auto known = m_formSizes.constFind(text); known != m_formSizes.cend())
        return *known;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = text;
    const QFontMetrics metrics = fontMetrics();
    const QSize textSize = metrics.size(Qt::TextSingleLine, text);
    const QSize contents(
        option.iconSize.width() + iconGap + textSize.width() + 2 * metrics.horizontalAdvance(u' '),
        qMax(option.iconSize.height(), textSize.height()));
    const QSize size = style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, this);
    m_formSizes.insert(text, size);
    return size;
}

QSize DocumentSafetyView::sizeHint() const
{
    const QSize hint = formSize(m_status.longText()).expandedTo(minimumSizeHint());
    return m_heldRoom ? hint.expandedTo(m_heldRoom->first) : hint;
}

QSize DocumentSafetyView::minimumSizeHint() const
{
    const QSize minimum = formSize(m_status.shortText());
    return m_heldRoom ? minimum.expandedTo(m_heldRoom->second) : minimum;
}

void DocumentSafetyView::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    refreshText();
}

void DocumentSafetyView::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_formSizes.clear();
        m_heldRoom.reset();
        updateGeometry();
        refreshText();
    }
}

void DocumentSafetyView::setDetailsShown(bool shown)
{
    if (shown == m_details)
        return;
    m_details = shown;
    if (!shown) {
        m_popover->hide();
        return;
    }
    m_popover->refresh(*m_buffer, m_cloud);
    m_popover->popUp();
    checkAgain(m_buffer.get(), &m_cloud);
}

// A fresh read of the original file replaces any check under way; the
// evidence is decided again after it, so both reach the details together.
QCoro::Task<void> DocumentSafetyView::checkAgain(
    QPointer<RecoveryBuffer> buffer, QPointer<CloudSyncStatus> cloud)
{
    if (buffer) {
        auto check = buffer->checkOriginalFile(true);
        co_await std::move(check);
    }
    if (cloud) {
        auto evidence = cloud->refreshDocumentEvidence();
        co_await std::move(evidence);
    }
}

void DocumentSafetyView::showHistory()
{
    setDetailsShown(false);
    if (m_showDocumentHistory)
        m_showDocumentHistory(m_buffer->id());
}

// A back-off wait must not hold back a cycle the user asks for; the
// controller still applies its own conditions. The details stay open.
void DocumentSafetyView::syncNow()
{
    m_cloud.setRetryAfter(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    m_cloud.runCycleIfDue();
}

} // namespace vantrel
