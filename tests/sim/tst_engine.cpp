// The erase, write and verify engine against the simulator's boot program.
// What went over the wire is read from the transmit log; what it did, from
// the simulator's flash.

#include "shorttiming.h"
#include "simfixture.h"
#include "core/engine/imageflasher.h"

#include <QtTest>
#include "testmain.h"

using devsim::EventKind;
using devsim::FaultAction;
using devsim::FaultRule;

namespace {

FaultRule rule(EventKind e, int nth, FaultAction a, std::uint8_t code = 0, bool repeat = false)
{
    FaultRule r;
    r.event = e;
    r.nth = nth;
    r.action = a;
    r.code = code;
    r.repeat = repeat;
    return r;
}

QStringList txFrames(const TestView &v, const QString &prefix)
{
    QStringList out;
    for (const QString &line : v.log)
        if (line.startsWith(QStringLiteral("TX: ") + prefix))
            out << line.mid(4).trimmed();
    return out;
}

} // namespace

namespace {
// The engine's steps for the run's image, shown on the run's view.
ImageFlasher flasher(SimRun &run) { return ImageFlasher(run.module().boot(), run.core->image(), &run.view); }
} // namespace

class EngineTest : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void blankAreaIsNotErased();
    void rx231ErasesFromTheTopDown();
    void rx630ErasesBlocksFourToTwentyNine();
    void refusedBlockEndsEraseButSendsEndForm();
    void writeSkipsBlankUnits();
    void refusedUnitEndsWritingWithoutEndForm();
    void verifyRetriesAndGivesUp();
    void crcCheck();

private:
    // A module waiting in its boot program, brought to the programming/erasure state.
    bool bootSession(SimRun &run, int cpuType = 5);
};

bool EngineTest::bootSession(SimRun &run, int cpuType)
{
    run.config.cpuType = cpuType;
    run.config.startInBootProgram = true;
    if (!run.start())
        return false;
    CoreSettings settings = run.core->settings();
    settings.display.debug = true;
    settings.display.transmit = true;
    settings.env.cpuType = cpuType;
    settings.env.romSize = 11;
    run.core->applySettings(settings);
    ModuleContext &c = run.module();
    TcpIpParams where;
    where.ipAddress = run.config.address.toString();
    where.clientPort = run.config.tcpPort;
    c.setTcpIp(where);
    c.setSpeedIndex(1);
    if (!c.openLink() || !c.boot().startSession(deviceCodeFor(cpuType), run.core->environment())
        || !c.boot().checkIdCode(true))
        return false;
    run.view.log.clear();
    run.view.gaugeValues.clear();
    return true;
}

void EngineTest::blankAreaIsNotErased()
{
    SimRun run;
    QVERIFY(bootSession(run));
    run.sim->setFlash(QByteArray(int(run.sim->flash().size()), char(0xFF)));
    QVERIFY(flasher(run).eraseUserArea(true));
    QVERIFY(run.view.has(QStringLiteral("User ROM : BLANK")));
    QVERIFY(txFrames(run.view, QStringLiteral("48")).isEmpty());
    QVERIFY(txFrames(run.view, QStringLiteral("59")).isEmpty());
}

void EngineTest::rx231ErasesFromTheTopDown()
{
    SimRun run;
    QVERIFY(bootSession(run));
    ImageFlasher c = flasher(run);
    QVERIFY(c.eraseUserArea(true));
    const QStringList frames = txFrames(run.view, QStringLiteral("59 04"));
    QCOMPARE(frames.size(), 121);
    QCOMPARE(frames.first(), QStringLiteral("59 04 FF FF B8 00 ED"));
    QVERIFY(frames.at(119).startsWith(QStringLiteral("59 04 FF FC 00 00")));
    QCOMPARE(frames.last(), QStringLiteral("59 04 FF FF FF FF A7"));
    QCOMPARE(run.view.gaugeValues.last(), 100);
    QVERIFY(run.view.has(QStringLiteral("OK: 消去")));
    // Erased up to the boot program's 16 KB, which is left alone.
    const QByteArray flash = run.sim->flash();
    QCOMPARE(flash.left(0x3C000), QByteArray(0x3C000, char(0xFF)));
}

void EngineTest::rx630ErasesBlocksFourToTwentyNine()
{
    SimRun run;
    QVERIFY(bootSession(run, 6));
    QVERIFY(flasher(run).eraseUserArea(true));
    QStringList expected;
    for (int b = 4; b <= 29; ++b)
        expected << QString::number(b) + QStringLiteral("Erase 成功");
    QStringList got;
    for (const QString &line : run.view.log)
        if (line.contains(QStringLiteral("Erase ")))
            got << line;
    QCOMPARE(got, expected);
    QCOMPARE(txFrames(run.view, QStringLiteral("58 01")).last(), QStringLiteral("58 01 FF A8"));
    QCOMPARE(run.view.gaugeValues.last(), 100);
}

void EngineTest::refusedBlockEndsEraseButSendsEndForm()
{
    SimRun run;
    QVERIFY(bootSession(run));
    run.sim->addFault(rule(EventKind::BootEraseBlock, 4, FaultAction::ErrorReply, 0x51));
    QVERIFY(!flasher(run).eraseUserArea(true));
    QVERIFY(run.view.has(QStringLiteral("3Erase 失敗 : 0x00000003")));
    const QStringList frames = txFrames(run.view, QStringLiteral("59 04"));
    QCOMPARE(frames.size(), 5); // four blocks, the fourth refused, then the end form
    QCOMPARE(frames.last(), QStringLiteral("59 04 FF FF FF FF A7"));
    QVERIFY(run.view.has(QStringLiteral("NG: 消去")));
}

