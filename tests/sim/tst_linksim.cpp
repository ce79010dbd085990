// The link and the X-Port speed exchange against the device simulator.

#include "shorttiming.h"
#include "buildsim.h"
#include "devsim.h"
#include "linkpeers.h"
#include "core/module/modulecontext.h"
#include "testview.h"
#include "core/xport/xportexchange.h"

#include <QtTest>
#include <memory>
#include "testmain.h"

using namespace linkpeers;

namespace {
// The ROM version request of the R/W firmware.
const std::uint8_t kRomVersionRequest[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
// Logged when a query gets no usable reply. The tests compare whole log lines, so the text must
// match exactly, full-width space included.
const QString kTimeOver = QStringLiteral("レスポンス待ち　タイムオーバー");
} // namespace

class TestLinkSim : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }

private:

    TestView view;
    std::unique_ptr<devsim::DeviceSimulator> sim;
    EnvironmentSettings settings;
    DisplayFlags flags;
    std::unique_ptr<ModuleContext> cont;

    void startSim(std::uint8_t xportSpeedCode = 0x1, double timeScale = 0)
    {
        devsim::SimConfig c = moduleForThisBuild();
        c.address = QHostAddress("127.0.0.41");
        c.foreignAddress = QHostAddress("127.0.0.42");
        c.tcpPort = 0;
        c.udpPort = 0;
        c.timeScale = timeScale;
        // Real restart windows need the production pauses.
        if (timeScale > 0)
            cont->setTiming(ModuleTiming::production());
        c.appBitRate = 19200;
        c.xportSpeedCode = xportSpeedCode;
        sim = std::make_unique<devsim::DeviceSimulator>(c);
        QString error;
        QVERIFY2(sim->start(&error), qPrintable(error));
        TcpIpParams where;
        where.ipAddress = "127.0.0.41";
        where.clientPort = sim->tcpPort();
        cont->setTcpIp(where);
        cont->setUdpPorts(sim->udpPort(), freeUdpPort());
    }
    // Sends the ROM version request; the version text when a whole reply came.
    QByteArray romVersion()
    {
        cont->link().send(kRomVersionRequest, sizeof kRomVersionRequest);
        if (!cont->link().waitForBytes(17, 500))
            return QByteArray();
        QByteArray reply;
        while (cont->link().ring().count() > 0)
            reply.append(char(cont->link().ring().take()));
        return reply.mid(5, 9);
    }

