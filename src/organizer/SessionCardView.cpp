/*
 * Draws one session as a card whose widgets are built once and then refilled for whichever session
 * it is given. showSession() records the id, reads the content from the library and passes it to
 * showContent(), which only fills and hides widgets. The buttons read m_sessionID and m_shown at
 * the click, so their connections need no change when the card moves on to another session. What a
 * click does is left to the SessionCardActions.
 */
#include "organizer/SessionCardView.h"

#include "ui/TextStyle.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "window/StatusRowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Serves QLabel and StatusText alike; a type used here needs a constructor that takes just the
// parent.
template <typename Label> Label *cardCaption(QWidget *parent)
{
    auto *label = new Label(parent);
    label->setFont(captionFont(label->font()));
    label->setTextFormat(Qt::PlainText);
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

} // namespace

// The registry and the formatters are kept by reference and must outlive the card; the actions are
// its own copy.
SessionCardView::SessionCardView(DocumentRegistry &registry,
    const SessionCardFormatters &formatters, SessionCardActions actions, QWidget *parent)
    : QFrame(parent)
    , m_registry(registry)
    , m_formatters(formatters)
    , m_actions(std::move(actions))
{
    // The primary colour at 3.5 % on rounded corners.
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.035f);
    setAttribute(Qt::WA_StyledBackground);
    // In a style sheet the "::" of a namespaced class is written "--". Naming the class keeps the
    // tint off the child widgets, and HexArgb puts the alpha first, as style sheets read it.
    setStyleSheet(QStringLiteral("vantrel--SessionCardView { background: %1; border-radius: 8px; }")
                      .arg(tint.name(QColor::HexArgb)));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(6);

    auto *heading = new QHBoxLayout;
    m_title = new StatusText(this);
    m_title->setObjectName(QStringLiteral("session.card.title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont medium = m_title->font();
    medium.setWeight(QFont::Medium);
    m_title->setFont(medium);
    heading->addWidget(m_title, 1);
    m_status = cardCaption<QLabel>(this);
    m_status->setObjectName(QStringLiteral("session.card.status"));
    heading->addWidget(m_status);
    stack->addLayout(heading);

    m_inside = cardCaption<StatusText>(this);
    m_inside->setObjectName(QStringLiteral("session.card.inside"));
    stack->addWidget(m_inside);
    m_summary = cardCaption<QLabel>(this);
    m_summary->setObjectName(QStringLiteral("session.card.summary"));
    stack->addWidget(m_summary);

    auto *buttons = new QHBoxLayout;
    m_show = new QPushButton(this);
    m_show->setObjectName(QStringLiteral("session.card.show"));
    m_rename = new QPushButton(tr("Rename…"), this);
    m_rename->setObjectName(QStringLiteral("session.card.rename"));
    m_move = new QPushButton(tr("Move into Session…"), this);
    m_move->setObjectName(QStringLiteral("session.card.move"));
    m_close = new QPushButton(tr("Close Session"), this);
    m_close->setObjectName(QStringLiteral("session.card.close"));
    m_close->setToolTip(closeSessionHelp());
    for (QPushButton *button : {m_show, m_rename, m_move, m_close}) {
        // In a dialog an auto-default button would also be clicked by Enter.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);

    m_note = cardCaption<QLabel>(this);
    m_note->setObjectName(QStringLiteral("session.card.note"));
    m_note->setText(closeSessionNote());
    m_note->setWordWrap(true);
    stack->addWidget(m_note);

    // Each button acts on the session the card shows when it is clicked.
    connect(m_show, &QPushButton::clicked, this, [this] {
        // A card whose session is gone still holds that session's id, so m_shown decides. The
        // second test is needed because calling an empty std::function throws.
        if (m_shown && m_actions.show)
            m_actions.show(m_sessionID);
    });
    const auto rename = [this](bool moving) {
        // The action takes the whole session, so it is looked up at the click. It is null if the
        // session has left the library since the card was filled.
        const VantrelSession *session = m_registry.library().session(m_sessionID);
        if (m_shown && session && m_actions.rename)
            m_actions.rename(*session, moving);
    };
    connect(m_rename, &QPushButton::clicked, this, [rename] { rename(false); });
    connect(m_move, &QPushButton::clicked, this, [rename] { rename(true); });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_shown && m_actions.close)
            m_actions.close(m_sessionID);
    });
}

void SessionCardView::showSession(const QUuid &sessionID, const QString &ancestry)
{
    // Stored even when the session turns out to be gone: sessionID() then still returns it, while
    // showsSession() is false.
    m_sessionID = sessionID;
    setObjectName(QStringLiteral("session.card.") + uuidString(sessionID));
    const std::optional<SessionCardContent> content
        = sessionCardContent(m_registry.library(), sessionID, ancestry, m_formatters);
    m_shown = content.has_value();
    if (content)
        showContent(*content);
    // Comes after the texts are set, so a reused card never appears with the previous session's
    // content.
    setVisible(m_shown);
}

// Leaves m_sessionID and m_shown alone, so on a card used only for measuring the buttons do
// nothing.
void SessionCardView::showContent(const SessionCardContent &content)
{
    m_title->setText(content.title);
    m_status->setText(content.status);
    m_inside->setText(content.insideLine);
    // A hidden label takes no height in the layout, while an empty one would leave a gap.
    m_inside->setVisible(!content.insideLine.isEmpty());
    m_summary->setText(content.summary);
    m_show->setText(content.showLabel);
    m_close->setVisible(content.isOpen);
    m_note->setVisible(content.isOpen);
}

} // namespace vantrel
