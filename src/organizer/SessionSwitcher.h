#pragma once

#include "organizer/model/SessionSwitcherList.h"
#include "organizer/model/WindowSession.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class RecoveryWindowModel;

// What the switcher asks of the application once its popover has closed.
struct SessionSwitcherActions
{
    // Resume the session: bring its windows forward (awaited in a task).
    std::function<void(QUuid sessionID)> resume;
    // Open the "Start a Session" panel.
    std::function<void()> start;
    // Open the session's return note (awaited in a task).
    std::function<void(QUuid sessionID)> openReturnNote;
};

// One listed session: its title (two lines at most), where it is nested and
// whether it is open, and its return-note reminder when it has a note. A
// click resumes it.
class SessionSwitcherRow : public QAbstractButton
{
    Q_OBJECT

public:
    SessionSwitcherRow(
        DocumentRegistry &registry, const SessionListSection::Row &row, QWidget *parent = nullptr);

    const QUuid &sessionID() const { return m_sessionID; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // "Open", or "Closed · reopens its arrangement", after the ancestry.
    static QString detailText(const SessionListSection::Row &row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUuid m_sessionID;
    bool m_selected = false;
};

// "Resume a Session": a popup under the window's session button with the
// grouped session list, a search field, paging by 100 rows and the buttons
// to resume, start a session or open a session's return note. Each showing
// is a new popover that starts with an empty search, the first page and the
// first row selected. Whatever closes it, `onClosed` runs once, after it has
// hidden, with the choice made (none for Cancel, Escape or a click
// elsewhere); it deletes itself then.
class SessionSwitcherPopover : public QFrame
{
    Q_OBJECT

public:
    static constexpr QSize fixedSize {390, 430};

    struct Choice
    {
        enum class Kind { none, resume, start, returnNote };
        Kind kind = Kind::none;
        QUuid sessionID = {};
    };

    SessionSwitcherPopover(DocumentRegistry &registry, std::optional<QUuid> currentSessionID,
        QWidget *parent = nullptr);

    SessionSwitcherList &list() { return m_list; }
    QList<SessionSwitcherRow *> rows() const { return m_rows; }
    // Shown under `anchor` with the search field focused.
    void popUpUnder(QWidget *anchor);
    // Resumes the selection when it is a shown row; nothing otherwise.
    void resumeSelection();

    std::function<void(Choice)> onClosed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showRows();
    void renderSelection();
    void moveSelection(int step);
    void choose(Choice choice);

    DocumentRegistry &m_registry;
    SessionSwitcherList m_list;
    QPointer<QWidget> m_anchor;
    QLineEdit *m_query;
    QScrollArea *m_results;
    QWidget *m_resultsContent;
    QVBoxLayout *m_resultsLayout;
    QLabel *m_noMatches;
    QPushButton *m_showMore;
    QPushButton *m_openReturnNote;
    QPushButton *m_resume;
    QList<SessionSwitcherRow *> m_rows;
    QList<QWidget *> m_sectionHeaders;
    Choice m_choice;
    bool m_finished = false;
};

// The window's session button in its tab bar: the session's title (or
// "Session unavailable"), opening "Resume a Session" while the window model's
// `showSessionSwitcher` is set. Resuming another session never moves this
// window's tabs.
class SessionSwitcher : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int maximumButtonWidth = 180;

    SessionSwitcher(DocumentRegistry &registry, RecoveryWindowModel &window,
        SessionSwitcherActions actions, QWidget *parent = nullptr);

    const QString &sessionTitle() const { return m_title.title(); }
    // The open popover, or null.
    SessionSwitcherPopover *popover() const { return m_popover; }

private:
    void refresh();
    void followFlag();

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_window;
    SessionSwitcherActions m_actions;
    QPointer<SessionSwitcherPopover> m_popover;
    WindowSessionTitle m_title;
};

} // namespace vantrel
