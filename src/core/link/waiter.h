#pragma once
// The one wait of the program: run the event loop until a condition holds
// or a deadline passes, in passes of at most 10 ms that end early when
// something arrives. A Link waits this way for its bytes, the X-Port
// exchange for its datagrams. Fixed pauses run the loop too.

#include "core/link/clock.h"

#include <functional>
#include <vector>

class QEventLoop;

// A stop shared by the waits of one module's conversation (a search the user
// stops): once raised, a wait that watches it ends false at its next pass and
// a pause ends early, until it is cleared. Raised and looked at on the
// thread that waits.
class WaitStop {
public:
    void raise() { raised_ = true; }
    void clear() { raised_ = false; }
    bool raised() const { return raised_; }

private:
    bool raised_ = false;
};

class Waiter {
public:
    static constexpr int PollMs = 10; // longest pass of a wait

    explicit Waiter(const Clock &clock) : clock_(&clock) {}
    virtual ~Waiter() = default;

    const Clock &clock() const { return *clock_; }
    // Waits and pauses end early once `stop` is raised (null: never).
    void watch(const WaitStop *stop) { stop_ = stop; }
    const WaitStop *watched() const { return stop_; }
    bool stopped() const { return stop_ && stop_->raised(); }
    // Runs the event loop until `condition` holds (true) or `deadline` has
    // passed or the watched stop is raised (false). The condition is looked
    // at first, then the stop and the deadline.
    bool waitUntil(const std::function<bool()> &condition, const Deadline &deadline);
    // Runs the event loop for `ms`; nothing arriving shortens it, only a
    // raised stop.
    void pause(int ms);
    // Lets pending events run once.
    void processEvents() { runEvents(0, false); }

protected:
    // Lets pending events run, then (maxMs > 0) runs the loop up to maxMs;
    // a wakeable run ends early once something has arrived.
    virtual void runEvents(int maxMs, bool wakeable) = 0;

private:
    const Clock *clock_;
    const WaitStop *stop_ = nullptr;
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
