#pragma once
// Millisecond clock on a 32-bit tick count that wraps after 2^32 - 1,
// with the time-out rule every wait of the program uses.

#include <cstdint>
#include <functional>

using TickSource = std::function<std::uint32_t()>;

// The tick source of the whole process. Tests inject their own to reach
// the wrap-around and time-out edges without waiting; an empty function
// restores the system's monotonic clock.
void SetTickSource(TickSource source);
std::uint32_t CurrentTick();

// One start value per unit, as each module of the program keeps its own.
class TickClock {
public:
    // mode 0: start the clock (returns true); mode 1: have `ms` passed since
    // the start? Any other mode returns false.
    bool TickTimer(int mode, std::uint32_t ms);

private:
    std::uint32_t start_ = 0;
};

// The controller unit's clock, shared by every wait of the controller:
// a wait started inside another wait restarts the outer one's clock too.
bool TickTimer(int mode, std::uint32_t ms);
TickClock &ControllerTickClock();
// The X-Port unit's own clock.
TickClock &XPortTickClock();
