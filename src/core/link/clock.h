#pragma once
// Millisecond time for the waits: a 32-bit tick that wraps after 2^32 - 1,
// a clock interface so tests can run time-outs without waiting, and the
// deadline every wait is measured against.

#include <cstdint>

// Milliseconds from `start` to `now` by the tick rule the device tools have
// always used: across a wrap the count is one less than the true difference.
constexpr std::uint32_t tickElapsed(std::uint32_t start, std::uint32_t now)
{
    return now >= start ? now - start : now + (0xFFFFFFFFu - start);
}

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t now() const = 0;
};

// The process's tick (currentTick in ticktimer.h, so an injected tick
// source reaches every wait).
class SystemClock : public Clock {
public:
    std::uint32_t now() const override;
    static SystemClock &instance();
};

// Time that moves only when told to: the in-memory link advances it while
// a wait runs, so a 1,000 ms time-out takes no real time.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::uint32_t start = 1000) : now_(start) {}
    std::uint32_t now() const override { return now_; }
    void set(std::uint32_t tick) { now_ = tick; }
    void advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t now_;
};

// A time-out started at one instant. Each wait holds its own, so a wait
// run inside another never moves the outer one's start.
class Deadline {
public:
    Deadline(const Clock &clock, std::uint32_t ms) : clock_(&clock), start_(clock.now()), ms_(ms) {}
    bool passed() const { return tickElapsed(start_, clock_->now()) >= ms_; }
    // Milliseconds until passed() turns true (0 once it has).
    std::uint32_t remaining() const
    {
        const std::uint32_t gone = tickElapsed(start_, clock_->now());
        return gone >= ms_ ? 0 : ms_ - gone;
    }

private:
    const Clock *clock_;
    std::uint32_t start_;
    std::uint32_t ms_;
};
