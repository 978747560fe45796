/*
 * Puts a button in a window that shows its session's title, and under it a popup with a
 * searchable, sectioned list of sessions to resume. The window model's showSessionSwitcher flag
 * drives both: a click toggles the flag, and followFlag opens or closes the popup to match. Inside
 * the popup the list model holds query, selection and paging; showRows rebuilds the widgets from
 * it and renderSelection restyles them. An answer is stored by choose and closes the popup, whose
 * hideEvent reports it once through onClosed; the button then resets the flag and runs the
 * matching action.
 */
#include "organizer/SessionSwitcher.h"

#include "platform/widgets/ThemedIcon.h"
#include "ui/TextStyle.h"
#include "organizer/model/WindowSession.h"
#include "platform/ShownText.h"
#include "registry/DocumentRegistry.h"
#include "window/RecoveryWindowModel.h"
#include "window/SessionReturnNoteReminder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

// The caption font in the secondary (dimmed) colour.
void styleSwitcherCaption(QWidget &widget)
{
    QFont caption = captionFont(widget.font());
    widget.setFont(caption);
    QPalette palette = widget.palette();
    // Both text roles are dimmed, so the style holds for widgets that draw with either one.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    widget.setPalette(palette);
}

QLabel *switcherLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel detects rich text by default; this makes a title containing angle-bracket tags appear
    // exactly as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Clicks on a row's lines belong to the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter; both count.
bool isReturnKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// ---- One row.

SessionSwitcherRow::SessionSwitcherRow(
    DocumentRegistry &registry, const SessionListSection::Row &row, QWidget *parent)
    : QAbstractButton(parent)
    , m_sessionID(row.session.id)
{
    setObjectName(QStringLiteral("session.switcher.row"));
    const QString title = row.session.sessionDisplayTitle();
    setText(title);
    setAccessibleName(title);
    setToolTip(plainToolTip(title + kMiddleDot + row.ancestry));
    // Rows never take the keyboard focus, so clicking one leaves it where it was; the selection is
    // drawn by setSelected instead of following focus.
    setFocusPolicy(Qt::NoFocus);
    // Fixed height keeps rows at their size hint, leaving spare room to the stretch at the end of
    // the results layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 4, 6, 4);
    lines->setSpacing(3);
    QLabel *titleLine = switcherLabel(title, this);
    titleLine->setObjectName(QStringLiteral("session.switcher.row.title"));
    // Two lines at most.
    titleLine->setMaximumHeight(2 * titleLine->fontMetrics().lineSpacing());
    lines->addWidget(titleLine);
    QLabel *detail = switcherLabel(detailText(row), this);
    detail->setObjectName(QStringLiteral("session.switcher.row.detail"));
    styleSwitcherCaption(*detail);
    // Measured after the caption font is applied; taken earlier, the two-line limit would use the
    // metrics of the previous font.
    detail->setMaximumHeight(2 * detail->fontMetrics().lineSpacing());
    lines->addWidget(detail);
    // The reminder line exists only if the note is there when the row is built. A note added or
    // removed later shows up because the popover rebuilds its rows on the registry's signals.
    if (registry.returnNoteTitle(row.session.id)) {
        auto *reminder = new SessionReturnNoteReminder(
            registry, row.session.id, &DocumentRegistry::loadReturnNoteLine, this);
        styleSwitcherCaption(*reminder);
        // Presses on the reminder fall through to the row, so they resume the session like presses
        // on the other lines.
        reminder->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(reminder);
    }
}

// Joins the ancestry, if there is one, to the session's status. An open session under "Work" gives
// "Work · Open"; a closed one without ancestry gives "Closed · reopens its arrangement".
QString SessionSwitcherRow::detailText(const SessionListSection::Row &row)
{
    QString detail = row.ancestry.isEmpty() ? QString() : row.ancestry + kMiddleDot;
    return detail
        + (row.session.isOpen ? QStringLiteral("Open")
                              : QStringLiteral("Closed \u00B7 reopens its arrangement"));
}

