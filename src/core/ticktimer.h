#pragma once
// The process's millisecond tick: a 32-bit count that wraps after 2^32 - 1.
// Waits measure it with Deadline (link/clock.h).

#include <cstdint>
#include <functional>

using TickSource = std::function<std::uint32_t()>;

// The tick source of the whole process. Tests inject their own to reach
// the wrap-around and time-out edges without waiting; an empty function
// restores the system's monotonic clock.
void setTickSource(TickSource source);
std::uint32_t currentTick();
