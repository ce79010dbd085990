// The controller's receive ring, its clock and its log sink, without a peer.

#include "testview.h"
#include "ticktimer.h"

#include <QtTest>

// Exercises the ring's index arithmetic, the wait and tick timers, and the log and hex output of
// TFlashWrRXCont with no link open. The tests write the ring's storage and indexes directly to set
// up positions such as a wrap, then read through the controller's methods. Time comes from a tick
// source that a test installs, so timeouts run on made-up values. Each test gets a new controller
// and an empty view from init, and cleanup removes both the controller and the tick source.
class TestRing : public QObject {
    Q_OBJECT

    TestView view;
    // Owned by the fixture. A test that deletes it must also set it to null, because cleanup
    // deletes it again.
    TFlashWrRXCont *cont = nullptr;
    // Not reset by init, so each test that uses it sets a start value first.
    std::uint32_t fakeTick = 0;

private slots:
    void init()
    {
        // Assigned in place, so the address handed to the controller on the next line stays valid
        // for the whole test.
        view = TestView();
        cont = new TFlashWrRXCont(nullptr, &view, TEnvSettings());
    }
    void cleanup()
    {
        delete cont;
        cont = nullptr;
        // A tick source may capture a test's local variables by reference, so it must not outlive
        // that test.
        SetTickSource({});
    }

    void constructorState()
    {
        QCOMPARE(FlashWrRXCont, cont);
        QCOMPARE(cont->LinkTimeout, 10000);
        QCOMPARE(cont->DispDebugInfo, 0);
        QCOMPARE(cont->DispTxInfo, 1);
        QCOMPARE(cont->DispRecInfo, 1);
        QCOMPARE(cont->TCPIPPara.ClientPort, 0);
        QCOMPARE(cont->TCPIPPara.ServerPort, 0);
        QCOMPARE(cont->TCPIPPara.IPMode, 0);
        QVERIFY(cont->TCPIPPara.IPAddress.isEmpty());
        QVERIFY(!cont->IsLinkOpen());
        delete cont;
        cont = nullptr;
        // The destructor clears the global pointer that the constructor set.
        QCOMPARE(FlashWrRXCont, nullptr);
    }

    void countFromIndexes_data()
    {
        QTest::addColumn<int>("writeIndex");
        QTest::addColumn<int>("readIndex");
        QTest::addColumn<int>("count");
        // Equal indexes mean empty, wherever they stand. A full ring therefore leaves one of its
        // 16384 places unused and holds 16383 bytes.
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("empty mid-ring") << 9000 << 9000 << 0;
        QTest::newRow("write ahead") << 300 << 100 << 200;
        // The write index has wrapped: 4 bytes from 16380 to the end plus 10 from the start make
        // 14.
        QTest::newRow("write behind") << 10 << 16380 << 14;
        QTest::newRow("full, write behind") << 0 << 1 << 16383;
        QTest::newRow("full, write ahead") << 16383 << 0 << 16383;
    }
    void countFromIndexes()
    {
        QFETCH(int, writeIndex);
        QFETCH(int, readIndex);
        QFETCH(int, count);
        cont->RxWriteIndex = writeIndex;
        cont->RxReadIndex = readIndex;
        QCOMPARE(cont->RxCount(), count);
    }

    void readIndexWrapsToZero()
    {
        // Four bytes fill the end of the storage and ten the start, so the 14 unread bytes span
        // the wrap.
        for (int i = 0; i < 4; ++i)
            cont->RxRing[16380 + i] = std::uint8_t(0xA0 + i);
        for (int i = 0; i < 10; ++i)
            cont->RxRing[i] = std::uint8_t(i);
        cont->RxWriteIndex = 10;
        cont->RxReadIndex = 16380;

        QByteArray got;
        for (int i = 0; i < 4; ++i)
            got.append(char(cont->RxGetByte()));
        QCOMPARE(got, QByteArray::fromHex("A0A1A2A3"));
        // The fourth read took the byte at 16383; the index must become 0 and not 16384, which is
        // outside the storage.
        QCOMPARE(cont->RxReadIndex, 0);
        QCOMPARE(cont->RxCount(), 10);
        QCOMPARE(cont->RxGetByte(), std::uint8_t(0));
        QCOMPARE(cont->RxCount(), 9);
    }

