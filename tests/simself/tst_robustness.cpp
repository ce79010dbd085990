// Garbage from the PC never crashes or wedges the module: it answers as the
// device would or stays silent, and the next good frame is answered.
#include "rawhost.h"
#include <QRandomGenerator>
#include "testmain.h"

using namespace rawhost;

namespace {
const QByteArray kRomVersion = hex("02004F02900003E60D");

QByteArray noise(quint32 seed, int size)
{
    QRandomGenerator g(seed);
    QByteArray b(size, '\0');
    for (auto &c : b)
        c = char(g.bounded(256));
    return b;
}

// After a pause longer than the module's frame gap, a good frame is answered
// (`quietFirst` false: the caller has just kept that pause).
bool romVersionAnswers(Host &h, bool quietFirst = true)
{
    if (quietFirst)
        h.quietFor(400);
    const QByteArray r = h.exchange(kRomVersion, 17);
    return r.size() >= 17 && r.mid(5, 9) == QByteArray("VER1.00  ");
}

bool bootAnswers(Host &h)
{
    // A flood may still be draining: allow it a few quiet spells.
    for (int attempt = 0; attempt < 5; ++attempt) {
        h.quietFor(400);
        const QByteArray r = h.exchange(hex("4F"), 5, 500);
        if (r.size() == 5 && std::uint8_t(r[0]) == 0x5F && withSum(r.left(4)) == r)
            return true;
    }
    return false;
}

// Noise may do anything a host could do (even restart the module with a
// stray 0x9D, or finish the bit-rate matching); afterwards the module must
// answer in whatever program it runs.
bool moduleAnswers(devsim::DeviceSimulator &sim, Host &h)
{
    // Until the noise has been taken in whole (every byte read, a partial
    // frame dropped after the frame gap, a restart over, nothing on the
    // line), then the pause before the next frame: a loaded machine may
    // deliver the noise late, so a pause alone is not enough.
    if (!waitFor([&] { return sim.tcpBytesIn() == h.sent() && sim.settled(); }, 30000))
        return false;
    h.quietFor(400);
    if (!sim.inBootProgram())
        return romVersionAnswers(h, false);
    const QByteArray r = h.exchange(QByteArray(1, '\0'), 1, 500);
    if (r == hex("00"))
        return h.exchange(hex("55"), 1) == hex("E6") && bootAnswers(h);
    return bootAnswers(h);
}
} // namespace

class TstRobustness : public QObject {
    Q_OBJECT
private slots:
    void applicationGarbage_data();
    void applicationGarbage();
    void bootGarbage_data();
    void bootGarbage();
    void closedMidFrame();
    void newConnectionReplacesOld();
    void floodIsBounded();
};

void TstRobustness::applicationGarbage_data()
{
    QTest::addColumn<QByteArray>("garbage");
    for (quint32 seed = 1; seed <= 5; ++seed)
        QTest::addRow("random %u", seed) << noise(seed, 3000);
    QTest::newRow("truncated frame") << kRomVersion.left(5);
    QTest::newRow("frame without CR") << kRomVersion.left(8) + kRomVersion.left(8);
    QTest::newRow("oversized frame") << hex("02004FFF") + QByteArray(300, '\x90');
    QTest::newRow("STX storm") << QByteArray(500, '\x02');
    QTest::newRow("zero bytes") << QByteArray(64, '\0');
}

void TstRobustness::applicationGarbage()
{
    QFETCH(QByteArray, garbage);
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    h.send(garbage);
    QVERIFY(romVersionAnswers(h));
    QVERIFY(!sim.inBootProgram() || sim.isRunning());
}

void TstRobustness::bootGarbage_data()
{
    QTest::addColumn<QByteArray>("garbage");
    for (quint32 seed = 11; seed <= 15; ++seed)
        QTest::addRow("random %u", seed) << noise(seed, 3000);
    QTest::newRow("truncated program frame") << hex("50FFFC0000") + QByteArray(100, '\x11');
    QTest::newRow("truncated memory read") << hex("FF0901FFFC");
    QTest::newRow("oversized size byte") << hex("10FF") + QByteArray(10, 'x');
}

void TstRobustness::bootGarbage()
{
    QFETCH(QByteArray, garbage);
    devsim::SimConfig c = fastConfig();
    c.startInBootProgram = true;
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    // garbage while matching: no crash, and matching still works
    h.send(garbage.mid(1));
    QVERIFY(moduleAnswers(sim, h));
    // garbage among commands
    if (sim.inBootProgram()) {
        h.send(garbage);
        QVERIFY(moduleAnswers(sim, h));
    }
}

void TstRobustness::closedMidFrame()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    h.send(kRomVersion.left(4));
    h.quietFor(20);
    h.close();
    QVERIFY(h.connect());
    QVERIFY(romVersionAnswers(h));
}

void TstRobustness::newConnectionReplacesOld()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host first(sim), second(sim);
    QVERIFY(first.connect());
    QVERIFY(second.connect());
    QVERIFY(waitFor([&] { return !first.connected(); }));
    QVERIFY(romVersionAnswers(second));
    QCOMPARE(sim.tcpConnections(), 2);
}

void TstRobustness::floodIsBounded()
{
    devsim::SimConfig c = fastConfig();
    c.startInBootProgram = true;
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    // a megabyte of programming frames' worth of noise, in one go
    h.send(QByteArray(1 << 20, '\x50'));
    QVERIFY(bootAnswers(h));
}

ZP4_TEST_GUILESS_MAIN(TstRobustness)
#include "tst_robustness.moc"
