#include "core/link/waiter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

// Runs a local event loop for up to `ms`. With `wakeable`, the loop is
// pushed on that stack while it runs, so that a wake-up can end the
// innermost one early (quit()).
void runLoop(int ms, std::vector<QEventLoop *> *wakeable)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    if (wakeable)
        wakeable->push_back(&loop);
    loop.exec();
    if (wakeable)
        wakeable->pop_back();
}

} // namespace

bool Waiter::waitUntil(const std::function<bool()> &condition, const Deadline &deadline)
{
    for (;;) {
        if (condition())
            return true;
        if (stopped() || deadline.passed())
            return false;
        runEvents(PollMs, true);
    }
}

void Waiter::pause(int ms)
{
    if (!stop_) {
        runEvents(ms, false);
        return;
    }
    // In passes of the poll length, so that a stop raised meanwhile (by a
    // call the loop runs) ends it; the passes add up to the same time.
    const Deadline end(clock(), std::uint32_t(std::max(ms, 0)));
    do {
        if (stopped())
            return;
        runEvents(int(std::min<std::uint32_t>(end.remaining(), PollMs)), false);
    } while (!end.passed());
}

void EventLoopWaiter::run(int maxMs, bool wakeable)
{
    woken_ = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxMs <= 0 || (wakeable && woken_))
        return;
    runLoop(maxMs, wakeable ? &loops_ : nullptr);
    woken_ = false;
}

void EventLoopWaiter::wake()
{
    woken_ = true;
    if (!loops_.empty())
        loops_.back()->quit();
}
