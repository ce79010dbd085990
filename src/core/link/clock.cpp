#include "core/link/clock.h"

#include "core/ticktimer.h"

std::uint32_t SystemClock::now() const { return currentTick(); }

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}