    void peekLeavesIndexes()
    {
        cont->RxRing[0] = 0x06;
        cont->RxRing[16383] = 0x77;
        cont->RxWriteIndex = 3;
        QCOMPARE(cont->RxPeek(0), std::uint8_t(0x06));
        // Within the storage but far beyond the 3 unread bytes: peeking is limited by the storage,
        // not by the count.
        QCOMPARE(cont->RxPeek(16383), std::uint8_t(0x77));
        QCOMPARE(cont->RxPeek(16384), std::uint8_t(0)); // outside the storage: no stray read
        QCOMPARE(cont->RxPeek(-1), std::uint8_t(0));
        QCOMPARE(cont->RxWriteIndex, 3);
        QCOMPARE(cont->RxReadIndex, 0);
    }

    void flushAndSendEmptyTheRing()
    {
        cont->RxWriteIndex = 10;
        cont->RxReadIndex = 16380;
        cont->RxFlush();
        QCOMPARE(cont->RxCount(), 0);
        QCOMPARE(cont->RxWriteIndex, 0);
        QCOMPARE(cont->RxReadIndex, 0);

        // Unread bytes are dropped even when the send itself cannot go out.
        cont->DispDebugInfo = 1;
        cont->RxWriteIndex = 500;
        cont->RxReadIndex = 20;
        const std::uint8_t bytes[] = {0x02, 0x00};
        // With no link open the result is 0 bytes sent, yet the 480 unread bytes are gone: the
        // ring is emptied regardless of the outcome.
        QCOMPARE(cont->SendBytes(bytes, 2), 0);
        QCOMPARE(cont->RxCount(), 0);
        QCOMPARE(cont->RxWriteIndex, 0);
        QVERIFY(view.log.isEmpty()); // nothing sent, nothing logged
    }

    void waitRxWithBytesAlreadyThere()
    {
        cont->RxWriteIndex = 7;
        // Exactly as many bytes as asked for are enough.
        QVERIFY(cont->WaitRx(1000, 7));
    }

    void waitRxTimesOutOnTheInjectedClock()
    {
        // Every look at the clock advances it 5 ms: the wait must end by the
        // clock, not by counting passes.
        fakeTick = 0xFFFFFF00u;
        int reads = 0;
        SetTickSource([this, &reads] {
            ++reads;
            return fakeTick += 5;
        });
        QVERIFY(!cont->WaitRx(100, 1));
        // At 5 ms a look, 100 ms need at least 20 looks. The upper bound leaves room for more than
        // one look per pass but catches a wait that runs to twice its time.
        QVERIFY(reads >= 20);
        QVERIFY(reads < 40);
    }

    void tickTimerWrap_data()
    {
        QTest::addColumn<std::uint32_t>("now");
        QTest::addColumn<bool>("expired");
        QTest::newRow("at start") << 0xFFFFFF9Cu << false;
        QTest::newRow("last tick before wrap") << 0xFFFFFFFFu << false;
        QTest::newRow("wrapped to 0") << 0u << false;
        // The start is 100 ticks before the wrap, so this is 1000 elapsed, which is not yet
        // expired; 901 makes 1001, which is. The difference must be taken in unsigned 32-bit
        // arithmetic to come out right across the wrap.
        QTest::newRow("900 after wrap") << 900u << false;
        QTest::newRow("901 after wrap") << 901u << true;
        QTest::newRow("long after") << 5000u << true;
    }
    void tickTimerWrap()
    {
        QFETCH(std::uint32_t, now);
        QFETCH(bool, expired);
        fakeTick = 0xFFFFFF9Cu;
        SetTickSource([this] { return fakeTick; });
        // Mode 0 stores the current tick as the start and returns true; mode 1 below compares
        // against it.
        QVERIFY(TickTimer(0, 1000));
        fakeTick = now;
        QCOMPARE(TickTimer(1, 1000), expired);
    }

