// Ctrl+C and SIGTERM in batch mode: each signal reaches the handler once,
// from the event loop rather than inside the signal, and once its context
// has gone a signal is ignored: the program keeps running to give the
// status it was about to give, and a later handler does not inherit the
// signals nobody watched.

#include "cli/interrupts.h"

#include <QCoreApplication>
#include <QObject>
#include <QtTest>
#include "testmain.h"

#include <csignal>
#include <memory>

class TestInterrupts : public QObject {
    Q_OBJECT
private slots:
    void eachSignalOnceFromTheEventLoop();
    void ignoredOnceTheContextHasGone();
};

void TestInterrupts::eachSignalOnceFromTheEventLoop()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands Ctrl+C to the console handler, not as a signal a process raises (raise() ends it); "
          "the e2e Ctrl+C rows cover it there");
#endif
    QObject context;
    int calls = 0;
    QVERIFY(installInterruptHandler(&context, [&calls] { ++calls; }));

    QCOMPARE(std::raise(SIGINT), 0);
    QCOMPARE(std::raise(SIGTERM), 0);
    QCOMPARE(std::raise(SIGINT), 0);
    QCOMPARE(calls, 0); // nothing ran inside the signal handler
    QTRY_COMPARE(calls, 3);
}

void TestInterrupts::ignoredOnceTheContextHasGone()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands Ctrl+C to the console handler, not as a signal a process raises (raise() ends it); "
          "the e2e Ctrl+C rows cover it there");
#endif
    int gone = 0;
    auto context = std::make_unique<QObject>();
    QVERIFY(installInterruptHandler(context.get(), [&gone] { ++gone; }));
    context.reset();

    // Still alive after both signals: neither ends the program any more.
    QCOMPARE(std::raise(SIGINT), 0);
    QCOMPARE(std::raise(SIGTERM), 0);

    QObject next;
    int calls = 0;
    QVERIFY(installInterruptHandler(&next, [&calls] { ++calls; }));
    // The two signals are waiting already if they were kept: a few passes
    // of the event loop would hand them over.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
    QCOMPARE(gone, 0);

    QCOMPARE(std::raise(SIGTERM), 0);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(gone, 0);
}

ZP4_TEST_GUILESS_MAIN(TestInterrupts)
#include "tst_interrupts.moc"
