#pragma once
// The one wait of the program: run the event loop until a condition holds
// or a deadline passes, in passes of at most 10 ms that end early when
// something arrives. A Link waits this way for its bytes, the X-Port
// exchange for its datagrams. Fixed pauses run the loop too.

#include "clock.h"

#include <functional>
#include <vector>

class QEventLoop;

class Waiter {
public:
    static constexpr int PollMs = 10; // longest pass of a wait

    explicit Waiter(const Clock &clock) : clock_(&clock) {}
    virtual ~Waiter() = default;

    const Clock &clock() const { return *clock_; }
    // Runs the event loop until `condition` holds (true) or `deadline` has
    // passed (false). The condition is looked at first, then the deadline.
    bool waitUntil(const std::function<bool()> &condition, const Deadline &deadline);
    // Runs the event loop for `ms`; nothing arriving shortens it.
    void pause(int ms) { runEvents(ms, false); }
    // Lets pending events run once.
    void processEvents() { runEvents(0, false); }

protected:
    // Lets pending events run, then (maxMs > 0) runs the loop up to maxMs;
    // a wakeable run ends early once something has arrived.
    virtual void runEvents(int maxMs, bool wakeable) = 0;

private:
    const Clock *clock_;
};

// Waiting in real time on this thread's event loop; wake() ends the running
// pass. Each waiter wakes only its own waits.
class EventLoopWaiter : public Waiter {
public:
    explicit EventLoopWaiter(const Clock &clock = SystemClock::instance()) : Waiter(clock) {}
    void wake();
    void run(int maxMs, bool wakeable);

protected:
    void runEvents(int maxMs, bool wakeable) override { run(maxMs, wakeable); }

private:
    std::vector<QEventLoop *> loops_; // innermost wakeable run last
    bool woken_ = false;
};
