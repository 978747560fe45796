/*
 * Offers the session starter and the tour in a bar that folds from one line into two rows when it
 * gets narrow. Both forms place the same two children, the message and the button group.
 * resizeEvent picks the form by comparing the width with oneLineWidth, and minimumSizeHint reports
 * the stacked width so that a layout can shrink the bar far enough to fold. The click handlers
 * hold references to the registry and the application, so both must outlive the bar.
 */
#include "window/GettingStartedInvitation.h"

#include "ui/TextStyle.h"

#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/WindowApplication.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace vantrel {

namespace {

constexpr int kPadding = 10;
constexpr int kStackedSpacing = 6;
constexpr int kButtonSpacing = 12;

} // namespace

GettingStartedInvitation::GettingStartedInvitation(
    DocumentRegistry &registry, WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_message(new QLabel(QStringLiteral("Keep writing. Organize when you want."), this))
    , m_buttons(new QWidget(this))
    , m_dismiss(new QToolButton(m_buttons))
{
    setObjectName(QStringLiteral("organization.invitation"));
    QFont caption = captionFont(font());
    // Set on the bar rather than on each child, as child widgets inherit their parent's font.
    setFont(caption);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

    QPalette dimmed = m_message->palette();
    dimmed.setColor(QPalette::WindowText, dimmed.color(QPalette::PlaceholderText));
    m_message->setPalette(dimmed);

    auto *group = new QHBoxLayout(m_buttons);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(kButtonSpacing);
    auto *startSession = new QPushButton(QStringLiteral("Start a Session…"), m_buttons);
    startSession->setObjectName(QStringLiteral("organization.startSession"));
    startSession->setToolTip(
        QStringLiteral("Start blank, or use optional meeting, investigation and writing drafts"));
    auto *tour = new QPushButton(QStringLiteral("Take a short tour"), m_buttons);
    tour->setObjectName(QStringLiteral("organization.tour"));
    tour->setFlat(true);
    m_dismiss->setObjectName(QStringLiteral("organization.dismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss getting-started invitation"));
    group->addWidget(startSession);
    group->addWidget(tour);
    group->addWidget(m_dismiss);
    // A click leaves the focus in the text; Tab still reaches the buttons.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(startSession),
             static_cast<QAbstractButton *>(tour), static_cast<QAbstractButton *>(m_dismiss)})
        button->setFocusPolicy(Qt::TabFocus);

    connect(startSession, &QPushButton::clicked, this,
        [&application] { application.showSessionStarter(); });
    connect(
        tour, &QPushButton::clicked, this, [&application] { application.showOrganizationTour(); });
    connect(m_dismiss, &QToolButton::clicked, this, [this, &registry, &application] {
        // The command gets its own copy of this pointer, so it does not depend on the captures of
        // the click handler.
        DocumentRegistry *target = &registry;
        startGuardedRegistryCommand(
            registry, application, this, [target] { return target->dismissOrganizationTour(); });
    });
    // Starts as one line; the first resize folds the bar if it does not fit.
    arrange(true);
}

// Margins, message, gap and buttons added up: a message of 240, a gap of 6 and buttons of 300 need
// 20 + 240 + 6 + 300 = 566. It uses size hints, not current geometry, so the threshold is the same
// in both forms and the bar does not flip back and forth.
int GettingStartedInvitation::oneLineWidth() const
{
    return 2 * kPadding + m_message->sizeHint().width()
        + style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::PushButton, Qt::Horizontal)
        + m_buttons->sizeHint().width();
}

QSize GettingStartedInvitation::minimumSizeHint() const
{
    // Never asks for the one-line width: narrower, the bar stacks.
    const int stacked = 2 * kPadding
        + std::max(m_message->minimumSizeHint().width(), m_buttons->sizeHint().width());
    return QSize(stacked, QWidget::minimumSizeHint().height());
}

void GettingStartedInvitation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool fits = width() >= oneLineWidth();
    // Rearranging only on a change of form keeps ordinary resizes cheap and ends the cycle when
    // the new form itself causes a resize.
    if (fits != m_oneLine)
        arrange(fits);
}

void GettingStartedInvitation::arrange(bool oneLine)
{
    m_oneLine = oneLine;
    // takeAt hands over the layout item, which must be deleted here. The widgets inside are not
    // deleted with it: they remain children of the bar and are added again below, while the old
    // stretch goes for good.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    if (oneLine) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        // A spacing of -1 returns to the style's own gap, the one oneLineWidth counts, after the
        // stacked form has set a fixed one.
        m_layout->setSpacing(-1);
        m_layout->addWidget(m_message, 0, Qt::AlignVCenter);
        m_layout->addStretch(1);
        m_layout->addWidget(m_buttons, 0, Qt::AlignVCenter);
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(kStackedSpacing);
        m_layout->addWidget(m_message, 0, Qt::AlignLeft);
        m_layout->addWidget(m_buttons, 0, Qt::AlignLeft);
    }
}

} // namespace vantrel
