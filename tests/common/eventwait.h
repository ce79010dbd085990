#pragma once
// Waiting for a condition while this thread's event loop serves everything
// else: WaitUntil(condition, timeoutMs).
//
// QTRY_VERIFY and QTest::qWait sleep 10 ms between their passes through the
// event loop. Where a simulator or a front end lives on the test's thread
// while the program's core runs on another (sessions, fleet runs), every
// exchange between them then waits out such a sleep, and an update's
// thousand round trips take seconds longer than the update. WaitUntil runs
// a real event loop instead: it blocks until something happens and serves
// a socket's bytes or a queued call at once; the condition is looked at
// every few milliseconds, which costs that much once, at the end.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// True as soon as `condition()` holds; false when `timeoutMs` passed first
// (the time-out is generous: it only ends a test whose program hangs).
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs)
{
    if (condition())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return condition();
}
