// The X-Port as strict as the device: an accepted setup write restarts its
// serial channel (TCP client dropped, connections refused for a while), and
// a write that changes more than the speed nibble is refused.
#include "rawhost.h"
#include "testmain.h"

using namespace rawhost;

namespace {
const QByteArray kRomVersion = hex("02004F02900003E60D");

bool answersVersion(const QByteArray &reply)
{
    return reply.size() >= 17 && reply[2] == 0x30 && reply.mid(5, 9) == QByteArray("VER1.00  ");
}
} // namespace

class TstXPort : public QObject {
    Q_OBJECT
private slots:
    void speedChangeAsAHostDoesIt_data();
    void speedChangeAsAHostDoesIt();
    void writeChangingMoreThanTheSpeedIsRefused_data();
    void writeChangingMoreThanTheSpeedIsRefused();
};

void TstXPort::speedChangeAsAHostDoesIt_data()
{
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<bool>("closeFirst");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("answered");
    // At real timing the serial channel is down 600 ms after the write.
    QTest::newRow("closes TCP, waits 1,000 ms") << 1.0 << true << 1000 << true;
    QTest::newRow("closes TCP, reconnects at once") << 1.0 << true << 0 << false;
    QTest::newRow("closes TCP, waits 200 ms") << 1.0 << true << 200 << false;
    QTest::newRow("keeps TCP open, waits 1,000 ms") << 1.0 << false << 1000 << false;
    // The window scales with the device: 60 ms at a tenth.
    QTest::newRow("tenth: waits 200 ms") << 0.1 << true << 200 << true;
    QTest::newRow("tenth: reconnects at once") << 0.1 << true << 0 << false;
    // Unpaced there is no window, but the client is still dropped.
    QTest::newRow("unpaced: keeps TCP open") << 0.0 << false << 0 << false;
}

void TstXPort::speedChangeAsAHostDoesIt()
{
    QFETCH(double, timeScale);
    QFETCH(bool, closeFirst);
    QFETCH(int, pauseMs);
    QFETCH(bool, answered);
    devsim::SimConfig c = fastConfig();
    c.timeScale = timeScale;
    c.xportSpeedCode = 0x0; // 38,400: the module at 19,200 is out of reach
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(!answersVersion(h.exchange(kRomVersion, 17, 300)));
    if (closeFirst)
        h.close();
    QVERIFY(h.writeSpeedCode(0x1));
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x1));
    Host::pause(pauseMs);
    if (closeFirst) {
        // One attempt, as the program makes it after its pause.
        const bool connected = h.connect();
        if (!connected)
            QCOMPARE(h.socketError(), QAbstractSocket::ConnectionRefusedError);
        if (connected)
            QVERIFY(answersVersion(h.exchange(kRomVersion, 17, 1000)));
        QCOMPARE(connected, answered);
    } else {
        // The connection kept across the write is gone with the channel.
        QVERIFY(waitFor([&] { return !h.connected(); }, 1000));
        QCOMPARE(answersVersion(h.exchange(kRomVersion, 17, 300)), answered);
        QVERIFY(sim.traceLines().join('\n').contains("X-Port restarts its serial channel"));
    }
    // Whatever the host did, the channel comes back and a new connection works.
    QVERIFY(waitFor([&] { return !sim.xportRestarting(); }));
    QVERIFY(h.connect());
    QVERIFY(answersVersion(h.exchange(kRomVersion, 17, 1000)));
}

void TstXPort::writeChangingMoreThanTheSpeedIsRefused_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("mask");
    QTest::newRow("record byte 0") << 0 << 0x01;
    QTest::newRow("record byte 40") << 40 << 0xFF;
    QTest::newRow("record byte 119") << 119 << 0x80;
    QTest::newRow("high nibble of byte 17") << 17 << 0x10;
    QTest::newRow("byte 16, next to the speed") << 16 << 0x08;
}

void TstXPort::writeChangingMoreThanTheSpeedIsRefused()
{
    QFETCH(int, index);
    QFETCH(int, mask);
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    const QByteArray before = sim.setupRecord();
    QByteArray rec = h.udp(hex("000000F8")).mid(4);
    QCOMPARE(rec, before);
    rec[17] = char((rec[17] & 0xF0) | 0x8);
    rec[index] = char(rec[index] ^ mask);
    // Refused: no acknowledgement, nothing stored, no restart. The refusal
    // is in the trace once the X-Port has handled the write; an
    // acknowledgement would have been sent then, and had its time to come.
    const QString refused = QStringLiteral("refused: record bytes %1 changed").arg(index);
    h.udpSend(hex("000000FD") + rec);
    QVERIFY(waitFor([&] { return sim.traceLines().join('\n').contains(refused); }));
    QVERIFY(h.udpWait(100).isEmpty());
    QCOMPARE(sim.setupRecord(), before);
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x1));
    QVERIFY(sim.lastSetupWrite().isEmpty());
    QVERIFY(!sim.xportRestarting());
    QVERIFY(h.connected());
    QVERIFY(answersVersion(h.exchange(kRomVersion, 17)));
    // The same write with only the speed nibble changed is taken.
    rec[index] = char(rec[index] ^ mask);
    const QByteArray ack = h.udp(hex("000000FD") + rec);
    QCOMPARE(ack, hex("000000FB"));
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x8));
    QCOMPARE(sim.lastSetupWrite(), rec);
}

ZP4_TEST_GUILESS_MAIN(TstXPort)
#include "tst_xport.moc"
