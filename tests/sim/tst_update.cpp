// The update sequence against the simulator: the verdict, the fail phase, advice
// and window state for a success and for a failure in each phase, the
// rewrite mode after an interrupted update, and the flash left behind.

#include "shorttiming.h"
#include "imagefiles.h"
#include "simfixture.h"
#include "simtrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

using devsim::EventKind;
using devsim::FaultAction;
using devsim::FaultRule;

namespace {

const QString kAdviceConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kAdvicePower = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAdviceAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kFlashGood = QStringLiteral("ファームの書き込みとベリファイは正常に終了しています。");
const QString kAdviceRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");

// What the result dialog is told during an update that got through the
// first `phases` phases' labels, then its verdict.
QStringList resultDialogEvents(int phases, bool ok)
{
    const char *labels[] = {"書込設定中...", "ID照合中...", "イレース中...", "ライト中...", "ベリファイ中..."};
    QStringList events{"open", "message 書き込み中は、電源を切らないでください", "status 書き込み開始..."};
    for (int i = 0; i < phases; ++i)
        events << QStringLiteral("status ") + QString::fromUtf8(labels[i]);
    if (ok)
        events << "message アップデートが正常に終了しました" << "verdict OK" << "status OK";
    else
        events << "message アップデートに失敗しました" << "verdict NG" << "status NG";
    return events << "finish";
}

FaultRule rule(EventKind e, int nth, FaultAction a, std::uint8_t code = 0)
{
    FaultRule r;
    r.event = e;
    r.nth = nth;
    r.action = a;
    r.code = code;
    return r;
}

} // namespace

class UpdateTest : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void successfulUpdateAndAgain();
    void noImageDoesNothing();
    void failureInEachPhase_data();
    void failureInEachPhase();
    void interruptedProgrammingRecoversInRewriteMode();
    void rewriteModeFindsFirmwareSpeed();
    void speedsThroughTheUpdate_data();
    void speedsThroughTheUpdate();
    void eepromInitialisationAfterUpdate();
    void eepromInitialisationFails();
    void eepromWriteNotStored_data();
    void eepromWriteNotStored();
    void moduleNotBackAfterRestart_data();
    void moduleNotBackAfterRestart();
    void badFilesAndRomSizeChangesKeepTheImageWritten();
    void interruptAt_data();
    void interruptAt();
};

void UpdateTest::successfulUpdateAndAgain()
{
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    QVERIFY(run.core->search().updateEnabled());

    run.core->startUpdate();
    const TestView &v = run.view;
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(v.log.join('\n')));
    QVERIFY(run.flashMatchesImage());
    QCOMPARE(run.core->failPhase(), 0);
    // The phase lines in order, then the new version and the verdict.
    int at = 0;
    for (const char *line : {"書込設定   : OK", "ID照合     : OK", "イレース   : OK", "ライト     : OK",
                             "ベリファイ : OK", "ROM Verision : VER2.00  ", "アップデートが正常に終了しました。"}) {
        at = v.indexOf(QString::fromUtf8(line), at);
        QVERIFY2(at >= 0, line);
    }
    QCOMPARE(v.resultEvents, resultDialogEvents(5, true));
    QCOMPARE(v.sounds, QList<TestSound>{TestSound::Success});
    QVERIFY(v.mainEnabled);
    QVERIFY(v.updateCommandsEnabled);
    QCOMPARE(v.gauge, 0);
    QVERIFY(v.phaseTitles.contains(QStringLiteral("ライト")));
    QVERIFY(!run.sim->inBootProgram());

    // The module runs the new firmware; the update command works again.
    run.view.log.clear();
    run.core->startUpdate();
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QVERIFY(run.flashMatchesImage());
}

