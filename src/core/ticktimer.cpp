#include "ticktimer.h"

#include "link/clock.h"

#include <QElapsedTimer>

namespace {

TickSource &tickSource()
{
    static TickSource source;
    return source;
}

std::uint32_t systemTick()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset so that the counter does not start at 0: any code that treats
    // 0 as special would show up in every run, not only after 49 days.
    return static_cast<std::uint32_t>(clock.elapsed() + 1000);
}

} // namespace

void SetTickSource(TickSource source) { tickSource() = std::move(source); }

std::uint32_t CurrentTick()
{
    const TickSource &src = tickSource();
    return src ? src() : systemTick();
}

bool TickClock::TickTimer(int mode, std::uint32_t ms)
{
    if (mode == 0) {
        start_ = CurrentTick();
        return true;
    }
    if (mode != 1)
        return false;
    return TickElapsed(start_, CurrentTick()) >= ms;
}

// One clock per unit and thread: sessions on their own threads do not share
// a start value.
TickClock &ControllerTickClock()
{
    thread_local TickClock clock;
    return clock;
}

TickClock &XPortTickClock()
{
    thread_local TickClock clock;
    return clock;
}

bool TickTimer(int mode, std::uint32_t ms) { return ControllerTickClock().TickTimer(mode, ms); }