// Recolours the row's labels and repaints its background. renderSelection calls this for each row
// on every move, so an unchanged row returns early.
void SessionSwitcherRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The search is recursive, so labels nested inside the reminder are recoloured too.
    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette palette = label->palette();
        const QPalette::ColorRole role
            = selected ? QPalette::HighlightedText : QPalette::WindowText;
        // Colours come from the application's palette, because the label's own WindowText was
        // already overwritten by the caption style or an earlier selection.
        palette.setColor(QPalette::WindowText, QApplication::palette().color(role));
        // On deselection the title returns to the normal text colour, while the other labels go
        // back to the dimmed colour that styleSwitcherCaption gave them.
        if (!selected && label->objectName() != QStringLiteral("session.switcher.row.title"))
            palette.setColor(
                QPalette::WindowText, QApplication::palette().color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    update();
}

// Paints only the background; the visible text belongs to the child labels, and the button's own
// text is not drawn. Selection takes precedence over hover and press.
void SessionSwitcherRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_selected) {
        painter.setBrush(palette().color(QPalette::Highlight));
        // The half-pixel inset keeps the antialiased edge inside the widget: a 300 by 40 row is
        // filled from (0.5, 0.5) at 299 by 39.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else if (underMouse() || isDown()) {
        painter.setBrush(palette().color(QPalette::Midlight));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void SessionSwitcherRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // paintEvent reads underMouse, so entering needs a repaint to show the hover colour, and
    // leaving needs one to remove it.
    update();
}

void SessionSwitcherRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

// ---- The popover.

