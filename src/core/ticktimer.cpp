#include "core/ticktimer.h"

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

void setTickSource(TickSource source) { tickSource() = std::move(source); }

std::uint32_t currentTick()
{
    const TickSource &src = tickSource();
    return src ? src() : systemTick();
}
