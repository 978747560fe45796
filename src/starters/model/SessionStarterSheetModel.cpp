#include "starters/model/SessionStarterSheetModel.h"

#include "registry/DocumentRegistry.h"

#include <QStringList>

namespace vantrel {

SessionStarterSheetModel::SessionStarterSheetModel(Create create, Cancel cancel, QObject *parent)
    : QObject(parent)
    , m_create(std::move(create))
    , m_cancel(std::move(cancel))
{ }

QString SessionStarterSheetModel::description(SessionStarter starter)
{
    switch (starter.value()) {
    case SessionStarter::blank:
        return QStringLiteral("One empty draft. Start writing without choosing a folder.");
    case SessionStarter::meeting:
        return QStringLiteral("Meeting notes, decisions and a follow-up draft. Useful for a team, "
                              "client or personal project.");
    case SessionStarter::investigation:
        return QStringLiteral(
            "Evidence, hypotheses and a working explanation. Keep changing ideas recoverable.");
    case SessionStarter::writing:
        return QStringLiteral("An article draft, source notes and an editorial checklist.");
    }
    return {};
}

QString SessionStarterSheetModel::templateList(SessionStarter starter)
{
    QStringList titles;
    for (const StarterTemplate &each : starter.templates())
        titles.append(each.title);
    return titles.join(QStringLiteral(" · "));
}

void SessionStarterSheetModel::setStarter(SessionStarter starter)
{
    if (starter == m_starter)
        return;
    m_starter = starter;
    emit starterChanged();
    const bool options = starter != SessionStarter::blank;
    setNote(options);
    setTodos(options);
}

void SessionStarterSheetModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

void SessionStarterSheetModel::setNote(bool note)
{
    if (note == m_note)
        return;
    m_note = note;
    emit noteChanged();
}

void SessionStarterSheetModel::setTodos(bool todos)
{
    if (todos == m_todos)
        return;
    m_todos = todos;
    emit todosChanged();
}

void SessionStarterSheetModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SessionStarterSheetModel::setError(const std::optional<QString> &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

QCoro::Task<void> SessionStarterSheetModel::start()
{
    if (m_busy)
        co_return;
    setError(std::nullopt);
    setBusy(true);
    // A successful start closes the panel that owns this model; it may be
    // gone by the time `create` returns.
    QPointer<SessionStarterSheetModel> self(this);
    std::optional<QString> failure;
    try {
        auto creating = m_create(m_starter, m_name, m_note, m_todos);
        co_await std::move(creating);
    } catch (...) {
        failure = DocumentRegistry::describe(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        setError(failure);
    setBusy(false);
}

void SessionStarterSheetModel::cancel()
{
    if (m_cancel)
        m_cancel();
}

} // namespace vantrel