private slots:
    void init()
    {
        view.reset();
        flags = DisplayFlags{false, true, true}; // the dumps on, shown once the debug lines are
        cont = std::make_unique<ModuleContext>(nullptr, &view, settings, flags);
    }
    void cleanup()
    {
        // The context goes first, while the simulator its link talks to still exists.
        cont.reset();
        sim.reset();
    }

    void openSendReceive()
    {
        startSim();
        QVERIFY(cont->openLink());
        QCOMPARE(romVersion(), QByteArray("VER1.00  "));
        // romVersion() has already taken every byte, but taking one leaves the cell's content in
        // place.
        QCOMPARE(cont->link().ring().cell(0), std::uint8_t(0x02)); // the reply starts in cell 0
    }

    void openWhileOpenReconnects()
    {
        startSim();
        QVERIFY(cont->openLink());
        QVERIFY(cont->openLink());
        // The simulator may count the second connection only after openLink() has returned, hence
        // the wait.
        QVERIFY(spinUntil([this] { return sim->tcpConnections() == 2; }));
        QCOMPARE(romVersion(), QByteArray("VER1.00  "));
    }

    void speedChangeMakesTheLineWork_data()
    {
        QTest::addColumn<double>("timeScale");
        QTest::newRow("unpaced") << 0.0;
        // The X-Port's serial channel restarts after the write as long as
        // the real one does: the pause after the acknowledgement covers it.
        QTest::newRow("real timing") << 1.0;
    }
    void speedChangeMakesTheLineWork()
    {
        QFETCH(double, timeScale);
        startSim(0x8, timeScale); // X-Port at 115,200 while the firmware talks at 19,200
        QVERIFY(cont->openLink());
        QCOMPARE(romVersion(), QByteArray()); // garbled on the way: no reply

        cont->setLinkSpeed(1);
        QVERIFY(!cont->link().isOpen()); // the caller reconnects
        QCOMPARE(int(sim->xportSpeedCode()), 0x1);
        QVERIFY(cont->openLink());
        QCOMPARE(romVersion(), QByteArray("VER1.00  "));
        // One connection for each openLink() above; the speed change itself adds none.
        QCOMPARE(sim->tcpConnections(), 2);
    }

    void setupWriteKeepsTheRecord_data()
    {
        QTest::addColumn<int>("speedIndex");
        QTest::addColumn<int>("code");
        QTest::newRow("0") << 0 << 0x2;
        QTest::newRow("1") << 1 << 0x1;
        QTest::newRow("2") << 2 << 0x0;
        QTest::newRow("3") << 3 << 0x9;
        QTest::newRow("4") << 4 << 0x8;
        // An index outside the table gets the code of index 1.
        QTest::newRow("9 out of range") << 9 << 0x1;
    }
    void setupWriteKeepsTheRecord()
    {
        QFETCH(int, speedIndex);
        QFETCH(int, code);
        startSim(0x2);
        const QByteArray before = sim->setupRecord();
        QVERIFY(cont->setXPortSerialSpeed(speedIndex, "127.0.0.41"));
        QByteArray expected = before;
        // Only the low four bits of byte 17 carry the speed: with index 3, 0x42 would become 0x49.
        // Every other byte must come back as it was read.
        expected[17] = char((before[17] & 0xF0) | code);
        QCOMPARE(sim->lastSetupWrite().toHex(' '), expected.toHex(' '));
        QCOMPARE(int(sim->xportSpeedCode()), code);
        QVERIFY(!view.has(kTimeOver));
    }

    void identityReplyLines()
    {
        startSim();
        XPortExchange udp(cont.get(), view.sink(), "127.0.0.41", sim->udpPort(), cont->localUdpPort());
        QVERIFY(udp.sendCommand("127.0.0.41", 0xF6));
        QVERIFY(udp.waitReply(30));
        QCOMPARE(view.log, (QStringList{"ID : XP", "Firmware : 6.8", "MAC Address : 02-5A-50-34-00-29"}));
        QCOMPARE(udp.macAddress(), QString("02-5A-50-34-00-29"));
    }

    void silentXPortFailsAfterAboutOnePointFourSeconds()
    {
        startSim();
        // Set after startSim(), which leaves the short pauses in place at time-scale 0.
        cont->setTiming(ModuleTiming::production()); // the real times are the point here
        sim->addFault({devsim::EventKind::UdpQuery, 1, devsim::FaultAction::UdpSilent});
        QElapsedTimer t;
        t.start();
        QVERIFY(!cont->setXPortSerialSpeed(4, "127.0.0.41"));
        const qint64 ms = t.elapsed();
        // The lower bound proves the full wait took place; the wide upper one leaves room for a
        // slow machine.
        QVERIFY2(ms >= 1350 && ms < 3000, qPrintable(QString::number(ms)));
        QCOMPARE(view.log.count(kTimeOver), 1);
        QCOMPARE(int(sim->xportSpeedCode()), 0x1);
    }

    // Somebody else answers every setup query first, from the X-Port's own
    // address and port: with a new forgery each time, the second query
    // agrees with the first on the X-Port's record, which the X-Port takes
    // back (it refuses any other); with the same forgery each time nobody
    // can tell, and nothing is written.
    void forgedSetupReplies_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("written");
        QTest::newRow("a new forgery each time") << 0 << true;
        QTest::newRow("the same forgery each time") << 0x5A << false;
    }
    void forgedSetupReplies()
    {
        QFETCH(int, code);
        QFETCH(bool, written);
        startSim();
        // Both replies of a query must land in the pause before the write,
        // however late a loaded machine hands over the second.
        ModuleTiming timing = cont->timing();
        timing.xportWritePause = 5 * ModuleTiming::production().xportWritePause;
        cont->setTiming(timing);
        devsim::FaultRule forged{devsim::EventKind::UdpQuery, 1, devsim::FaultAction::UdpForged};
        forged.code = std::uint8_t(code);
        forged.repeat = true;
        sim->addFault(forged);
        const QByteArray before = sim->setupRecord();
        QCOMPARE(cont->setXPortSerialSpeed(4, "127.0.0.41"), written);
        QCOMPARE(cont->xportAnswerDisputed(), !written);
        QCOMPARE(sim->udpDatagrams(), written ? 3 : 2); // two queries, and the write
        QCOMPARE(int(sim->xportSpeedCode()), written ? 0x8 : 0x1);
        if (written) {
            QByteArray expected = before;
            expected[17] = char((before[17] & 0xF0) | 0x8);
            QCOMPARE(sim->lastSetupWrite().toHex(' '), expected.toHex(' '));
        } else {
            QVERIFY(sim->lastSetupWrite().isEmpty());
        }
    }

    void replyFromAnotherAddressIsIgnored()
    {
        startSim();
        sim->addFault({devsim::EventKind::UdpQuery, 1, devsim::FaultAction::UdpForeign});
        flags.debug = true;
        QVERIFY(!cont->setXPortSerialSpeed(4, "127.0.0.41"));
        QVERIFY(sim->lastSetupWrite().isEmpty()); // nothing written from a stranger's record
        QCOMPARE(int(sim->xportSpeedCode()), 0x1);
        // The foreign datagram does not count as a reply, so the exchange times out just as it
        // does with a silent X-Port.
        QCOMPARE(view.log.count(kTimeOver), 1);
        // The sender's port varies, so only the start of the line is compared.
        bool ignoredLine = false;
        for (const QString &l : view.log)
            ignoredLine |= l.startsWith("UDP: datagram from 127.0.0.42:");
        QVERIFY(ignoredLine);
    }
};

ZP4_TEST_GUILESS_MAIN(TestLinkSim)
#include "tst_linksim.moc"