void UpdateTest::noImageDoesNothing()
{
    SimRun run;
    QVERIFY(run.start());
    run.core->image().clear();
    run.core->search().setVerdict(true, QString());
    run.core->startUpdate();
    QCOMPARE(run.view.log, QStringList{QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください")});
    QVERIFY(run.view.resultEvents.isEmpty());
    QVERIFY(run.view.sounds.isEmpty());
    QVERIFY(run.view.mainEnabled);
    QCOMPARE(run.sim->tcpConnections(), 0);
}

void UpdateTest::failureInEachPhase_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("acceptedId");
    QTest::addColumn<int>("failPhase");
    QTest::addColumn<QString>("phaseLine");
    QTest::addColumn<QStringList>("advice");
    QTest::addColumn<int>("labels"); // phase labels the result dialog showed

    const QStringList adviceZero{kAdviceConnection, kAdvicePower, kAdviceAgain};
    const QStringList adviceAgain{kAdvicePower, kAdviceAgain};
    QTest::newRow("program mode refused") << int(EventKind::RwProgMode) << int(FaultAction::Silent) << 0 << 0 << 0
                                          << QStringLiteral("NG: SetProgMode") << adviceZero << 0;
    QTest::newRow("write set-up") << int(EventKind::BootDeviceSelect) << int(FaultAction::Silent) << 0 << 0 << 0
                                  << QStringLiteral("書込設定   : NG") << adviceZero << 1;
    QTest::newRow("ID code") << int(EventKind::TcpConnect) << -1 << 0 << -1 << 1
                             << QStringLiteral("ID照合     : NG") << adviceAgain << 2;
    QTest::newRow("erase") << int(EventKind::BootEraseBlock) << int(FaultAction::ErrorReply) << 0x51 << 0 << 2
                           << QStringLiteral("イレース   : NG") << adviceAgain << 3;
    QTest::newRow("programming") << int(EventKind::BootProgram) << int(FaultAction::ErrorReply) << 0x53 << 0 << 3
                                 << QStringLiteral("ライト     : NG") << QStringList{kAdvicePower, kAdviceRewrite} << 4;
    QTest::newRow("CRC check") << int(EventKind::BootCrc) << int(FaultAction::CorruptByte) << 0x01 << 0 << 4
                               << QString() << adviceAgain << 5;
    QTest::newRow("version read") << int(EventKind::RwRomVersion) << int(FaultAction::Silent) << 0 << 0 << 0
                                  << QStringLiteral("NG : Get ROM Version") << adviceZero << 5;
}

void UpdateTest::failureInEachPhase()
{
    QFETCH(int, event);
    QFETCH(int, action);
    QFETCH(int, code);
    QFETCH(int, acceptedId);
    QFETCH(int, failPhase);
    QFETCH(QString, phaseLine);
    QFETCH(QStringList, advice);
    QFETCH(int, labels);

    SimRun run;
    run.config.acceptedIdCode = acceptedId;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    if (action >= 0) {
        // The start-up search has read the version once; a fault on the
        // version read is meant for the read after the restart, so it
        // counts from here.
        FaultRule r = rule(EventKind(event), event == int(EventKind::BootEraseBlock) ? 4 : 1, FaultAction(action),
                           std::uint8_t(code));
        if (event == int(EventKind::BootProgram))
            r.nth = 10;
        if (event == int(EventKind::RwRomVersion))
            r.repeat = true;
        run.sim->addFault(r);
    }
    if (event == int(EventKind::RwProgMode)) {
        // The program-mode command is the only one that waits this long,
        // and here it is never answered.
        ModuleTiming timing = run.module().timing();
        timing.rwProgModeTimeout = 100;
        run.module().setTiming(timing);
    }
    if (event == int(EventKind::RwRomVersion)) {
        // The update's first R/W request after the search is the version
        // read after the restart, which here is never answered.
        run.module().setTiming(WithoutRwAnswers(run.module().timing()));
    }
    run.core->startUpdate();

    const TestView &v = run.view;
    QVERIFY(!run.core->lastUpdateSucceeded());
    QCOMPARE(run.core->failPhase(), failPhase);
    if (!phaseLine.isEmpty())
        QVERIFY2(v.has(phaseLine), qPrintable(v.log.join('\n')));
    else
        QVERIFY(v.indexOf(QStringLiteral("ベリファイ : OK")) < 0);
    const int verdict = v.indexOf(QStringLiteral("アップデートに失敗しました。"));
    QVERIFY(verdict >= 0);
    QCOMPARE(v.log.mid(verdict + 2, advice.size()), advice);
    QCOMPARE(v.log.size(), verdict + 2 + advice.size());
    QVERIFY(!v.has(QStringLiteral("アップデートが正常に終了しました。")));
    QCOMPARE(v.resultEvents, resultDialogEvents(labels, false));
    QCOMPARE(v.sounds, QList<TestSound>{TestSound::Failure});
    QVERIFY(v.mainEnabled);
    QVERIFY(!v.updateCommandsEnabled);
}

void UpdateTest::interruptedProgrammingRecoversInRewriteMode()
{
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    // Power lost in the middle of programming: the application is no longer
    // valid, so the module comes back in its boot program.
    run.sim->addFault(rule(EventKind::BootProgram, 40, FaultAction::PowerCycle));
    run.core->startUpdate();
    QVERIFY(!run.core->lastUpdateSucceeded());
    QCOMPARE(run.core->failPhase(), 3);
    QVERIFY(run.sim->inBootProgram());
    run.sim->clearFaults();

    // The user restarts the program with the rewrite box ticked.
    run.rewrite = true;
    run.newProgramRun();
    const int connectionsBefore = run.sim->tcpConnections();
    QVERIFY(run.core->search().find());
    QCOMPARE(run.sim->tcpConnections(), connectionsBefore); // no exchange during start-up
    QVERIFY(run.view.has(QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。")));
    run.core->startUpdate();
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QVERIFY(run.flashMatchesImage());
    QVERIFY(!run.sim->inBootProgram());
    // After a rewrite-mode success the update commands stay off for the run.
    QVERIFY(!run.view.updateCommandsEnabled);
}

void UpdateTest::rewriteModeFindsFirmwareSpeed()
{
    // The new firmware talks at 38,400 bit/s: the second speed tried.
    SimRun run;
    run.config.startInBootProgram = true;
    run.config.appBitRate = 38400;
    run.rewrite = true;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    run.core->startUpdate();
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QCOMPARE(run.module().speedIndex(), 2);
    QVERIFY(run.view.has(QStringLiteral("ROM Verision : VER2.00  ")));
}

void UpdateTest::speedsThroughTheUpdate_data()
{
    QTest::addColumn<int>("appBitRate");
    QTest::addColumn<QList<int>>("speeds");
    // The boot program matches bit rates at 19,200; the link then follows it
    // to 115,200, and after the restart goes back to the firmware's speed.
    QTest::newRow("found at 19,200: no switch before the set-up") << 19200 << QList<int>{115200, 19200};
    QTest::newRow("found at 38,400: switched to 19,200 first") << 38400 << QList<int>{19200, 115200, 38400};
}

void UpdateTest::speedsThroughTheUpdate()
{
    QFETCH(int, appBitRate);
    QFETCH(QList<int>, speeds);
    SimRun run;
    run.config.appBitRate = appBitRate;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    const int speedIndex = run.module().speedIndex();
    const int from = int(run.sim->traceLines().size());
    run.core->startUpdate();
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QCOMPARE(XPortSpeedsWritten(*run.sim, from), speeds);
    QCOMPARE(run.module().speedIndex(), speedIndex);
    QVERIFY(run.view.has(QStringLiteral("ROM Verision : VER2.00  ")));
}

namespace {
// The EEPROM bytes that take the fresh initialisation's values.
bool freshByte(int i) { return i == 50 || i == 51 || i == 62 || i == 63 || i >= 78; }
QByteArray freshBytes(const QByteArray &eeprom)
{
    QByteArray out;
    for (int i = 0; i < eeprom.size(); ++i)
        if (freshByte(i))
            out += eeprom[i];
    return out;
}
} // namespace

void UpdateTest::eepromInitialisationAfterUpdate()
{
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    const QByteArray workingBefore = run.sim->eeprom(), factoryBefore = run.sim->factoryEeprom();
    QCOMPARE(workingBefore.size(), 124);
    CoreSettings settings = run.core->settings();
    settings.init = true;
    run.core->applySettings(settings);
    run.core->startUpdate();
    const TestView &v = run.view;
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(v.log.join('\n')));
    const int at = v.indexOf(QStringLiteral("FLASH DATA : OK"));
    QVERIFY(at > v.indexOf(QStringLiteral("ベリファイ : OK")));
    QCOMPARE(v.log.mid(at, 4), (QStringList{"FLASH DATA : OK", "", "ROM Verision : VER2.00  ",
                                            QStringLiteral("アップデートが正常に終了しました。")}));

    // Both copies keep what they held, the user's settings in bytes 0-49 in
    // particular, except the fields the fresh initialisation owns.
    const QByteArray working = run.sim->eeprom(), factory = run.sim->factoryEeprom();
    QCOMPARE(working.left(50), workingBefore.left(50));
    for (int i = 0; i < 124; ++i) {
        if (freshByte(i)) {
            QCOMPARE(working[i], factory[i]);
        } else {
            QCOMPARE(working[i], workingBefore[i]);
            QCOMPARE(factory[i], factoryBefore[i]);
        }
    }
    QVERIFY(freshBytes(working) != freshBytes(workingBefore)); // they did come from the initialisation
    QVERIFY(freshBytes(factory) != freshBytes(factoryBefore));
}

void UpdateTest::eepromInitialisationFails()
{
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    const QByteArray workingBefore = run.sim->eeprom();
    CoreSettings settings = run.core->settings();
    settings.init = true;
    run.core->applySettings(settings);
    run.sim->addFault(rule(EventKind::RwEeprom, 3, FaultAction::ErrorReply, 0x31)); // the initialisation command
    run.core->startUpdate();
    const TestView &v = run.view;
    QVERIFY(!run.core->lastUpdateSucceeded());
    QCOMPARE(run.core->failPhase(), 0);
    const int at = v.indexOf(QStringLiteral("FLASH DATA : NG"));
    QVERIFY2(at >= 0, qPrintable(v.log.join('\n')));
    QCOMPARE(v.log.mid(at, 5), (QStringList{"FLASH DATA : NG", "", "ROM Verision : VER2.00  ", kFlashGood,
                                            QStringLiteral("アップデートに失敗しました。")}));
    QCOMPARE(v.log.mid(at + 6), (QStringList{kAdviceConnection, kAdvicePower, kAdviceAgain}));
    QCOMPARE(run.sim->eeprom(), workingBefore); // nothing was written back
}

// Every command acknowledged, yet a write not stored: only the read-back
// can tell, and "FLASH DATA : OK" must mean the data is there.
void UpdateTest::eepromWriteNotStored_data()
{
    QTest::addColumn<int>("nth"); // of the EEPROM commands: reads 1, 2, init 3, read 4, writes 5-9, reads 10, 11
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("ok");
    QTest::newRow("block 0 (the user's settings) not stored") << 6 << false << false;
    QTest::newRow("no write stored") << 1 << true << false;
    // The factory copy already holds what is written back (every byte that
    // differed is a field the initialisation owns): nothing is lost.
    QTest::newRow("factory image not stored, same data") << 5 << false << true;
}

void UpdateTest::eepromWriteNotStored()
{
    QFETCH(int, nth);
    QFETCH(bool, repeat);
    QFETCH(bool, ok);
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    CoreSettings settings = run.core->settings();
    settings.init = true;
    run.core->applySettings(settings);
    FaultRule r = rule(EventKind::RwEeprom, nth, FaultAction::KeepOldData);
    r.repeat = repeat;
    run.sim->addFault(r);
    run.core->startUpdate();
    const TestView &v = run.view;
    QCOMPARE(run.core->lastUpdateSucceeded(), ok);
    QVERIFY2(v.indexOf(ok ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG")) >= 0,
             qPrintable(v.log.join('\n')));
    QCOMPARE(v.has(QStringLiteral("アップデートが正常に終了しました。")), ok);
    QCOMPARE(v.has(QStringLiteral("アップデートに失敗しました。")), !ok);
}

void UpdateTest::moduleNotBackAfterRestart_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("appBitRate");
    QTest::addColumn<bool>("rewrite");
    // At the firmware's 19,200 bit/s the boot program (at 115,200) hears and
    // answers garbage; at 115,200 it hears the version request clean and
    // answers it with its own error bytes.
    QTest::newRow("restart lost") << int(FaultAction::Silent) << 19200 << false;
    QTest::newRow("restart refused") << int(FaultAction::ErrorReply) << 19200 << false;
    QTest::newRow("restart cut off") << int(FaultAction::CloseConnection) << 19200 << false;
    QTest::newRow("restart lost, firmware at 115,200") << int(FaultAction::Silent) << 115200 << false;
    QTest::newRow("restart lost, rewrite mode") << int(FaultAction::Silent) << 19200 << true;
}

void UpdateTest::moduleNotBackAfterRestart()
{
    QFETCH(int, action);
    QFETCH(int, appBitRate);
    QFETCH(bool, rewrite);
    SimRun run;
    run.config.appBitRate = appBitRate;
    run.config.startInBootProgram = rewrite;
    run.rewrite = rewrite;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    run.sim->addFault(rule(EventKind::BootRestart, 1, FaultAction(action), 0x11));
    // The update's first R/W request after the search is the version read
    // after the restart, which the boot program never answers: a short wait.
    run.module().setTiming(WithoutRwAnswers(run.module().timing()));
    if (action != int(FaultAction::ErrorReply)) {
        // From the check on, the restart command's acknowledgement is the
        // only boot reply left, and this module never sends it: a short wait
        // for it too.
        run.view.onLogLine = [&run](const QString &line) {
            if (line != QStringLiteral("ベリファイ : OK"))
                return;
            ModuleTiming timing = run.module().timing();
            timing.bootCommandTimeout = 100;
            run.module().setTiming(timing);
        };
    }
    run.core->startUpdate();

    const TestView &v = run.view;
    QVERIFY2(!run.core->lastUpdateSucceeded(), qPrintable(v.log.join('\n')));
    QVERIFY(run.sim->inBootProgram()); // the new firmware never started
    QVERIFY(run.flashMatchesImage());
    QCOMPARE(run.core->failPhase(), 0);
    QVERIFY(v.log.filter(QStringLiteral("ROM Verision")).isEmpty());
    // The user learns the image is in, then the verdict and the advice.
    const int verdict = v.indexOf(QStringLiteral("アップデートに失敗しました。"));
    QVERIFY(verdict >= 2);
    QCOMPARE(v.log.mid(verdict - 2, 2), (QStringList{QStringLiteral("NG : Get ROM Version"), kFlashGood}));
    QCOMPARE(v.log.mid(verdict + 2), (QStringList{kAdviceConnection, kAdvicePower, kAdviceAgain}));
    QCOMPARE(v.resultStatus, QStringLiteral("NG"));
}

void UpdateTest::badFilesAndRomSizeChangesKeepTheImageWritten()
{
    // A file of its own version, then files that must not replace it, then
    // a ROM size change there and back: the update writes the file's image.
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    QByteArray image = StandInImage();
    QCOMPARE(image.size(), 0x40000);
    image.replace(0x100, 9, "VER3.00  ");
    for (int i = 0; i < 0x100; ++i)
        image[0x30000 + i] = char(i); // beyond the first 64K too
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("v3.mot"), sRecordFile(image)));
    QVERIFY(writeFile(dir.filePath("erased.mot"), "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\n"));
    QVERIFY(writeFile(dir.filePath("damaged.hex"), ":02000004FFFCFE\n:0300000011223397\n"));

    QVERIFY(run.core->loadDroppedFile(dir.filePath("v3.mot")));
    QVERIFY(!run.core->loadDroppedFile(dir.filePath("erased.mot")));
    QVERIFY(!run.core->loadDroppedFile(dir.filePath("damaged.hex")));
    CoreSettings settings = run.core->settings();
    settings.env.romSize = 7; // 64K
    run.core->applySettings(settings);
    settings.env.romSize = 11; // 256K
    run.core->applySettings(settings);

    run.core->startUpdate();
    QVERIFY2(run.core->lastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QCOMPARE(run.sim->flash().left(0x3C000), image.left(0x3C000));
    QVERIFY(run.view.has(QStringLiteral("ROM Verision : VER3.00  ")));
}

void UpdateTest::interruptAt_data()
{
    QTest::addColumn<QString>("line"); // the interrupt comes as this line is logged
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("flashGood");
    QTest::newRow("inside the erasure") << QStringLiteral("User ROM : NO BLANK") << true << false;
    QTest::newRow("after the check") << QStringLiteral("ベリファイ : OK") << true << true;
    QTest::newRow("after the version line") << QStringLiteral("ROM Verision : VER2.00  ") << true << true;
    QTest::newRow("after the verdict") << QStringLiteral("アップデートが正常に終了しました。") << false << false;
}

void UpdateTest::interruptAt()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(bool, flashGood);
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.core->search().find());
    run.core->setDisplay(DisplayFlags{true, false, false}); // for the engine's lines
    QVERIFY(!run.core->requestAbort()); // no update runs
    int answer = -1;
    run.view.onLogLine = [&](const QString &logged) {
        if (logged != line || answer >= 0)
            return;
        // As the batch front end does: the link is dropped at once.
        answer = run.core->requestAbort() ? 1 : 0;
        if (answer)
            run.module().link().abort();
    };
    run.core->startUpdate();
    const TestView &v = run.view;
    QCOMPARE(answer, accepted ? 1 : 0);
    QCOMPARE(run.core->lastUpdateSucceeded(), !accepted);
    QCOMPARE(v.has(QStringLiteral("アップデートが正常に終了しました。")), !accepted);
    QCOMPARE(v.log.count(QStringLiteral("NG: 中断されました")), accepted ? 1 : 0);
    QCOMPARE(v.has(kFlashGood), flashGood);
    if (accepted)
        QVERIFY(v.indexOf(QStringLiteral("NG: 中断されました")) < v.indexOf(QStringLiteral("アップデートに失敗しました。")));
}

ZP4_TEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