void EngineTest::writeSkipsBlankUnits()
{
    SimRun run;
    QVERIFY(bootSession(run));
    ImageFlasher c = flasher(run);
    QVERIFY(c.eraseUserArea(true));
    // An image that is blank from 0xFFFC4000 upward: 64 units to program.
    QByteArray image = run.core->image().bytes();
    image.replace(0x4000, image.size() - 0x4000, QByteArray(image.size() - 0x4000, char(0xFF)));
    run.core->image().setBytes(image);
    run.view.log.clear();
    run.view.addressTexts.clear();
    run.view.gaugeValues.clear();
    QVERIFY(c.writeImage(true, true));
    const QStringList frames = txFrames(run.view, QStringLiteral("50 "));
    QCOMPARE(frames.size(), 65);
    QCOMPARE(frames.last(), QStringLiteral("50 FF FF FF FF B4"));
    QCOMPARE(run.view.addressTexts.size(), 960);
    QCOMPARE(run.view.addressTexts.first(), QStringLiteral("FFFC0000"));
    QCOMPARE(run.view.addressTexts.last(), QStringLiteral("FFFFBF00"));
    QCOMPARE(run.view.gaugeValues.size(), 961); // 0 at the start, then one step per unit
    QCOMPARE(run.view.gaugeValues.last(), 100);
    QVERIFY(run.view.has(QStringLiteral("OK: Prog")));
    QCOMPARE(run.sim->flash().left(0x3C000), image.left(0x3C000));

    // Without an address display the same frames go out and nothing is shown.
    run.view.addressTexts.clear();
    QVERIFY(c.eraseUserArea(true));
    QVERIFY(c.writeImage(false, true));
    QVERIFY(run.view.addressTexts.isEmpty());
}

void EngineTest::refusedUnitEndsWritingWithoutEndForm()
{
    SimRun run;
    QVERIFY(bootSession(run));
    ImageFlasher c = flasher(run);
    QVERIFY(c.eraseUserArea(true));
    run.view.log.clear();
    run.sim->addFault(rule(EventKind::BootProgram, 5, FaultAction::ErrorReply, 0x53));
    QVERIFY(!c.writeImage(true, true));
    // Four units written, the fifth refused, and nothing after it: no
    // further unit and no programming end form.
    const QStringList frames = txFrames(run.view, QStringLiteral("50 "));
    QCOMPARE(frames.size(), 5);
    QVERIFY(frames.last().startsWith(QStringLiteral("50 FF FC 04 00")));
    QVERIFY(!frames.contains(QStringLiteral("50 FF FF FF FF B4")));
    const QStringList lines = run.view.log.filter(QRegularExpression(QStringLiteral("^(?!TX: |RX: )")));
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"Write 失敗", "NG: Prog"}));
    QCOMPARE(run.view.log.count(QStringLiteral("Write 失敗")), 1);
    // The units before the refused one are in the flash.
    QCOMPARE(run.sim->flash().left(0x400), run.core->image().bytes().left(0x400));
}

void EngineTest::verifyRetriesAndGivesUp()
{
    SimRun run;
    QVERIFY(bootSession(run));
    ImageFlasher c = flasher(run);
    QVERIFY(c.eraseUserArea(true));
    QVERIFY(c.writeImage(true, true));

    // First read of the first unit refused, the second one good.
    run.view.log.clear();
    run.sim->addFault(rule(EventKind::BootMemoryRead, 1, FaultAction::ErrorReply, 0x2A));
    QVERIFY(c.verifyImage(true, true));
    QCOMPARE(run.view.log.count(QStringLiteral("Read 失敗")), 1);
    QVERIFY(run.view.has(QStringLiteral("OK: Verify")));

    // Every read of the flash comes back different: three reads, then stop.
    run.sim->clearFaults();
    run.view.log.clear();
    run.sim->addFault(rule(EventKind::BootMemoryRead, 1, FaultAction::CorruptByte, 0x01, true));
    QVERIFY(!c.verifyImage(true, true));
    QCOMPARE(txFrames(run.view, QStringLiteral("FF 09")).size(), 3);
    QVERIFY(run.view.has(QStringLiteral("NG: Verify")));
}

void EngineTest::crcCheck()
{
    SimRun run;
    QVERIFY(bootSession(run));
    ImageFlasher c = flasher(run);
    QVERIFY(c.eraseUserArea(true));
    QVERIFY(c.writeImage(true, true));
    run.view.log.clear();
    QVERIFY(c.checkFlashCrc());
    const QString expected = QStringLiteral("CRC Data: 0x%1").arg(run.core->image().crc(), 4, 16, QLatin1Char('0'));
    QVERIFY(run.view.has(expected.left(12) + expected.mid(12).toUpper()));

    // A different image: the module's CRC no longer matches.
    QByteArray changed = run.core->image().bytes();
    changed[0] = char(changed[0] ^ 0x01);
    run.core->image().setBytes(changed);
    QVERIFY(!c.checkFlashCrc());
}

ZP4_TEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
