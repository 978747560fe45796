/*
 * Draws one workspace as a rounded card with its texts, three buttons and a More menu. The widgets
 * are built once, and each new card value only replaces their texts, so the view can stay in place
 * while the organizer's list is rebuilt. Buttons and menu entries do no work themselves: each
 * emits `commandChosen` with its command and leaves the rest to the receiver. The highlight
 * changes only how the background is painted.
 */
#include "organizer/WorkspaceCardView.h"

#include "ui/TextStyle.h"
#include "platform/Uuid.h"
#include "window/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr qreal kCardRadius = 8;
constexpr qreal kOutlineWidth = 2;

QLabel *cardCaptionLine(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

// A missing text hides the label, and the layout then closes the gap. A text that is present but
// empty keeps its line.
void showLine(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

} // namespace

WorkspaceCardView::WorkspaceCardView(const WorkspaceCard &card, QWidget *parent)
    : QWidget(parent)
    , m_card(card)
{
    // The name is set here only and setCard leaves it as it is, so a view has to stay with the
    // workspace it was made for.
    setObjectName(QStringLiteral("workspace.card.") + uuidString(card.id));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("workspace.card.name"));
    m_name->setTextFormat(Qt::PlainText);
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    m_name->setWordWrap(true);
    title->addWidget(m_name, 1, Qt::AlignVCenter);
    m_state = cardCaptionLine(QStringLiteral("workspace.card.state"), this);
    title->addWidget(m_state, 0, Qt::AlignVCenter);
    column->addLayout(title);

    m_summary = cardCaptionLine(QStringLiteral("workspace.card.summary"), this);
    column->addWidget(m_summary);
    m_unavailable = cardCaptionLine(QStringLiteral("workspace.card.unavailable"), this);
    column->addWidget(m_unavailable);
    m_session = cardCaptionLine(QStringLiteral("workspace.card.session"), this);
    column->addWidget(m_session);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    column->addLayout(buttons);
    buttons->addWidget(addButton(QStringLiteral("Focus Workspace"),
        QStringLiteral("workspace.card.focus"), WorkspaceCardCommand::focus));
    buttons->addWidget(addButton(QStringLiteral("Show Together"),
        QStringLiteral("workspace.card.showTogether"), WorkspaceCardCommand::showTogether));
    buttons->addWidget(addButton(QStringLiteral("Manage Members…"),
        QStringLiteral("workspace.card.members"), WorkspaceCardCommand::manageMembers));
    // A button, not a menu button: its menu must not hold up the event loop.
    auto *more = new QToolButton(this);
    more->setText(QStringLiteral("More"));
    more->setToolButtonStyle(Qt::ToolButtonTextOnly);
    more->setObjectName(QStringLiteral("workspace.card.more"));
    m_more = new QMenu(more);
    m_more->setObjectName(QStringLiteral("workspace.card.moreMenu"));
    attachPopupMenu(*more, *m_more);
    // Returns a slot for one command. The command is copied into the slot, which is called long
    // after this constructor and its locals are gone.
    const auto choose = [this](WorkspaceCardCommand command) {
        return [this, command] { emit commandChosen(command); };
    };
    connect(m_more->addAction(QStringLiteral("Rename Workspace…")), &QAction::triggered, this,
        choose(WorkspaceCardCommand::rename));
    // Kept as a member because its title depends on the card; showTexts fills it in, while the
    // other entries have fixed titles.
    m_toggleOpen = m_more->addAction(QString());
    connect(m_toggleOpen, &QAction::triggered, this, choose(WorkspaceCardCommand::toggleOpen));
    connect(m_more->addAction(QStringLiteral("Remove Workspace")), &QAction::triggered, this,
        choose(WorkspaceCardCommand::remove));
    buttons->addWidget(more);
    buttons->addStretch(1);

    // The card reads as one element named after its workspace.
    setAccessibleDescription(QStringLiteral("Workspace"));
    // Comes last, as it writes to every label and to the toggle action, which must all exist by
    // now.
    showTexts();
}

QPushButton *WorkspaceCardView::addButton(
    const QString &text, const QString &name, WorkspaceCardCommand command)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, command] { emit commandChosen(command); });
    return button;
}

void WorkspaceCardView::setCard(const WorkspaceCard &card)
{
    // An equal card costs no text change or layout. A shown field that the comparison ignored
    // would stay out of date when it alone changed.
    if (card == m_card)
        return;
    m_card = card;
    showTexts();
}

// The only place where card values reach the widgets, used for the first card and for each later
// one. A new line on the card needs its text set here.
void WorkspaceCardView::showTexts()
{
    m_name->setText(m_card.name);
    setAccessibleName(m_card.name);
    m_state->setText(m_card.stateText);
    m_summary->setText(m_card.summaryText);
    showLine(m_unavailable, m_card.unavailableText);
    showLine(m_session, m_card.sessionTitle);
    m_toggleOpen->setText(m_card.openToggleTitle);
}

void WorkspaceCardView::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    // The flag is read in paintEvent, so a repaint has to be requested; the layout is not
    // affected.
    m_highlighted = highlighted;
    update();
}

void WorkspaceCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the outline so the outline is drawn whole.
    const qreal inset = kOutlineWidth / 2;
    // For a card of 300 by 100 the path runs from 1 to 299 and from 1 to 99. The pen, 2 wide and
    // centred on the path, then reaches exactly to the edges and is not clipped.
    QPainterPath shape;
    shape.addRoundedRect(
        QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCardRadius, kCardRadius);
    // A faint tint of the text colour follows the palette: it darkens a light background and
    // lightens a dark one.
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(0.035f);
    painter.fillPath(shape, wash);
    if (m_highlighted)
        painter.strokePath(shape, QPen(palette().color(QPalette::Highlight), kOutlineWidth));
}

} // namespace vantrel
