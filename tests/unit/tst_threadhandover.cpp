// The hand-overs between threads (threadhandover.h): what is posted runs on
// the receiver's thread, in posting order, and sees what the poster wrote;
// a blocking call's writes are seen by its caller. In the ThreadSanitizer
// build the payloads here are plain data, so a hand-over the sanitizer
// cannot see fails this test with a race report.

#include "core/threadhandover.h"

#include <QtTest>

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>
#include "testmain.h"

class TestThreadHandover : public QObject {
    Q_OBJECT

private slots:
    void postsArriveInOrderOnTheReceiversThread();
    void blockingCallIsSeenByTheCaller();
    void postToAGoneReceiverIsDropped();
};

void TestThreadHandover::postsArriveInOrderOnTheReceiversThread()
{
    QObject receiver; // this thread's
    std::vector<int> seen;
    bool allHere = true;
    constexpr int count = 200;
    // The poster stays until all has arrived: its end (which the sanitizer
    // sees) orders nothing that is checked here.
    std::atomic<bool> arrived{false};
    std::unique_ptr<QThread> poster(QThread::create([&receiver, &seen, &allHere, &arrived] {
        for (int i = 0; i < count; ++i) {
            auto payload = std::make_shared<std::vector<int>>(8, i); // written here, read there
            ThreadHandover::post(&receiver, [&receiver, &seen, &allHere, payload] {
                allHere = allHere && QThread::currentThread() == receiver.thread();
                seen.push_back(payload->back());
            });
        }
        while (!arrived.load())
            QThread::msleep(1);
    }));
    poster->start();
    QTRY_COMPARE(int(seen.size()), count);
    arrived = true;
    QVERIFY(poster->wait(10000));
    QVERIFY(allHere);
    for (int i = 0; i < count; ++i)
        QCOMPARE(seen[size_t(i)], i);
}

void TestThreadHandover::blockingCallIsSeenByTheCaller()
{
    QThread thread;
    QObject *host = new QObject;
    host->moveToThread(&thread);
    thread.start();
    std::vector<int> written; // plain data written there, read here
    QThread *ranOn = nullptr;
    for (int round = 1; round <= 3; ++round) {
        ThreadHandover::callBlocking(host, [&written, &ranOn, round] {
            written.push_back(round);
            ranOn = QThread::currentThread();
        });
        QCOMPARE(int(written.size()), round);
        QCOMPARE(written.back(), round);
    }
    QCOMPARE(ranOn, &thread);
    ThreadHandover::callBlocking(host, [host] { delete host; });
    thread.quit();
    QVERIFY(thread.wait(10000));
}

void TestThreadHandover::postToAGoneReceiverIsDropped()
{
    bool ran = false;
    auto *receiver = new QObject;
    ThreadHandover::post(receiver, [&ran] { ran = true; });
    delete receiver;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran);
}

ZP4_TEST_GUILESS_MAIN(TestThreadHandover)
#include "tst_threadhandover.moc"
