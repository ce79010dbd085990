// Serial pacing and the wire-time counter: bytes take 10 bit times each at
// the X-Port's speed, stretched by the time scale.
#include "rawhost.h"
#include "testmain.h"

using namespace rawhost;

// Compares two measures of time: the simulator's counters, which are computed from the traffic,
// and a clock on the host's side, which feels the time scale. One test checks the line's share
// with a single request and reply, the other the time a programming step takes in the device. The
// clock is checked just against a lower bound.
class TstPacing : public QObject {
    Q_OBJECT
private slots:
    void exchangeTakesItsWireTime_data();
    void exchangeTakesItsWireTime();
    void programmingWaitsForItsDeviceTime();
};

// The bit rate and the speed code of a row must name the same speed, 9,600 with 0x2 and 19,200
// with 0x1; otherwise module and X-Port would not understand each other.
void TstPacing::exchangeTakesItsWireTime_data()
{
    QTest::addColumn<int>("appBitRate");
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<double>("timeScale");
    QTest::newRow("9600 real time") << 9600 << 0x2 << 1.0;
    QTest::newRow("19200 real time") << 19200 << 0x1 << 1.0;
    QTest::newRow("9600 ten times slower") << 9600 << 0x2 << 10.0;
    QTest::newRow("9600 unpaced") << 9600 << 0x2 << 0.0;
}

void TstPacing::exchangeTakesItsWireTime()
{
    QFETCH(int, appBitRate);
    QFETCH(int, speedCode);
    QFETCH(double, timeScale);
    devsim::SimConfig c = fastConfig();
    c.appBitRate = appBitRate;
    c.xportSpeedCode = std::uint8_t(speedCode);
    c.timeScale = timeScale;
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    // 9 bytes out, 17 back: 26 bytes of 10 bits
    const qint64 wireUs = 26LL * 10 * 1000000 / appBitRate;
    QElapsedTimer t;
    t.start();
    const QByteArray r = h.exchange(hex("02004F02900003E60D"), 17, 5000);
    const qint64 elapsedUs = t.nsecsElapsed() / 1000;
    QCOMPARE(r.size(), 17);
    const devsim::Counters k = sim.counters();
    // The counter holds unscaled time, the same 27,083 for scales 0, 1 and 10. The margin of 2
    // allows for integer rounding.
    QVERIFY(qAbs(k.wireTimeUs - wireUs) <= 2);
    QCOMPARE(k.bytesToDevice, 9);
    QCOMPARE(k.bytesFromDevice, 17);
    // never earlier than the line allows (an upper bound is the machine's business)
    QVERIFY2(elapsedUs >= qint64(double(wireUs) * timeScale) - 1000, qPrintable(QString::number(elapsedUs)));
}

void TstPacing::programmingWaitsForItsDeviceTime()
{
    devsim::SimConfig c = fastConfig();
    c.timeScale = 1.0;
    c.restartDelayMs = 10;
    c.programUnitUs = 150000; // a slow part: 150 ms per unit
    devsim::DeviceSimulator sim(c);
    QByteArray flash = sim.flash();
    // A blank first unit can be programmed without an erase step, so the test goes straight to the
    // programming selection.
    flash.replace(0, 256, QByteArray(256, '\xFF'));
    sim.setFlash(flash);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return sim.isRunning() && sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(5));
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    // Reset after the selection, so that deviceTimeUs holds the one unit programmed below and can
    // be compared exactly.
    sim.resetCounters();
    QElapsedTimer t;
    t.start();
    QCOMPARE(h.exchange(withSum(hex("50FFFC0000") + QByteArray(256, '\x33')), 1), hex("06"));
    QVERIFY(t.elapsed() >= 150);
    QCOMPARE(sim.counters().deviceTimeUs, qint64(150000));
}

ZP4_TEST_GUILESS_MAIN(TstPacing)
#include "tst_pacing.moc"
