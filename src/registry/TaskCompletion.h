#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace vantrel {

// The outcome of one piece of main-thread work that several coroutines may
// wait for: finished once, with or without an error. Waiting after it
// finished returns (or throws) at once. Main thread only.
class TaskCompletion : public QObject
{
    Q_OBJECT

public:
    bool isFinished() const { return m_finished; }
    const std::exception_ptr &error() const { return m_error; }

    void finish(std::exception_ptr error = nullptr)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_error = std::move(error);
        emit finished();
    }

    // Waits for the outcome; rethrows its error.
    static QCoro::Task<void> wait(std::shared_ptr<TaskCompletion> completion)
    {
        while (!completion->m_finished)
            co_await qCoro(completion.get(), &TaskCompletion::finished);
        if (completion->m_error)
            std::rethrow_exception(completion->m_error);
    }

    // Waits for the outcome and ignores its error.
    static QCoro::Task<void> settle(std::shared_ptr<TaskCompletion> completion)
    {
        while (!completion->m_finished)
            co_await qCoro(completion.get(), &TaskCompletion::finished);
    }

signals:
    void finished();

private:
    bool m_finished = false;
    std::exception_ptr m_error;
};

} // namespace vantrel
