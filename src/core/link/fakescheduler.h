#pragma once
// What a far end on a fake clock has yet to do: actions due at a tick, run
// in the order they were scheduled, and the wait that moves the clock on to
// each in turn, so that time-outs and late replies are exact and take no
// real time. The in-memory link and the in-memory X-Port answer through it.

#include "core/link/clock.h"

#include <QList>

#include <cstdint>
#include <functional>

class FakeScheduler {
public:
    explicit FakeScheduler(FakeClock &clock) : clock_(clock) {}

    // Runs `action` `delayMs` from now (0 or less: at the next pass).
    void schedule(int delayMs, std::function<void()> action);
    // Runs every action due now, in the order scheduled (one that an action
    // schedules for now included); true if there was one.
    bool runDue();
    // A wait of `maxMs` on the fake clock: what is due runs; then the clock
    // moves on to each next action due within the wait and runs it, and a
    // wakeable wait returns after the first pass that ran one. Otherwise
    // the clock moves by the whole wait.
    void wait(int maxMs, bool wakeable);

private:
    struct Pending {
        std::uint32_t due;
        std::function<void()> action;
    };
    // Milliseconds to the next action due (0 when one is due now); false
    // when none is scheduled.
    bool nextDue(std::uint32_t &inMs) const;

    FakeClock &clock_;
    QList<Pending> pending_; // in the order they were scheduled
};