SessionSwitcherPopover::SessionSwitcherPopover(
    DocumentRegistry &registry, std::optional<QUuid> currentSessionID, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_registry(registry)
    , m_list(std::move(currentSessionID))
    , m_query(new QLineEdit(this))
    , m_results(new QScrollArea(this))
    , m_resultsContent(new QWidget)
    , m_resultsLayout(new QVBoxLayout(m_resultsContent))
    , m_noMatches(new QLabel(QStringLiteral("No matching sessions."), this))
    , m_showMore(new QPushButton(QStringLiteral("Show more sessions"), this))
    , m_openReturnNote(new QPushButton(QStringLiteral("Open Return Note"), this))
    , m_resume(new QPushButton(QStringLiteral("Resume"), this))
{
    setObjectName(QStringLiteral("session.switcher.popover"));
    // Closing schedules deletion, so the popover serves for one answer and a new one is created
    // for each opening.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(fixedSize);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);

    auto *heading = new QLabel(QStringLiteral("Resume a Session"), this);
    heading->setObjectName(QStringLiteral("session.switcher.heading"));
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    stack->addWidget(heading);

    m_query->setObjectName(QStringLiteral("session.switcher.query"));
    m_query->setPlaceholderText(QStringLiteral("Search sessions"));
    m_query->setAccessibleName(QStringLiteral("Search sessions"));
    // The filter sees Up and Down before the field does, so the selection can move while the user
    // keeps typing.
    m_query->installEventFilter(this);
    connect(m_query, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_list.setQuery(text);
        showRows();
    });
    connect(m_query, &QLineEdit::returnPressed, this, &SessionSwitcherPopover::resumeSelection);
    stack->addWidget(m_query);

    m_results->setObjectName(QStringLiteral("session.switcher.results"));
    m_results->setWidgetResizable(true);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setFocusPolicy(Qt::StrongFocus);
    // Without the filter the scroll area would use the arrow keys for scrolling instead of moving
    // the selection.
    m_results->installEventFilter(this);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(2);
    // showRows inserts from index 0 upwards, so this stretch stays last and pushes a short list to
    // the top.
    m_resultsLayout->addStretch(1);
    m_results->setWidget(m_resultsContent);
    stack->addWidget(m_results, 1);

    m_noMatches->setObjectName(QStringLiteral("session.switcher.noMatches"));
    styleSwitcherCaption(*m_noMatches);
    stack->addWidget(m_noMatches);

    m_showMore->setObjectName(QStringLiteral("session.switcher.more"));
    m_showMore->setAutoDefault(false);
    // The keys stay with the search field: the button goes once all show.
    m_showMore->setFocusPolicy(Qt::NoFocus);
    connect(m_showMore, &QPushButton::clicked, this, [this] {
        m_list.showMore();
        showRows();
    });
    stack->addWidget(m_showMore, 0, Qt::AlignLeading);

    auto *note = new QLabel(
        QStringLiteral(
            "Resumes existing windows and tabs. Your current window stays in its session."),
        this);
    note->setObjectName(QStringLiteral("session.switcher.note"));
    note->setWordWrap(true);
    styleSwitcherCaption(*note);
    stack->addWidget(note);

    auto *startRow = new QHBoxLayout;
    auto *start = new QPushButton(QStringLiteral("Start a Session…"), this);
    start->setObjectName(QStringLiteral("session.start"));
    start->setAutoDefault(false);
    connect(start, &QPushButton::clicked, this, [this] { choose({Choice::Kind::start}); });
    m_openReturnNote->setObjectName(QStringLiteral("session.openReturnNote"));
    m_openReturnNote->setAutoDefault(false);
    connect(m_openReturnNote, &QPushButton::clicked, this, [this] {
        // The selection is read at the time of the click, since the arrows, a new query or a
        // library change may have moved it after the button appeared.
        if (const std::optional<QUuid> selected = m_list.selected())
            choose({Choice::Kind::returnNote, *selected});
    });
    startRow->addWidget(start);
    startRow->addStretch(1);
    startRow->addWidget(m_openReturnNote);
    stack->addLayout(startRow);

    auto *answerRow = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("session.switcher.cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { choose({}); });
    m_resume->setObjectName(QStringLiteral("session.switcher.resume"));
    m_resume->setAutoDefault(false);
    connect(m_resume, &QPushButton::clicked, this, &SessionSwitcherPopover::resumeSelection);
    answerRow->addWidget(cancel);
    answerRow->addStretch(1);
    answerRow->addWidget(m_resume);
    stack->addLayout(answerRow);

    // The list follows the library and the return notes while it shows.
    const auto follow = [this] {
        m_list.setLibrary(m_registry.library());
        showRows();
    };
    connect(&m_registry, &DocumentRegistry::libraryChanged, this, follow);
    connect(&m_registry, &DocumentRegistry::headersChanged, this, follow);
    // The signals above report only later changes, so the list is filled once by hand.
    m_list.setLibrary(m_registry.library());
    m_list.reset();
    showRows();
}

// Places the popup's top left corner at the anchor's bottom left, shifted to fit the available
// screen area, then shows it. The anchor is kept for mousePressEvent.
void SessionSwitcherPopover::popUpUnder(QWidget *anchor)
{
    m_anchor = anchor;
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // For example, a popup 400 wide on a screen whose available right edge is 1919 starts at
        // 1519 at most, so an anchor at 1700 has it moved left.
        at.setX(qBound(available.left(), at.x(), available.right() - width()));
        // Near the bottom of the screen the popup moves up and may cover its anchor.
        at.setY(qMin(at.y(), available.bottom() - height()));
    }
    move(at);
    show();
    // Focus goes to the search field, so typing filters at once and the arrows reach the event
    // filter.
    m_query->setFocus(Qt::PopupFocusReason);
}

