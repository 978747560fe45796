/*
 * Holds work back while a scope is open and runs it when the outermost one closes. One shared
 * state counts open scopes, marks a running drain and keeps the queue. Both entry points ask
 * deferring() whether to queue or call at once.
 */
#include "platform/PresentationDeferral.h"

#include <QObject>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <deque>

namespace vantrel {

namespace {

struct QueuedWork
{
    std::function<void()> work;
    // Set for work queued once per owner and tag; a gone owner's work
    // matches nothing.
    QPointer<const QObject> owner;
    const char *tag = nullptr;
};

struct DeferralState
{
    int scopes = 0;
    bool draining = false;
    std::deque<QueuedWork> queue;
};

DeferralState &deferralState()
{
    static DeferralState state;
    return state;
}

} // namespace

PresentationDeferral::Scope::Scope()
{
    ++deferralState().scopes;
}

PresentationDeferral::Scope::~Scope()
{
    DeferralState &state = deferralState();
    // A scope opened by drained work also brings the count back to zero; it must leave the queue
    // to the loop already running.
    if (--state.scopes > 0 || state.draining)
        return;
    state.draining = true;
    const auto drained = qScopeGuard([&state] { state.draining = false; });
    while (!state.queue.empty()) {
        // Taken out before it runs, so the work may queue its own owner and tag again.
        std::function<void()> work = std::move(state.queue.front().work);
        state.queue.pop_front();
        work();
    }
}

bool PresentationDeferral::deferring()
{
    const DeferralState &state = deferralState();
    return state.scopes > 0 || state.draining;
}

void PresentationDeferral::run(std::function<void()> work)
{
    if (!work)
        return;
    if (deferring())
        deferralState().queue.push_back({std::move(work), nullptr, nullptr});
    else
        work();
}

void PresentationDeferral::runOnce(
    const QObject *owner, const char *tag, std::function<void()> work)
{
    if (!work)
        return;
    if (!deferring())
        return work();
    std::deque<QueuedWork> &queue = deferralState().queue;
    // The closure queued first keeps its place and a later one is dropped. A null owner never
    // matches.
    const bool waiting = std::any_of(queue.cbegin(), queue.cend(), [&](const QueuedWork &each) {
        return each.owner && each.owner == owner && qstrcmp(each.tag, tag) == 0;
    });
    if (!waiting)
        queue.push_back({std::move(work), owner, tag});
}

} // namespace vantrel
