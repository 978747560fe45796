/*
 * Builds the details of a document's safety once, as a fixed column of labels and two buttons,
 * then refills, shows or hides those same widgets as the state changes. The constructor sets the
 * order on screen, refresh() copies the current values of a buffer and of sync into the labels,
 * and popUp() places the result beside the anchor. The value labels start out empty, so refresh()
 * has to run before the first popUp(). However the popover closes, hideEvent() reports it as
 * dismissed(), and the buttons pass their clicks on as signals for the owner to act on.
 */
#include "history/DocumentSafetyPopover.h"

#include "ui/TextStyle.h"
#include "registry/CloudSyncStatus.h"
#include "history/DocumentSafetyStatus.h"
#include "platform/DateFormatting.h"
#include "registry/RecoveryBuffer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Every text here is shown as it is: paths, notices and errors are never
// read as markup.
QLabel *makeText(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    // Wrapping makes a label's height depend on its width, which is what fitHeight() measures.
    label->setWordWrap(true);
    return label;
}

// Without a colour the label keeps the one it inherits and just takes the caption font.
void styleCaption(QLabel &label, std::optional<QColor> color = std::nullopt)
{
    label.setFont(captionFont(label.font()));
    if (color)
        setTextColor(label, *color);
}

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("safety.commandDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

DocumentSafetyPopover::DocumentSafetyPopover(QWidget *anchor)
    : QFrame(anchor, Qt::Popup)
    , m_anchor(anchor)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("document.safetyDetails"));
    setFrameShape(QFrame::StyledPanel);
    // The width is fixed, so a longer text makes the popover taller, not wider.
    setFixedWidth(popoverWidth);
    m_column->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
    m_column->setSpacing(popoverSpacing);
    m_column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QLabel *title = addText("safety.title", tr("Document Safety"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);

    m_storage = addRow("safety.storage", QStringLiteral("On this computer"));
    m_failedNote = addText("safety.failedNote",
        tr("Keep this document open. Retry storing it or save a copy to another location."));
    setTextColor(*m_failedNote, Qt::red);

    m_original = addRow("safety.original", QStringLiteral("Original file"));
    m_noFileNote = addText("safety.noFileNote",
        tr("A filename is optional. Save creates a file without moving your work out of "
           "Vantrel."));
    styleCaption(*m_noFileNote, secondaryTextColor(palette()));
    m_path = addText("safety.path");
    styleCaption(*m_path);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_cloud = addRow("safety.cloud", QStringLiteral("Sync"));
    m_excludedNote = addText("safety.excludedNote",
        tr("Excluded on this computer. Existing copies on the sync server are kept."));
    styleCaption(*m_excludedNote, secondaryTextColor(palette()));
    QLabel *syncNote = addText("safety.syncNote",
        tr("Synced means the sync server has this version. Your other computer downloads it when "
           "Vantrel next syncs there. Original files are not updated by sync."));
    styleCaption(*syncNote, secondaryTextColor(palette()));
    m_syncError = addText("safety.syncError");
    styleCaption(*m_syncError, warningTextColor());

    // The command's section: its parts sit in the popover's own column, so
    // that one layout measures them all at once.
    QFrame *divider = makeDivider(this);
    m_column->addWidget(divider);
    // This list holds what refresh() shows or hides together for a command's output. It starts
    // with the divider, and addRow() appends the heading and value of each row.
    m_commandParts = {divider};
    m_commandName = addRow("safety.command", QStringLiteral("Command output"), &m_commandParts);
    m_commandSource = addRow("safety.source", QStringLiteral("Source"), &m_commandParts);
    m_commandStarted = addRow("safety.started", QStringLiteral("Run started"), &m_commandParts);
    m_commandOutcome = addText("safety.outcome");
    styleCaption(*m_commandOutcome);
    m_commandOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // addText() takes no list, so the outcome is added by hand; left out, it would stay visible
    // for a document that no command produced.
    m_commandParts.append(m_commandOutcome);

    m_notice = addText("safety.notice");
    styleCaption(*m_notice);

    m_history = new QPushButton(tr("Document History…"), this);
    m_history->setObjectName(QStringLiteral("safety.history"));
    m_syncNow = new QPushButton(tr("Sync Now"), this);
    m_syncNow->setObjectName(QStringLiteral("safety.syncNow"));
    for (QPushButton *button : {m_history, m_syncNow})
        button->setAutoDefault(false);
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_history, 0, Qt::AlignVCenter);
    actions->addWidget(m_syncNow, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    m_column->addLayout(actions);

    // The popover neither closes nor acts by itself here: the owner decides, and
    // DocumentSafetyView closes it for the history but leaves it open for a sync.
    connect(m_history, &QPushButton::clicked, this, &DocumentSafetyPopover::historyRequested);
    connect(m_syncNow, &QPushButton::clicked, this, &DocumentSafetyPopover::syncNowRequested);
}

// Labels are appended to the column, so the order of the calls in the constructor is the order on
// screen.
QLabel *DocumentSafetyPopover::addText(const char *name, const QString &text)
{
    QLabel *label = makeText(this, QString::fromLatin1(name), text);
    m_column->addWidget(label);
    return label;
}