// Replaces all headers and rows with ones built from the list's visible sections, then updates the
// widgets that depend on the result. It must run after each change to the query, page or library;
// a mere move of the selection needs only renderSelection.
void SessionSwitcherPopover::showRows()
{
    const QList<SessionListSection> sections = m_list.visibleSections();
    // Rows are real buttons, at most a page's worth: built afresh each time,
    // as the list is rebuilt from the library on each change.
    QList<QWidget *> old(m_sectionHeaders.begin(), m_sectionHeaders.end());
    old.append(QList<QWidget *>(m_rows.begin(), m_rows.end()));
    for (QWidget *each : std::as_const(old)) {
        // deleteLater waits for the event loop, so the old widgets leave the layout and are hidden
        // at once; otherwise they would linger beside the new ones.
        m_resultsLayout->removeWidget(each);
        each->hide();
        each->deleteLater();
    }
    m_sectionHeaders.clear();
    m_rows.clear();
    // Counts headers and rows together as layout positions: a section with two rows takes 0 to 2,
    // and the next header goes to 3.
    int at = 0;
    for (const SessionListSection &section : sections) {
        auto *header = new QLabel(section.title, m_resultsContent);
        header->setObjectName(QStringLiteral("session.switcher.section"));
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        // The 6 pixel gap above a header separates it from the previous section, so the first one
        // has none.
        header->setContentsMargins(6, at == 0 ? 0 : 6, 0, 0);
        m_resultsLayout->insertWidget(at++, header);
        m_sectionHeaders.append(header);
        for (const SessionListSection::Row &row : section.rows) {
            auto *button = new SessionSwitcherRow(m_registry, row, m_resultsContent);
            // The ID is copied for the click handler, because the row it comes from lives in a
            // list local to this call.
            const QUuid id = row.session.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                // A click resumes this row's session directly, without selecting it first.
                choose({Choice::Kind::resume, id});
            });
            m_resultsLayout->insertWidget(at++, button);
            m_rows.append(button);
        }
    }
    m_noMatches->setVisible(sections.isEmpty());
    m_showMore->setVisible(m_list.hasMore());
    renderSelection();
}

void SessionSwitcherPopover::renderSelection()
{
    const std::optional<QUuid> &selected = m_list.selected();
    for (SessionSwitcherRow *row : std::as_const(m_rows)) {
        // An empty selection equals no row's ID, so every row is then drawn unselected.
        const bool isSelected = selected == row->sessionID();
        row->setSelected(isSelected);
        // Skipped during the constructor's first fill, when the popup is not yet shown and there
        // is nothing to scroll.
        if (isSelected && isVisible())
            m_results->ensureWidgetVisible(row, 0, 4);
    }
    m_resume->setEnabled(selected.has_value());
    // The button is shown only while the selected session has a return note, and is looked up anew
    // on each selection change.
    m_openReturnNote->setVisible(
        selected.has_value() && m_registry.returnNoteTitle(*selected).has_value());
}

// Moves by one in the direction of the step's sign for the arrow keys; the rows stay the same, so
// they are only restyled.
void SessionSwitcherPopover::moveSelection(int step)
{
    m_list.moveSelection(step);
    renderSelection();
}

// Shared by Return in the field, Return in the list and the Resume button. If the list offers no
// resumable selection, nothing happens and the popover stays open.
void SessionSwitcherPopover::resumeSelection()
{
    if (const std::optional<QUuid> session = m_list.resumableSelection())
        choose({Choice::Kind::resume, *session});
}

void SessionSwitcherPopover::choose(Choice choice)
{
    if (m_finished)
        return;
    // Must be stored before close, which runs hideEvent synchronously, and that reports m_choice.
    m_choice = choice;
    close();
}

bool SessionSwitcherPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_query || watched == m_results)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
            // Returning true consumes the key, so the field or scroll area does not act on it as
            // well.
            return true;
        }
        // The field resumes through returnPressed; the list always takes Return.
        if (watched == m_results && isReturnKey(key->key())) {
            resumeSelection();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SessionSwitcherPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape gives the same empty choice as Cancel.
        choose({});
        return;
    }
    QFrame::keyPressEvent(event);
}