    void tickTimerOtherModes()
    {
        fakeTick = 100;
        SetTickSource([this] { return fakeTick; });
        TickTimer(0, 10);
        fakeTick = 5000;
        QVERIFY(TickTimer(1, 10));
        // 4900 ticks have passed, so mode 1 reports expiry, but an unknown mode gives false
        // whatever the time.
        QVERIFY(!TickTimer(2, 10));
        QVERIFY(!TickTimer(-1, 10));
    }

    void tickClocksAreSeparatePerUnit()
    {
        fakeTick = 1000;
        SetTickSource([this] { return fakeTick; });
        TickTimer(0, 0);
        fakeTick = 2000;
        // This start at 2000 must not move the other clock's start at 1000, or one unit's wait
        // would lengthen the other's.
        XPortTickClock().TickTimer(0, 0);
        fakeTick = 2500;
        QVERIFY(TickTimer(1, 1500));
        QVERIFY(!XPortTickClock().TickTimer(1, 1500));
    }

    void addLogRules()
    {
        cont->AddLog("debug off", false);
        QVERIFY(view.log.isEmpty());
        cont->AddLog("forced", true);
        QCOMPARE(view.log, QStringList{"forced"});
        cont->DispDebugInfo = 1;
        cont->AddLog("debug on", false);
        QCOMPARE(view.log, (QStringList{"forced", "debug on"}));

        // The line that would be the 1,001st clears the memo.
        view.log.clear();
        // Filled directly and not through AddLog, so the memo holds exactly 999 lines before the
        // limit is tried.
        for (int i = 0; i < 999; ++i)
            view.log << QString::number(i);
        cont->AddLog("line 1000", false);
        QCOMPARE(view.log.size(), 1000);
        cont->AddLog("line 1001", true);
        QCOMPARE(view.log, QStringList{"line 1001"});
    }

    void addLogWithoutView()
    {
        // A second controller while the one from init still lives: the global pointer moves to the
        // newest.
        TFlashWrRXCont headless(nullptr, nullptr, TEnvSettings());
        headless.DispDebugInfo = 1;
        headless.AddLog("nowhere", true); // must not crash
        QCOMPARE(FlashWrRXCont, &headless);
    }

    void hexBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maskFrom");
        QTest::addColumn<int>("maskCount");
        QTest::addColumn<QString>("text");
        QTest::newRow("rom version request") << QByteArray::fromHex("02004F02900003E60D") << -1 << 0
                                             << "02 00 4F 02 90 00 03 E6 0D ";
        QTest::newRow("empty") << QByteArray() << -1 << 0 << "";
        // The mask starts at index 2 and covers 3 bytes. Each masked byte still takes its two
        // characters and a space, so the length stays visible; -1 with 0 masks nothing.
        QTest::newRow("secret in the middle") << QByteArray::fromHex("60101234567F") << 2 << 3
                                              << "60 10 ** ** ** 7F ";
        // A mask of 16 from index 1 on two bytes stops at the end of the data and adds no stars
        // for bytes that do not exist.
        QTest::newRow("secret runs past the end") << QByteArray::fromHex("AABB") << 1 << 16 << "AA ** ";
    }
    void hexBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maskFrom);
        QFETCH(int, maskCount);
        QFETCH(QString, text);
        QCOMPARE(TFlashWrRXCont::HexBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                          bytes.size(), maskFrom, maskCount),
                 text);
    }
};

QTEST_GUILESS_MAIN(TestRing)
#include "tst_ring.moc"
