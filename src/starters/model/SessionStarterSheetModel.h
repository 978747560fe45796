#pragma once

#include "registry/SessionStarter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

// The state of the form that starts a session from a starter: the chosen
// starter, the name as typed, the two options, and whether a start runs or
// the last one failed. What a start does is the `create` callback its creator
// passes in; the form only calls it and shows how it ended. Main thread only.
class SessionStarterSheetModel : public QObject
{
    Q_OBJECT

public:
    // Starts the session: starter, name (untrimmed), include a return note,
    // save a TODO View. A failure is shown as its description.
    using Create = std::function<QCoro::Task<void>(SessionStarter, QString, bool, bool)>;
    using Cancel = std::function<void()>;

    SessionStarterSheetModel(Create create, Cancel cancel, QObject *parent = nullptr);

    // The sentence that says what a starter makes.
    static QString description(SessionStarter starter);
    // A starter's template titles joined by " · ".
    static QString templateList(SessionStarter starter);

    SessionStarter starter() const { return m_starter; }
    // A change of starter sets both options on, or both off for Blank; only
    // the next change of starter sets them again.
    void setStarter(SessionStarter starter);
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    bool note() const { return m_note; }
    void setNote(bool note);
    bool todos() const { return m_todos; }
    void setTodos(bool todos);
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

    QString description() const { return description(m_starter); }
    QString templateList() const { return templateList(m_starter); }

    // "Start Session": nothing while a start runs; otherwise clears the error,
    // marks the form busy and awaits `create` with the current values. Busy
    // ends either way; a failure leaves its description in `error` and every
    // input as it was. Ends when the start has ended.
    QCoro::Task<void> start();
    // "Cancel".
    void cancel();

signals:
    void starterChanged();
    void nameChanged();
    void noteChanged();
    void todosChanged();
    void busyChanged();
    void errorChanged();

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString> &error);

    Create m_create;
    Cancel m_cancel;
    SessionStarter m_starter = SessionStarter::blank;
    QString m_name;
    bool m_note = false;
    bool m_todos = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace vantrel