// A press on the session button that opened the popover only closes it: it
// is not handed on to the button, which would open it again.
void SessionSwitcherPopover::mousePressEvent(QMouseEvent *event)
{
    // Set before the base handler runs, because that handler closes the popup on an outside press,
    // and the attribute then decides whether the press is replayed. Presses outside both popup and
    // anchor keep the default behaviour.
    if (!rect().contains(event->position().toPoint()) && m_anchor
        && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

// The single place where an answer is reported. It also covers closings that bypass choose, such
// as an outside press or the flag being cleared; m_choice then still has its initial value.
void SessionSwitcherPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (m_finished)
        return;
    // Set before the callback, so that a further hide or choose during it cannot report a second
    // time.
    m_finished = true;
    if (onClosed)
        onClosed(m_choice);
}

// ---- The button.

SessionSwitcher::SessionSwitcher(DocumentRegistry &registry, RecoveryWindowModel &window,
    SessionSwitcherActions actions, QWidget *parent)
    : QToolButton(parent)
    , m_registry(registry)
    , m_window(window)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("session.switcher"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(themedIcon(QStringLiteral("window-duplicate"), QStyle::SP_FileDialogListView, this));
    setMaximumWidth(maximumButtonWidth);
    // A click only flips the flag; followFlag does the opening and closing, so a change of the
    // flag from elsewhere has the same effect.
    connect(this, &QToolButton::clicked, this,
        [this] { m_window.setShowSessionSwitcher(!m_window.showSessionSwitcher()); });
    connect(&m_registry, &DocumentRegistry::windowsChanged, this, &SessionSwitcher::refresh);
    connect(&m_registry, &DocumentRegistry::libraryChanged, this, &SessionSwitcher::refresh);
    connect(&m_window, &RecoveryWindowModel::showSessionSwitcherChanged, this,
        &SessionSwitcher::followFlag);
    // Applies the present title and flag, as the connections only bring later changes.
    refresh();
    followFlag();
}

void SessionSwitcher::refresh()
{
    // Skips the work when the title did not change. The text is empty only before the first run,
    // since a chevron is appended each time, so that run always goes through.
    if (!m_title.update(m_registry.windows(), m_registry.library(), m_window.id())
        && !text().isEmpty())
        return;
    const QString &title = m_title.title();
    // The title, cut in the middle, and a small chevron, within the width.
    const QString chevron = QStringLiteral(" \u25BE");
    // Leaves space for the icon, 24 pixels of padding and the chevron. With a maximum of 220, a 16
    // pixel icon and a 12 pixel chevron, the title gets 168.
    const int room = maximumButtonWidth - iconSize().width() - 6 * 4
        - fontMetrics().horizontalAdvance(chevron);
    // The chevron is added after the cut, so it survives however long the title is; the accessible
    // name and tooltip carry the full title.
    setText(fontMetrics().elidedText(title, Qt::ElideMiddle, room) + chevron);
    setAccessibleName(QStringLiteral("Session: ") + title);
    setToolTip(plainToolTip(QStringLiteral("Window session: ") + title
        + QStringLiteral(". Resume another session without moving these tabs.")));
}

// Brings the popover in line with the flag. Repeated calls are harmless: an open popover is not
// opened twice, and clearing the flag with none open does nothing.
void SessionSwitcher::followFlag()
{
    const bool show = m_window.showSessionSwitcher();
    if (!show) {
        // close leads through hideEvent to onClosed, which resets m_popover.
        if (m_popover)
            m_popover->close();
        return;
    }
    if (m_popover)
        return;
    auto *popover = new SessionSwitcherPopover(
        m_registry, windowSessionID(m_registry.windows(), m_window.id()), this);
    m_popover = popover;
    popover->onClosed = [this](SessionSwitcherPopover::Choice choice) {
        // Cleared before the flag, because changing the flag calls followFlag again, which would
        // otherwise find the popover and try to close it a second time.
        m_popover = nullptr;
        m_window.setShowSessionSwitcher(false);
        switch (choice.kind) {
        case SessionSwitcherPopover::Choice::Kind::none:
            break;
        case SessionSwitcherPopover::Choice::Kind::start:
            // Runs straight away, while the popover is still inside its hideEvent, unlike the two
            // deferred actions below.
            if (m_actions.start)
                m_actions.start();
            break;
        // Resuming and opening a note run in a task of their own, after the
        // popover has gone.
        case SessionSwitcherPopover::Choice::Kind::resume:
            // The action and ID are captured by value because the popover may be deleted before
            // the timer fires. With this button as context, the call is dropped if the button is
            // destroyed first.
            QTimer::singleShot(0, this, [resume = m_actions.resume, id = choice.sessionID] {
                if (resume)
                    resume(id);
            });
            break;
        case SessionSwitcherPopover::Choice::Kind::returnNote:
            QTimer::singleShot(0, this, [open = m_actions.openReturnNote, id = choice.sessionID] {
                if (open)
                    open(id);
            });
            break;
        }
    };
    // Shown last, once m_popover and onClosed are set, so that any closing finds its handler.
    popover->popUpUnder(this);
}

} // namespace vantrel
