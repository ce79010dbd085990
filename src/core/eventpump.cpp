#include "eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace {

// Per thread: each session's thread pumps its own loops.
thread_local bool g_woken = false;
thread_local std::vector<QEventLoop *> g_loops; // innermost last

} // namespace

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
    if (wakeable)
        wakeable->pop_back();
}

void EventPump::ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPump::Pump(int maxMs)
{
    g_woken = false;
    ProcessEvents();
    if (g_woken || maxMs <= 0)
        return;
    RunLoop(maxMs, &g_loops);
    g_woken = false;
}

void EventPump::Sleep(int ms)
{
    if (ms <= 0) {
        ProcessEvents();
        return;
    }
    RunLoop(ms, nullptr);
}

void EventPump::Wake()
{
    g_woken = true;
    if (!g_loops.empty())
        g_loops.back()->quit();
}
