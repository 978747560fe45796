/*
 * Builds the row for one session's return note and keeps it in step with the registry. The
 * constructor nests a pin and a reminder label inside one button, adds a menu button beside it and
 * a divider below, then subscribes to the registry. After that, library and header changes run
 * refresh(), which shows or hides the whole row, and a new reminder text is copied to the button's
 * accessible name and tool tip. Opening goes to the application, unpinning through a guarded
 * registry command.
 */
#include "window/SessionReturnNoteBar.h"

#include "platform/widgets/ThemedIcon.h"
#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/SessionReturnNoteReminder.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// A push pin: a round head over a short needle, drawn in the text colour (for
// an icon theme without one).
QIcon drawnPinIcon(const QColor &colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    // The needle starts at y 17, inside the head that covers y 2 to 18, so no gap shows. The round
    // cap of the 3-wide pen adds 1.5 below y 30 and ends at 31.5, just inside the 32-high pixmap.
    painter.drawLine(QPointF(16, 17), QPointF(16, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(8, 2, 16, 16));
    painter.drawRoundedRect(QRectF(5, 14, 22, 4), 2, 2);
    return QIcon(pixmap);
}

// A flat button whose label is a row of widgets: it lights up under the
// pointer and when pressed, and takes its size from its row.
class RowButton : public QAbstractButton
{
public:
    explicit RowButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        // Hover makes Qt repaint the button when the pointer enters or leaves, which the shade in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
    }

    // Both hints read the button's layout, so one must be installed before a size is asked for;
    // the bar's constructor does that.
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown() || underMouse()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            QColor shade = palette().color(QPalette::Text);
            // The text colour at alpha 40 of 255 (about 16%) when pressed, or 20 (about 8%) under
            // the pointer, stands out on light and dark palettes alike.
            shade.setAlpha(isDown() ? 40 : 20);
            painter.setBrush(shade);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
};

} // namespace

// The button is the reminder's parent and must exist first. Members are initialised in the order
// the class declares them, so m_open has to stay declared before m_reminder.
SessionReturnNoteBar::SessionReturnNoteBar(
    DocumentRegistry &registry, QUuid sessionID, WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_sessionID(sessionID)
    , m_application(application)
    , m_open(new RowButton(this))
    , m_reminder(new SessionReturnNoteReminder(
          registry, sessionID, &DocumentRegistry::loadReturnNoteLine, m_open))
    , m_actions(new QToolButton(this))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("session.returnNoteBar"));
    QFont caption = captionFont(font());
    setFont(caption);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    column->addLayout(row);
    column->addWidget(makeDivider(this));

    m_open->setObjectName(QStringLiteral("session.returnNote"));
    auto *label = new QHBoxLayout(m_open);
    label->setContentsMargins(4, 2, 4, 2);
    label->setSpacing(6);
    auto *pin = new QLabel(m_open);
    pin->setObjectName(QStringLiteral("session.returnNote.pin"));
    const int side = QFontMetrics(caption).height();
    pin->setPixmap(themedIcon(QStringLiteral("pin"), drawnPinIcon(palette().color(QPalette::Text)))
                       .pixmap(side, side));
    pin->setAlignment(Qt::AlignTop);
    label->addWidget(pin, 0, Qt::AlignTop);
    label->addWidget(m_reminder, 1, Qt::AlignTop);
    // The pointer's clicks belong to the button, not to its label.
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_reminder->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_open, 1, Qt::AlignVCenter);
    connect(m_open, &QAbstractButton::clicked, this, [this] { openNote(); });

    m_actions->setObjectName(QStringLiteral("session.returnNote.actions"));
    m_actions->setAccessibleName(QStringLiteral("Return note actions"));
    m_actions->setAutoRaise(true);
    setThemedSymbolOrWord(*m_actions, QStringLiteral("view-more-symbolic"), QStringLiteral("…"));
    connect(m_menu->addAction(QStringLiteral("Open Return Note")), &QAction::triggered, this,
        [this] { openNote(); });
    connect(m_menu->addAction(QStringLiteral("Unpin Return Note")), &QAction::triggered, this,
        [this] { unpinNote(); });
    attachPopupMenu(*m_actions, *m_menu);
    row->addWidget(m_actions, 0, Qt::AlignVCenter);

    // The button is read as its reminder.
    const auto named = [this] {
        m_open->setAccessibleName(m_reminder->accessibleName());
        m_open->setToolTip(m_reminder->toolTip());
    };
    connect(m_reminder, &SessionReturnNoteReminder::fullTextChanged, this, named);
    // The reminder set its text in its own constructor, before the connection above existed, so
    // the first copy is made by hand.
    named();

    connect(&registry, &DocumentRegistry::libraryChanged, this, [this] { refresh(); });
    connect(&registry, &DocumentRegistry::headersChanged, this, [this] { refresh(); });
    refresh();
}

void SessionReturnNoteBar::refresh()
{
    // What counts is whether a title exists, not what it says. While the row is hidden the
    // reminder gets no show event either, and that event is what starts its model.
    setVisible(m_registry.returnNoteTitle(m_sessionID).has_value());
}

void SessionReturnNoteBar::openNote()
{
    m_application.openReturnNote(m_sessionID, false);
}

void SessionReturnNoteBar::unpinNote()
{
    DocumentRegistry *registry = &m_registry;
    // The command captures the registry and a copy of the id instead of the bar, so it does not
    // need the bar to be alive when it runs. Nothing is hidden here: that is left to refresh()
    // when the registry reports a change.
    startGuardedRegistryCommand(
        m_registry, m_application, this, [registry, sessionID = m_sessionID] {
            return registry->setReturnNote(std::nullopt, sessionID);
        });
}

} // namespace vantrel
