#include "core/link/fakescheduler.h"

#include <algorithm>

void FakeScheduler::schedule(int delayMs, std::function<void()> action)
{
    pending_.append(Pending{clock_.now() + std::uint32_t(std::max(delayMs, 0)), std::move(action)});
}

bool FakeScheduler::runDue()
{
    bool any = false;
    for (int i = 0; i < pending_.size();) {
        if (std::int32_t(pending_[i].due - clock_.now()) <= 0) {
            const Pending p = pending_.takeAt(i);
            p.action();
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

bool FakeScheduler::nextDue(std::uint32_t &inMs) const
{
    bool found = false;
    for (const Pending &p : pending_) {
        const std::uint32_t in = std::uint32_t(std::max<std::int32_t>(std::int32_t(p.due - clock_.now()), 0));
        if (!found || in < inMs)
            inMs = in;
        found = true;
    }
    return found;
}

void FakeScheduler::wait(int maxMs, bool wakeable)
{
    if (runDue() && wakeable)
        return;
    std::uint32_t left = std::uint32_t(std::max(maxMs, 0));
    std::uint32_t in = 0;
    while (nextDue(in) && in <= left) {
        clock_.advance(in);
        left -= in;
        runDue();
        if (wakeable)
            return;
    }
    clock_.advance(left);
}