// A titled row: the title small and in the background, the value below it,
// named `name` + ".title" and ".value". Returns the value; both labels are
// added to `parts` when given.
QLabel *DocumentSafetyPopover::addRow(
    const char *name, const QString &title, QList<QWidget *> *parts)
{
    const QString rowName = QString::fromLatin1(name);
    QLabel *heading = makeText(this, rowName + QStringLiteral(".title"), title);
    styleCaption(*heading, secondaryTextColor(palette()));
    QLabel *value = makeText(this, rowName + QStringLiteral(".value"), {});
    // A layout of its own keeps a heading 4 pixels above its value, while popoverSpacing, 14,
    // separates the rows. When both labels are hidden the row takes no space.
    auto *stack = new QVBoxLayout;
    stack->setSpacing(4);
    stack->addWidget(heading);
    stack->addWidget(value);
    m_column->addLayout(stack);
    if (parts)
        parts->append({heading, value});
    return value;
}

void DocumentSafetyPopover::refresh(const RecoveryBuffer &buffer, const CloudSyncStatus &cloud)
{
    const RecoveryDocument &record = buffer.record();
    const DocumentCloudState state = cloud.cloudState(buffer);

    m_storage->setText(DocumentSafetyStatus::retentionText(buffer.retention()));
    // The advice to keep the document open belongs to a failed store alone; pending and stored
    // hide it.
    m_failedNote->setVisible(buffer.retention() == DocumentRetention::failed);

    m_original->setText(buffer.originalStatusText());
    // The note and the path exclude each other: a document without an external path gets the note,
    // one with a path shows it.
    m_noFileNote->setVisible(!record.externalPath);
    m_path->setVisible(record.externalPath.has_value());
    m_path->setText(record.externalPath.value_or(QString()));

    m_cloud->setText(DocumentSafetyStatus::cloudText(state));
    m_excludedNote->setVisible(state == DocumentCloudState::excluded);
    // An error left over from earlier is not shown while sync is off. With no error the label is
    // both hidden and emptied.
    const std::optional<QString> error = cloud.enabled() ? cloud.lastError() : std::nullopt;
    m_syncError->setVisible(error.has_value());
    m_syncError->setText(error.value_or(QString()));

    const std::optional<CommandOrigin> &origin = record.commandOrigin;
    // as_const keeps the loop from detaching the list, which a range-for over a non-const Qt
    // container may do.
    for (QWidget *part : std::as_const(m_commandParts))
        part->setVisible(origin.has_value());
    // Without an origin the labels keep their previous texts, which does no harm because the loop
    // above has just hidden them.
    if (origin) {
        m_commandName->setText(origin->commandName);
        m_commandSource->setText(origin->sourceTitle + QStringLiteral(" · ") + origin->input);
        m_commandStarted->setText(
            formatMediumDateMediumTime(origin->startedAt, QLocale(), QTimeZone::systemTimeZone()));
        m_commandOutcome->setText(origin->outcome);
    }

    m_notice->setVisible(buffer.notice().has_value());
    m_notice->setText(buffer.notice().value_or(QString()));

    m_syncNow->setVisible(cloud.enabled());
    m_syncNow->setEnabled(!cloud.running());
    // Has to come last: the texts and the visibility set above decide the height.
    fitHeight();
}

// As tall as the wrapped texts need at the fixed width.
void DocumentSafetyPopover::fitHeight()
{
    // Drops the sizes the layout has cached, so that the height is worked out from the current
    // texts and visible parts. The result includes the column's margins.
    m_column->invalidate();
    resize(popoverWidth, m_column->totalHeightForWidth(popoverWidth));
}

void DocumentSafetyPopover::popUp()
{
    // The position below is worked out from width() and height(), so the size must be settled
    // first.
    fitHeight();
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    // Centred under the anchor. QRect::bottom() is the last row inside, hence the + 1: an anchor
    // with top 700 and height 24 has bottom 723, and the popover starts at 724.
    QPoint at(anchor.center().x() - width() / 2, anchor.bottom() + 1);
    if (const QScreen *screen = m_anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // It moves above only if it fits there as well; otherwise it stays below. With a room from
        // 0 to 1039, an anchor at top 900 and height 24 and a popover 300 tall, 924 + 300 passes
        // 1039 and 900 - 300 is 600, so it opens at 600.
        if (at.y() + height() > room.bottom() && anchor.top() - height() >= room.top())
            at.setY(anchor.top() - height());
        // Keeps both sides on the screen: in a room from 0 to 1919 the left edge is at most 1920 -
        // 380 = 1540. On a screen narrower than the popover that limit would fall below
        // room.left(); qMax keeps the bounds in order and the left edge visible.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - width())));
    }
    move(at);
    show();
}

void DocumentSafetyPopover::mousePressEvent(QMouseEvent *event)
{
    // An open popup also receives presses outside itself. The first test leaves out presses on a
    // part of the popover that covers the anchor.
    const bool onAnchor = !rect().contains(event->position().toPoint())
        && QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size())
               .contains(event->globalPosition().toPoint());
    // Qt can replay the press that closes a popup to the widget under it. This is set anew at each
    // press, before the base class closes the popup, so a click on the anchor is held back while a
    // click elsewhere is not.
    setAttribute(Qt::WA_NoMouseReplay, onAnchor);
    QFrame::mousePressEvent(event);
}

// Runs for a click outside as well as for hide() called by the owner, so the owner's record of
// whether the details are open follows both.
void DocumentSafetyPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

} // namespace vantrel
