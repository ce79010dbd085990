// The X-Port speed exchange against a scripted UDP configuration port.

#include "shorttiming.h"
#include "devsim.h"
#include "linkpeers.h"
#include "core/module/modulecontext.h"
#include "testview.h"
#include "testsystem.h"
#include "core/xport/udpportguard.h"
#include "core/xport/xportexchange.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include "testmain.h"

using namespace linkpeers;

class TestXPortUdp : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }

private:

    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags;
    ModuleContext *cont = nullptr;
    XPortPeer *xport = nullptr;

    int count(const QString &line) const { return view.log.count(line); }

    // A short wait for the X-Port's replies, for a row where no reply is
    // meant to come in time: its length changes nothing but the test's time.
    void replyTimeout(int ms)
    {
        ModuleTiming timing = cont->timing();
        timing.xportReplyTimeout = ms;
        cont->setTiming(timing);
    }

    // How the refusal names a holder in this process.
    static QString thisProcess()
    {
        return QString(" (pid %1 %2)").arg(QCoreApplication::applicationPid()).arg(TestSystem::OwnProcessName());
    }

private slots:
    void init()
    {
        view.reset();
        flags = DisplayFlags{false, true, true}; // the dumps on, shown once the debug lines are
        cont = new ModuleContext(nullptr, &view, settings, flags);
        xport = new XPortPeer(QHostAddress("127.0.0.2"));
        QVERIFY(xport->port() != 0);
        TcpIpParams where;
        where.ipAddress = "127.0.0.2";
        cont->setTcpIp(where);
        cont->setUdpPorts(xport->port(), freeUdpPort());
    }
    void cleanup()
    {
        delete cont;
        delete xport;
    }

    void writeChangesOnlyTheSpeedNibble_data()
    {
        QTest::addColumn<int>("speedIndex");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("0: 9600") << 0 << 0x31 << 0x32;
        QTest::newRow("1: 19200") << 1 << 0x00 << 0x01;
        QTest::newRow("2: 38400") << 2 << 0x4F << 0x40;
        QTest::newRow("3: 57600") << 3 << 0xA2 << 0xA9;
        QTest::newRow("4: 115200") << 4 << 0x42 << 0x48;
        QTest::newRow("7: out of range") << 7 << 0xF8 << 0xF1;
    }
    void writeChangesOnlyTheSpeedNibble()
    {
        QFETCH(int, speedIndex);
        QFETCH(int, before);
        QFETCH(int, after);
        xport->record[17] = char(before);
        QVERIFY(cont->setXPortSerialSpeed(speedIndex, "127.0.0.2"));
        QCOMPARE(xport->queries, 1);
        QCOMPARE(xport->writes.size(), 1);
        QByteArray expected = QByteArray::fromHex("000000FD") + xport->record;
        expected[21] = char(after);
        QCOMPARE(xport->writes[0].toHex(' '), expected.toHex(' '));
        QCOMPARE(count("レスポンス待ち　タイムオーバー"), 0);
    }

    void missingAcknowledgementKeepsTheResult()
    {
        xport->acknowledge = false;
        QVERIFY(cont->setXPortSerialSpeed(4, "127.0.0.2"));
        QCOMPARE(xport->writes.size(), 1);
        QCOMPARE(count("レスポンス待ち　タイムオーバー"), 1);
    }

    void noXPortFailsAfterAboutOnePointFourSeconds()
    {
        cont->setTiming(ModuleTiming::production()); // the real times are the point here
        cont->setUdpPorts(freeUdpPort(), cont->localUdpPort()); // nothing answers there
        QElapsedTimer t;
        t.start();
        QVERIFY(!cont->setXPortSerialSpeed(1, "127.0.0.2"));
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 1350 && ms < 3000, qPrintable(QString::number(ms)));
        QCOMPARE(count("レスポンス待ち　タイムオーバー"), 1);
        QCOMPARE(view.log.size(), 1);
    }

    void lateReplyIsTooLate()
    {
        // The reply comes 300 ms after the exchange gave up on it.
        replyTimeout(200);
        xport->replyDelayMs = 500;
        QElapsedTimer t;
        t.start();
        QVERIFY(!cont->setXPortSerialSpeed(2, "127.0.0.2"));
        QTest::qWait(int(qMax<qint64>(0, 600 - t.elapsed()))); // the late reply finds a released port
        QCOMPARE(xport->writes.size(), 0);
        QCOMPARE(count("レスポンス待ち　タイムオーバー"), 1);
    }

    void strangersAreIgnored()
    {
        // Another host, and the X-Port's own host from another port, both
        // answer first with a record of their own.
        QUdpSocket foreignHost, foreignPort;
        QVERIFY(foreignHost.bind(QHostAddress("127.0.0.3"), xport->port()));
        QVERIFY(foreignPort.bind(QHostAddress("127.0.0.2"), 0));
        const QByteArray bogus = QByteArray::fromHex("000000F8") + QByteArray(120, '\x77');
        const quint16 local = cont->localUdpPort();
        xport->replyDelayMs = 100;
        xport->onQuery = [&] {
            foreignHost.writeDatagram(bogus, QHostAddress("127.0.0.1"), local);
            foreignPort.writeDatagram(bogus, QHostAddress("127.0.0.1"), local);
            foreignHost.writeDatagram(QByteArray::fromHex("000000FB"), QHostAddress("127.0.0.1"), local);
        };
        flags.debug = true;
        QVERIFY(cont->setXPortSerialSpeed(4, "127.0.0.2"));
        QCOMPARE(xport->writes.size(), 1);
        QCOMPARE(xport->writes[0].mid(4, 17), xport->record.left(17));
        QCOMPARE(xport->writes[0].mid(22), xport->record.mid(18));
        QVERIFY(view.has(QString("UDP: datagram from 127.0.0.3:%1 ignored").arg(xport->port())));
        QVERIFY(view.has(QString("UDP: datagram from 127.0.0.2:%1 ignored").arg(foreignPort.localPort())));
    }

    // Datagrams from the X-Port's own address and port around its setup
    // reply: the write carries the first reply's record with the new speed
    // code; a second, different record makes the exchange ask again, and
    // one that comes with every query as the X-Port's own does leaves it
    // open which is the X-Port's: nothing is written.
    void setupReplyIsTakenOnce_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("extraAtMs");   // after the query arrived
        QTest::addColumn<int>("replyAtMs");
        QTest::addColumn<bool>("written");
        QByteArray junk(124, '\x5A');
        junk[0] = junk[1] = junk[2] = 0;
        junk[3] = char(0xF9);
        QByteArray identityCoded = junk, ackCoded = junk;
        identityCoded[3] = char(0xF7);
        ackCoded[3] = char(0xFB);
        // Row "the same reply again": the peer's own reply, filled in below.
        QTest::newRow("the same reply again during the pause") << QByteArray() << 50 << 0 << true;
        QTest::newRow("junk record during the pause") << junk << 50 << 0 << false;
        QTest::newRow("junk record before the reply") << junk << 0 << 30 << false;
        QTest::newRow("too short for a setup reply") << junk.left(123) << 50 << 0 << true;
        QTest::newRow("identity-coded, 124 bytes") << identityCoded << 50 << 0 << true;
        QTest::newRow("acknowledgement-coded, 124 bytes") << ackCoded << 50 << 0 << true;
    }
    void setupReplyIsTakenOnce()
    {
        QFETCH(QByteArray, extra);
        QFETCH(int, extraAtMs);
        QFETCH(int, replyAtMs);
        QFETCH(bool, written);
        // The rows land datagrams inside the write pause, 50 ms after the
        // reply. The pause is made long enough that they still do when a
        // loaded machine (sanitizers, parallel tests) delivers them late.
        ModuleTiming timing = cont->timing();
        timing.xportWritePause = 5 * ModuleTiming::production().xportWritePause;
        cont->setTiming(timing);
        xport->record[17] = char(0x42);
        if (extra.isEmpty())
            extra = QByteArray::fromHex("000000F8") + xport->record;
        xport->replyDelayMs = replyAtMs;
        const quint16 local = cont->localUdpPort();
        xport->onQuery = [&] {
            QTimer::singleShot(extraAtMs, &xport->socket,
                               [&] { xport->socket.writeDatagram(extra, QHostAddress("127.0.0.1"), local); });
        };
        flags.debug = true;
        QCOMPARE(cont->setXPortSerialSpeed(4, "127.0.0.2"), written);
        QCOMPARE(xport->queries, written ? 1 : 2);
        QCOMPARE(cont->xportAnswerDisputed(), !written);
        if (!written) {
            QTest::qWait(50);
            QCOMPARE(xport->writes.size(), 0);
            QVERIFY(view.has("UDP: setup replies from 127.0.0.2 disagree; record not written"));
            return;
        }
        QCOMPARE(xport->writes.size(), 1);
        QByteArray expected = QByteArray::fromHex("000000FD") + xport->record;
        expected[21] = char(0x48);
        QCOMPARE(xport->writes[0].toHex(' '), expected.toHex(' '));
        QCOMPARE(count("レスポンス待ち　タイムオーバー"), 0);
    }

    void identityReplyIsLogged()
    {
        QByteArray identity(30, '\0');
        identity[3] = char(0xF7);
        identity[6] = char(0x52);
        identity[7] = char(1);
        identity[8] = 'X';
        identity[9] = '5';
        identity.replace(24, 6, QByteArray::fromHex("0A1B2C3D4E5F"));
        xport->replyOverride = identity;
        QVERIFY(!cont->setXPortSerialSpeed(1, "127.0.0.2")); // an identity reply is no setup reply
        QCOMPARE(view.log.mid(0, 3),
                 (QStringList{"ID : X5", "Firmware : 1.5", "MAC Address : 0A-1B-2C-3D-4E-5F"}));
    }

    void oversizedDatagramStoresWhatFits()
    {
        QByteArray big(1500, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i & 0xFF);
        xport->replyOverride = big;
        XPortExchange udp(nullptr, view.sink(), "127.0.0.2", xport->port(), cont->localUdpPort());
        QVERIFY(udp.sendCommand("127.0.0.2", 0xF8));
        QVERIFY(udp.waitReply(124));
        QCOMPARE(udp.replyCount(), 1024);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(udp.replyData()), 1024), big.left(1024));
    }

    void portTakenEndsTheExchange()
    {
        QUdpSocket squatter; // holds the port without sharing it
        QVERIFY(squatter.bind(QHostAddress::AnyIPv4, cont->localUdpPort(), QAbstractSocket::DontShareAddress));
        QElapsedTimer t;
        t.start();
        QVERIFY(!cont->setXPortSerialSpeed(1, "127.0.0.2"));
        QVERIFY(t.elapsed() < 1000);
        // The holder is named; here it is this very process.
        QCOMPARE(view.log.size(), 2);
        QCOMPARE(view.log[0], QString("接続エラー"));
        QVERIFY2(view.log[1].endsWith(thisProcess()), qPrintable(view.log[1]));
        QTest::qWait(50);
        QCOMPARE(xport->queries, 0);
    }

    void anotherCopyOfTheProgramHoldsThePort()
    {
        const QString inUse = QString("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                                      "そちらを終了してから、もう一度実行してください。")
                                  .arg(cont->localUdpPort());
        {
            UdpPortGuard otherCopy;
            QCOMPARE(otherCopy.acquire(cont->localUdpPort()), UdpPortGuard::Result::Held);
            QVERIFY(!cont->setXPortSerialSpeed(1, "127.0.0.2"));
            QCOMPARE(view.log, (QStringList{"接続エラー", inUse + thisProcess()}));
            QTest::qWait(50);
            QCOMPARE(xport->queries, 0); // nothing sent, nothing bound
        }
        // The other copy is gone: the port is ours, and stays ours between
        // exchanges, so no copy started now can take it from us.
        view.log.clear();
        QVERIFY(cont->setXPortSerialSpeed(1, "127.0.0.2"));
        QCOMPARE(xport->writes.size(), 1);
        UdpPortGuard lateCopy;
        QCOMPARE(lateCopy.acquire(cont->localUdpPort()), UdpPortGuard::Result::InUse);
        // Guards are per port: a copy using another port is not in the way.
        QCOMPARE(lateCopy.acquire(freeUdpPort()), UdpPortGuard::Result::Held);
        const quint16 port = cont->localUdpPort();
        delete cont; // the module's end frees the port
        cont = nullptr;
        QCOMPARE(lateCopy.acquire(port), UdpPortGuard::Result::Held);
    }

    // Two module contexts on two threads change the speed of two simulated
    // X-Ports at once, through one local port, as two sessions do. The
    // X-Ports sit on the same port of two addresses; each one's record starts
    // with its own address, and it refuses a write of any other record, so a
    // reply routed to the wrong exchange shows as a refused write.
    void twoThreadsShareTheProcessEndpoint()
    {
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        const QString net = QStringLiteral("127.%1.%2.").arg(100 + pid % 100).arg(pid / 100 % 250 + 1);
        const quint16 xportPort = freeUdpPort();
        const quint16 local = freeUdpPort();
        struct Side {
            QString address;
            int speedIndex;
            std::uint8_t code;
            std::unique_ptr<devsim::DeviceSimulator> sim;
            std::atomic<bool> done{false};
            bool ok = false;
            QStringList log;
        } sides[2];
        sides[0].address = net + "21";
        sides[0].speedIndex = 4;
        sides[0].code = 0x8;
        sides[1].address = net + "22";
        sides[1].speedIndex = 0;
        sides[1].code = 0x2;
        for (Side &side : sides) {
            devsim::SimConfig config;
            config.address = QHostAddress(side.address);
            config.tcpPort = 0;
            config.udpPort = xportPort;
            config.foreignAddress = QHostAddress(); // no foreign sender
            side.sim = std::make_unique<devsim::DeviceSimulator>(config);
            QString error;
            QVERIFY2(side.sim->start(&error), qPrintable(error));
        }
        // The first X-Port answers late, so its reply arrives while the
        // second exchange is under way.
        devsim::FaultRule late;
        late.event = devsim::EventKind::UdpQuery;
        late.action = devsim::FaultAction::UdpLate;
        late.delayMs = 300;
        sides[0].sim->addFault(late);

        std::vector<std::unique_ptr<QThread>> threads;
        for (Side &side : sides) {
            threads.emplace_back(QThread::create([&side, xportPort, local] {
                TestView threadView;
                const EnvironmentSettings settings;
                const DisplayFlags flags{true, false, false};
                ModuleContext module(nullptr, &threadView, settings, flags);
                module.setUdpPorts(xportPort, local);
                side.ok = module.setXPortSerialSpeed(side.speedIndex, side.address);
                side.log = threadView.log;
                side.done = true;
            }));
            threads.back()->start();
        }
        // The simulators answer from this thread's event loop.
        QVERIFY(spinUntil([&] { return sides[0].done && sides[1].done; }, 15000));
        for (auto &thread : threads)
            QVERIFY(thread->wait(5000));

        for (Side &side : sides) {
            QVERIFY2(side.ok, qPrintable(side.log.join('\n')));
            QCOMPARE(int(side.sim->xportSpeedCode()), int(side.code));
            QByteArray expected = side.sim->setupRecord();
            QCOMPARE(side.sim->lastSetupWrite().toHex(' '), expected.toHex(' '));
            QVERIFY2(!side.log.contains("レスポンス待ち　タイムオーバー"), qPrintable(side.log.join('\n')));
            // Each saw only its own X-Port: no datagram was a stranger's.
            QVERIFY2(side.log.filter("ignored").isEmpty(), qPrintable(side.log.join('\n')));
        }
        QVERIFY(sides[0].sim->setupRecord().left(4) != sides[1].sim->setupRecord().left(4));
    }
};

ZP4_TEST_GUILESS_MAIN(TestXPortUdp)
#include "tst_xportudp.moc"
