#include "waiter.h"

#include "../eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>

bool Waiter::waitUntil(const std::function<bool()> &condition, const Deadline &deadline)
{
    for (;;) {
        if (condition())
            return true;
        if (deadline.passed())
            return false;
        runEvents(PollMs, true);
    }
}

void EventLoopWaiter::run(int maxMs, bool wakeable)
{
    woken_ = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxMs <= 0 || (wakeable && woken_))
        return;
    EventPump::RunLoop(maxMs, wakeable ? &loops_ : nullptr);
    woken_ = false;
}

void EventLoopWaiter::wake()
{
    woken_ = true;
    if (!loops_.empty())
        loops_.back()->quit();
}
