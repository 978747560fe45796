#pragma once

#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class SessionReturnNoteReminder;
class WindowApplication;

// The slim row that keeps a session's return note in sight in a document
// window: a pin and the note's reminder, which open the note when clicked,
// and a menu that opens or unpins it; a divider under it. Shown only while
// the session has a return note.
class SessionReturnNoteBar : public QWidget
{
    Q_OBJECT

public:
    SessionReturnNoteBar(DocumentRegistry &registry, QUuid sessionID,
        WindowApplication &application, QWidget *parent = nullptr);

    const QUuid &sessionID() const { return m_sessionID; }
    SessionReturnNoteReminder *reminder() const { return m_reminder; }
    QAbstractButton *openButton() const { return m_open; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_menu; }

    // Opens the session's note (a task that runs to its end).
    void openNote();
    // Removes the session's link to its note, the guarded way.
    void unpinNote();

private:
    void refresh();

    DocumentRegistry &m_registry;
    const QUuid m_sessionID;
    WindowApplication &m_application;
    QAbstractButton *m_open;
    SessionReturnNoteReminder *m_reminder;
    QToolButton *m_actions;
    QMenu *m_menu;
};

} // namespace vantrel
