#include "platform/PresentationDeferral.h"

#include <QScopeGuard>

#include <deque>

namespace vantrel {

namespace {

struct DeferralState
{
    int scopes = 0;
    bool draining = false;
    std::deque<std::function<void()>> queue;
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
    if (--state.scopes > 0 || state.draining)
        return;
    state.draining = true;
    const auto drained = qScopeGuard([&state] { state.draining = false; });
    while (!state.queue.empty()) {
        std::function<void()> work = std::move(state.queue.front());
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
        deferralState().queue.push_back(std::move(work));
    else
        work();
}

} // namespace vantrel
