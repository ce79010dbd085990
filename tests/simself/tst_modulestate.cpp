// The module's true state as the simulator reports it: which program runs
// (or that it is restarting, and into which), the boot state, whether the
// application would start, its version and the flash.
#include "rawhost.h"
#include "testmain.h"

using namespace rawhost;
using devsim::RunningProgram;

namespace {
// The application answers this frame with 0x30 and restarts into the boot program, which is how
// both tests leave the application.
const QByteArray kGuardFrame = rwFrame('N', QByteArray("\x9B" "135792468", 10));
}

// Both tests compare moduleState(), read directly from the simulator, with what the module does on
// the line. The first catches the restart while it is going on; the second programs one 256-byte
// unit and checks that the reported validity predicts which program runs after a restart. A
// ModuleState is a snapshot, so it has to be read again after each wait.
class TstModuleState : public QObject {
    Q_OBJECT
private slots:
    void restartIsReportedWithItsOutcome();
    void applicationValidOnlyAfterAClosedProgrammingRun_data();
    void applicationValidOnlyAfterAClosedProgrammingRun();
};

void TstModuleState::restartIsReportedWithItsOutcome()
{
    devsim::SimConfig c = fastConfig();
    c.timeScale = 1.0;
    // At time scale 1.0 the restart lasts 400 ms, long enough for the snapshot taken right after
    // the acknowledgement to show Restarting.
    c.restartDelayMs = 400;
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kGuardFrame, 6).mid(2, 1), hex("30"));
    devsim::ModuleState s = sim.moduleState();
    QCOMPARE(s.program, RunningProgram::Restarting);
    QVERIFY(s.restartingIntoBoot);
    QVERIFY(!s.runsApplication());
    QVERIFY(waitFor([&] { return sim.moduleState().program != RunningProgram::Restarting; }));
    s = sim.moduleState();
    QCOMPARE(s.program, RunningProgram::BootProgram);
    QCOMPARE(s.bootState, QStringLiteral("matching the bit rate"));
    QVERIFY(s.appValid); // the old firmware is still there
    QCOMPARE(s.version, QByteArray("VER1.00  "));
    // The JSON form says the same.
    const QByteArray json = sim.moduleStateJson();
    // The searches are on plain text and include the space after the colon, so they depend on the
    // JSON's layout as well as its values.
    QVERIFY2(json.contains("\"program\": \"boot program\""), json.constData());
    QVERIFY(json.contains("\"bootStateName\": \"matching the bit rate\""));
    QVERIFY(json.contains("\"version\": \"VER1.00  \""));
    // Brought to the form used in the JSON, four upper-case digits: 0x3f becomes "003F".
    const QByteArray crc = QByteArray::number(s.flashCrc, 16).rightJustified(4, '0').toUpper();
    QVERIFY(json.contains("\"flashCrc\": \"" + crc + "\""));
}

// In all four rows valid equals endForm: closing the run decides, whether or not anything was
// erased before.
void TstModuleState::applicationValidOnlyAfterAClosedProgrammingRun_data()
{
    QTest::addColumn<bool>("erase");
    QTest::addColumn<bool>("endForm");
    QTest::addColumn<bool>("valid");
    QTest::newRow("erased, programmed, closed") << true << true << true;
    QTest::newRow("erased, programmed, cut off") << true << false << false;
    QTest::newRow("programmed into blank units, cut off") << false << false << false;
    QTest::newRow("programmed into blank units, closed") << false << true << true;
}

void TstModuleState::applicationValidOnlyAfterAClosedProgrammingRun()
{
    QFETCH(bool, erase);
    QFETCH(bool, endForm);
    QFETCH(bool, valid);
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kGuardFrame, 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return sim.moduleState().program == RunningProgram::BootProgram; }));
    QVERIFY(h.enterBoot(5));
    // The old firmware fills the first 64 KB; the unit at 0xFFFD0000 is blank.
    std::uint32_t at = 0xFFFD0000u;
    // Programming needs a blank unit, so the row that writes over the old firmware erases its
    // first block and then moves the target there.
    if (erase) {
        QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
        QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFC0000u)), 1), hex("06"));
        // Address FFFFFFFF closes the erasing. The last byte makes the whole frame add up to zero
        // modulo 256: 59+04+4*FF gives 59, and A7 completes it to 100.
        QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
        at = 0xFFFC0000u;
    }
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    // A programming frame has no length byte: command 0x50, four address bytes, 256 data bytes,
    // sum.
    QCOMPARE(h.exchange(withSum(QByteArray(1, char(0x50)) + be32(at) + QByteArray(256, '\x5A')), 1), hex("06"));
    // The end form is 0x50 with address FFFFFFFF and no data. Without it the unit is in the flash,
    // as checked below, but the application does not count as valid.
    if (endForm)
        QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));
    QCOMPARE(sim.moduleState().appValid, valid);
    const QByteArray flash = sim.flash();
    QCOMPARE(sim.moduleState().flash, flash);
    // The offset is the address less the flash start: 0xFFFD0000 gives 0x10000, 0xFFFC0000 gives
    // 0.
    QCOMPARE(flash.mid(int(at - 0xFFFC0000u), 256), QByteArray(256, '\x5A'));
    // The restart command takes it where the state said.
    QCOMPARE(h.exchange(hex("9D"), 1), hex("9D"));
    QVERIFY(waitFor([&] { return sim.moduleState().program != RunningProgram::Restarting; }));
    QCOMPARE(sim.moduleState().program, valid ? RunningProgram::Application : RunningProgram::BootProgram);
}

ZP4_TEST_GUILESS_MAIN(TstModuleState)
#include "tst_modulestate.moc"
