/*
 * Pauses by running a nested event loop that a single-shot timer quits, so queued events are still
 * handled while the caller waits.
 */
#include "eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void EventPump::RunLoop(int ms, std::vector<QEventLoop *> *wakeable)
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
    // Nested runs return innermost first, so the last entry is this loop.
    if (wakeable)
        wakeable->pop_back();
}

void EventPump::ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPump::Sleep(int ms)
{
    if (ms <= 0) {
        ProcessEvents();
        return;
    }
    RunLoop(ms, nullptr);
}
