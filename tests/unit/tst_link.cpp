// The receive ring, the link's sending and waiting on the in-memory link,
// the tick rule, and the module's log sink.

#include "bootrig.h"
#include "core/module/modulecontext.h"
#include "testview.h"
#include "core/ticktimer.h"

#include <QtTest>
#include "testmain.h"

namespace {

// Puts the ring's indexes where a test wants them, the way traffic would.
void moveRing(ReceiveRing &ring, int writeIndex, int readIndex)
{
    // The contents do not matter here: moveRing only needs enough bytes to push the indexes along.
    static const std::uint8_t zeros[ReceiveRing::Size] = {};
    ring.clear();
    // After clear both indexes are 0, so storing readIndex bytes and taking them again leaves both
    // at readIndex with nothing unread. The ring holds at most Size - 1 bytes, so readIndex must
    // stay below Size.
    ring.store(zeros, readIndex);
    for (int i = 0; i < readIndex; ++i)
        ring.take();
    // Adding Size first keeps the dividend from going negative when the write index has wrapped.
    // For write 10 and read 16380 it is (10 - 16380 + 16384) % 16384 = 14 bytes. Equal indexes
    // give 0, an empty ring.
    ring.store(zeros, (writeIndex - readIndex + ReceiveRing::Size) % ReceiveRing::Size);
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT

    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags;
    ModuleContext *cont = nullptr;
    // The injected tick sources return this member, so a test moves time by assigning to it after
    // the source is installed.
    std::uint32_t fakeTick = 0;

private slots:
    void init()
    {
        view.reset();
        flags = DisplayFlags();
        cont = new ModuleContext(nullptr, &view, settings, flags);
    }
    void cleanup()
    {
        delete cont;
        cont = nullptr;
        setTickSource({});
    }

    void constructorState()
    {
        QCOMPARE(cont->linkTimeout(), 10000);
        QCOMPARE(cont->tcpIp().clientPort, 0);
        QCOMPARE(cont->tcpIp().serverPort, 0);
        QCOMPARE(cont->tcpIp().ipMode, 0);
        QVERIFY(cont->tcpIp().ipAddress.isEmpty());
        QCOMPARE(cont->speedIndex(), 0);
        QCOMPARE(cont->localUdpPort(), std::uint16_t(30718));
        QCOMPARE(cont->xportUdpPort(), std::uint16_t(30718));
        QVERIFY(!cont->link().isOpen());
    }

    void countFromIndexes_data()
    {
        QTest::addColumn<int>("writeIndex");
        QTest::addColumn<int>("readIndex");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("empty mid-ring") << 9000 << 9000 << 0;
        QTest::newRow("write ahead") << 300 << 100 << 200;
        // The write index has wrapped: 4 bytes lie in cells 16380 to 16383 and 10 in cells 0 to 9,
        // so 14 are unread.
        QTest::newRow("write behind") << 10 << 16380 << 14;
        // Full means 16383 bytes, not 16384. One cell stays unused, because equal indexes already
        // mean empty.
        QTest::newRow("full, write behind") << 0 << 1 << 16383;
        QTest::newRow("full, write ahead") << 16383 << 0 << 16383;
    }
    void countFromIndexes()
    {
        QFETCH(int, writeIndex);
        QFETCH(int, readIndex);
        QFETCH(int, count);
        ReceiveRing ring;
        moveRing(ring, writeIndex, readIndex);
        QCOMPARE(ring.writeIndex(), writeIndex);
        QCOMPARE(ring.readIndex(), readIndex);
        QCOMPARE(ring.count(), count);
    }

    void readIndexWrapsToZero()
    {
        ReceiveRing ring;
        moveRing(ring, 16380, 16380);
        // From index 16380 the first four bytes fill the cells up to 16383 and the ten after them
        // go to cells 0 to 9. Their values equal their cell numbers, so a wrong cell shows at
        // once.
        const std::uint8_t bytes[] = {0xA0, 0xA1, 0xA2, 0xA3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QCOMPARE(ring.store(bytes, 14), 14);
        QCOMPARE(ring.writeIndex(), 10);

        QByteArray got;
        for (int i = 0; i < 4; ++i)
            got.append(char(ring.take()));
        QCOMPARE(got, QByteArray::fromHex("A0A1A2A3"));
        QCOMPARE(ring.readIndex(), 0);
        QCOMPARE(ring.count(), 10);
        // peekUnread counts from the read index and takes nothing: with the read index at 0 it
        // sees cell 1, and the take after it still returns cell 0.
        QCOMPARE(ring.peekUnread(1), std::uint8_t(1));
        QCOMPARE(ring.take(), std::uint8_t(0));
        QCOMPARE(ring.count(), 9);
    }

    void cellsOutsideTheRingReadZero()
    {
        ReceiveRing ring;
        moveRing(ring, 16383, 16383);
        const std::uint8_t bytes[] = {0x77, 0x06};
        // The two bytes straddle the end: 0x77 lands in cell 16383 and 0x06 in cell 0.
        ring.store(bytes, 2);
        QCOMPARE(ring.cell(0), std::uint8_t(0x06));
        QCOMPARE(ring.cell(16383), std::uint8_t(0x77));
        QCOMPARE(ring.cell(16384), std::uint8_t(0)); // outside the storage: no stray read
        QCOMPARE(ring.cell(-1), std::uint8_t(0));
        QCOMPARE(ring.writeIndex(), 1);
        QCOMPARE(ring.readIndex(), 16383);
    }

    void aFullRingKeepsItsUnreadBytes()
    {
        ReceiveRing ring;
        std::vector<std::uint8_t> bytes(ReceiveRing::Size + 5, 0x5A);
        // Of the 16389 bytes offered, 16383 are stored and the surplus is refused, with store
        // returning the number it took.
        QCOMPARE(ring.store(bytes.data(), int(bytes.size())), ReceiveRing::Size - 1);
        QCOMPARE(ring.room(), 0);
        const std::uint8_t more = 0x11;
        QCOMPARE(ring.store(&more, 1), 0);
        QCOMPARE(ring.take(), std::uint8_t(0x5A));
        // Taking one byte frees exactly one cell, so the byte refused before now fits.
        QCOMPARE(ring.store(&more, 1), 1);
    }

    void sendEmptiesTheRing()
    {
        BootRig rig;
        moveRing(rig.link.ring(), 500, 20);
        rig.log.tx = true;
        // Unread bytes are dropped even when the send itself cannot go out.
        const std::uint8_t bytes[] = {0x02, 0x00};
        // The link is not open yet, so send returns 0, but it has already dropped the 480 unread
        // bytes.
        QCOMPARE(rig.link.send(bytes, 2), 0);
        QCOMPARE(rig.link.ring().count(), 0);
        // A write index of 0 shows that the ring was cleared to its start, not just read forward
        // to index 500.
        QCOMPARE(rig.link.ring().writeIndex(), 0);
        QVERIFY(rig.log.lines.isEmpty()); // nothing sent, nothing logged

        QVERIFY(rig.open());
        QCOMPARE(rig.link.send(bytes, 2), 2);
        QCOMPARE(rig.log.lines, QStringList{"TX: 02 00 "});
        QCOMPARE(rig.link.received(), QByteArray::fromHex("0200"));
    }

    void waitsWakeWhenTheBytesArrive()
    {
        BootRig rig;
        QVERIFY(rig.open());
        const std::uint8_t seven[7] = {};
        rig.link.deliver(seven, 7);
        // Enough bytes are already unread, so the wait returns without moving the fake clock.
        QVERIFY(rig.link.waitForBytes(7, 1000));
        QCOMPARE(rig.now(), 0u);

        rig.link.ring().clear();
        rig.link.sendLater(QByteArray(3, 'x'), 437);
        QVERIFY(rig.link.waitForBytes(3, 1000));
        QCOMPARE(rig.now(), 437u); // not rounded up to a polling pass

        // A pause is not shortened by arriving bytes.
        rig.link.sendLater(QByteArray(1, 'y'), 20);
        rig.link.pause(100);
        QCOMPARE(rig.now(), 537u);
        // Waiting does not consume: the three x bytes are still unread when the y joins them.
        QCOMPARE(rig.link.ring().count(), 4);
    }

    void eachWaitHasItsOwnDeadline()
    {
        // A wait started while another runs (its condition here) does not
        // move the outer one's start: the outer wait still ends at 1,000 ms.
        BootRig rig;
        QVERIFY(rig.open());
        int inner = 0;
        const bool got = rig.link.waitUntil(
            [&] {
                // Only the first look at the condition starts the inner wait, which gets no bytes
                // and uses up 600 ms. The outer wait must then end at 1000 ms, not at 1600.
                if (inner++ == 0)
                    rig.link.waitForBytes(1, 600);
                return false;
            },
            Deadline(rig.clock, 1000));
        QVERIFY(!got);
        QCOMPARE(rig.now(), 1000u);
    }

    void deadlineAcrossTheWrap()
    {
        // This start is 100 ticks before the 32-bit counter wraps, so 1000 ms later the clock
        // reads 900.
        FakeClock clock(0xFFFFFF9Cu);
        const Deadline deadline(clock, 1000);
        clock.set(900);
        QVERIFY(!deadline.passed());
        // At tick 900 exactly 1000 ms have gone by, which does not count as passed yet. A deadline
        // passes once more than its time has elapsed, hence 1 ms remaining here and 0 at tick 901.
        QCOMPARE(deadline.remaining(), 1u);
        clock.set(901);
        QVERIFY(deadline.passed());
        QCOMPARE(deadline.remaining(), 0u);
    }

    void waitRxTimesOutOnTheInjectedClock()
    {
        // Every look at the clock advances it 5 ms: the wait must end by the
        // clock, not by counting passes.
        fakeTick = 0xFFFFFF00u;
        int reads = 0;
        setTickSource([this, &reads] {
            ++reads;
            return fakeTick += 5;
        });
        QVERIFY(!cont->link().waitForBytes(1, 100));
        QVERIFY(reads >= 20);
        QVERIFY(reads < 40);
    }

    void processTickAcrossTheWrap_data()
    {
        QTest::addColumn<std::uint32_t>("now");
        QTest::addColumn<bool>("expired");
        QTest::newRow("at start") << 0xFFFFFF9Cu << false;
        QTest::newRow("last tick before wrap") << 0xFFFFFFFFu << false;
        QTest::newRow("wrapped to 0") << 0u << false;
        QTest::newRow("900 after wrap") << 900u << false;
        QTest::newRow("901 after wrap") << 901u << true;
        QTest::newRow("long after") << 5000u << true;
    }
    void processTickAcrossTheWrap()
    {
        // The real links' clock is the process tick, which tests may inject.
        QFETCH(std::uint32_t, now);
        QFETCH(bool, expired);
        fakeTick = 0xFFFFFF9Cu;
        setTickSource([this] { return fakeTick; });
        const Deadline deadline(SystemClock::instance(), 1000);
        fakeTick = now;
        QCOMPARE(deadline.passed(), expired);
    }

    void addLogRules()
    {
        cont->addLog("debug off", false);
        QVERIFY(view.log.isEmpty());
        cont->addLog("forced", true);
        QCOMPARE(view.log, QStringList{"forced"});
        // The context was built before this change and still sees it, so it reads the caller's
        // flags object and not a copy.
        flags.debug = true;
        cont->addLog("debug on", false);
        QCOMPARE(view.log, (QStringList{"forced", "debug on"}));

        // The line that would be the 1,001st clears the memo.
        view.log.clear();
        // The lines go straight into the view to bring it to 999. The next addLog makes 1000 and
        // is kept, and the one after that clears the memo and stands alone.
        for (int i = 0; i < 999; ++i)
            view.log << QString::number(i);
        cont->addLog("line 1000", false);
        QCOMPARE(view.log.size(), 1000);
        cont->addLog("line 1001", true);
        QCOMPARE(view.log, QStringList{"line 1001"});
    }

    void addLogWithoutView()
    {
        const DisplayFlags debug{true, false, false};
        ModuleContext headless(nullptr, nullptr, settings, debug);
        headless.addLog("nowhere", true); // must not crash
    }

    void hexDump_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maskFrom");
        QTest::addColumn<int>("maskCount");
        // Index of a checksum byte that is masked too, but only if some other byte is masked,
        // since a sum over hidden bytes would help to work them out. -1 means there is none.
        QTest::addColumn<int>("maskSumAt");
        QTest::addColumn<QString>("text");
        QTest::newRow("rom version request") << QByteArray::fromHex("02004F02900003E60D") << -1 << 0 << -1
                                             << "02 00 4F 02 90 00 03 E6 0D ";
        QTest::newRow("empty") << QByteArray() << -1 << 0 << -1 << "";
        QTest::newRow("secret in the middle") << QByteArray::fromHex("60101234567F") << 2 << 3 << -1
                                              << "60 10 ** ** ** 7F ";
        // The mask asks for 16 bytes from index 1 of a two-byte buffer, so it has to stop at the
        // buffer's end.
        QTest::newRow("secret runs past the end") << QByteArray::fromHex("AABB") << 1 << 16 << -1 << "AA ** ";
        QTest::newRow("sum of a secret masked") << QByteArray::fromHex("60101234C60D") << 2 << 2 << 4
                                                << "60 10 ** ** ** 0D ";
        QTest::newRow("sum shown when nothing is masked") << QByteArray::fromHex("60101234C60D") << -1 << 0 << 4
                                                          << "60 10 12 34 C6 0D ";
    }
    void hexDump()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maskFrom);
        QFETCH(int, maskCount);
        QFETCH(int, maskSumAt);
        QFETCH(QString, text);
        QCOMPARE(Link::hexBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                          bytes.size(), maskFrom, maskCount, maskSumAt),
                 text);
    }
};

ZP4_TEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
