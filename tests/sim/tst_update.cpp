// The update sequence against the simulator: the verdict, FailPhase, advice
// and window state for a success and for a failure in each phase, the
// rewrite mode after an interrupted update, and the flash left behind.

#include "simfixture.h"

#include <QtTest>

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
    void successfulUpdateAndAgain();
    void noImageDoesNothing();
    void failureInEachPhase_data();
    void failureInEachPhase();
    void interruptedProgrammingRecoversInRewriteMode();
    void rewriteModeFindsFirmwareSpeed();
    void moduleNotBackAfterRestart_data();
    void moduleNotBackAfterRestart();
};

void UpdateTest::successfulUpdateAndAgain()
{
    SimRun run;
    QVERIFY(run.start());
    TFlashWrRXCont *c = run.controller();
    QVERIFY(c->FindRwModule());
    QVERIFY(c->UpdateEnabled);

    run.core->TB_WriteClick();
    const TestView &v = run.view;
    QVERIFY2(run.core->LastUpdateSucceeded(), qPrintable(v.log.join('\n')));
    QVERIFY(run.flashMatchesImage());
    QCOMPARE(run.core->FailPhase, 0);
    // The phase lines in order, then the new version and the verdict.
    int at = 0;
    for (const char *line : {"書込設定   : OK", "ID照合     : OK", "イレース   : OK", "ライト     : OK",
                             "ベリファイ : OK", "ROM Verision : VER2.00  ", "アップデートが正常に終了しました。"}) {
        at = v.indexOf(QString::fromUtf8(line), at);
        QVERIFY2(at >= 0, line);
    }
    QCOMPARE(v.resultStatus, QStringLiteral("OK"));
    QCOMPARE(v.resultMessage, QStringLiteral("アップデートが正常に終了しました"));
    QVERIFY(v.resultEvents.contains("style 72 Blue"));
    QCOMPARE(v.resultEvents.last(), QStringLiteral("finish"));
    QCOMPARE(v.sounds, QList<SoundKind>{SoundKind::Success});
    QVERIFY(v.mainEnabled);
    QVERIFY(v.updateCommandsEnabled);
    QCOMPARE(v.gauge, 0);
    QVERIFY(v.phaseTitles.contains(QStringLiteral("ライト")));
    QVERIFY(!run.sim->inBootProgram());

    // The module runs the new firmware; the update command works again.
    run.view.log.clear();
    run.core->TB_WriteClick();
    QVERIFY2(run.core->LastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QVERIFY(run.flashMatchesImage());
}

void UpdateTest::noImageDoesNothing()
{
    SimRun run;
    QVERIFY(run.start());
    run.controller()->ImageLoaded = false;
    run.controller()->UpdateEnabled = true;
    run.core->TB_WriteClick();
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

    const QStringList adviceZero{kAdviceConnection, kAdvicePower, kAdviceAgain};
    const QStringList adviceAgain{kAdvicePower, kAdviceAgain};
    QTest::newRow("program mode refused") << int(EventKind::RwProgMode) << int(FaultAction::Silent) << 0 << 0 << 0
                                          << QStringLiteral("NG: SetProgMode") << adviceZero;
    QTest::newRow("write set-up") << int(EventKind::BootDeviceSelect) << int(FaultAction::Silent) << 0 << 0 << 0
                                  << QStringLiteral("書込設定   : NG") << adviceZero;
    QTest::newRow("ID code") << int(EventKind::TcpConnect) << -1 << 0 << -1 << 1
                             << QStringLiteral("ID照合     : NG") << adviceAgain;
    QTest::newRow("erase") << int(EventKind::BootEraseBlock) << int(FaultAction::ErrorReply) << 0x51 << 0 << 2
                           << QStringLiteral("イレース   : NG") << adviceAgain;
    QTest::newRow("programming") << int(EventKind::BootProgram) << int(FaultAction::ErrorReply) << 0x53 << 0 << 3
                                 << QStringLiteral("ライト     : NG") << QStringList{kAdvicePower, kAdviceRewrite};
    QTest::newRow("CRC check") << int(EventKind::BootCrc) << int(FaultAction::CorruptByte) << 0x01 << 0 << 4
                               << QString() << adviceAgain;
    QTest::newRow("version read") << int(EventKind::RwRomVersion) << int(FaultAction::Silent) << 0 << 0 << 0
                                  << QStringLiteral("NG : Get ROM Version") << adviceZero;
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

    SimRun run;
    run.config.acceptedIdCode = acceptedId;
    QVERIFY(run.start());
    QVERIFY(run.controller()->FindRwModule());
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
    run.core->TB_WriteClick();

    const TestView &v = run.view;
    QVERIFY(!run.core->LastUpdateSucceeded());
    QCOMPARE(run.core->FailPhase, failPhase);
    if (!phaseLine.isEmpty())
        QVERIFY2(v.has(phaseLine), qPrintable(v.log.join('\n')));
    else
        QVERIFY(v.indexOf(QStringLiteral("ベリファイ : OK")) < 0);
    const int verdict = v.indexOf(QStringLiteral("アップデートに失敗しました。"));
    QVERIFY(verdict >= 0);
    QCOMPARE(v.log.mid(verdict + 2, advice.size()), advice);
    QCOMPARE(v.log.size(), verdict + 2 + advice.size());
    QVERIFY(!v.has(QStringLiteral("アップデートが正常に終了しました。")));
    QCOMPARE(v.resultStatus, QStringLiteral("NG"));
    QVERIFY(v.resultEvents.contains("style 72 Red"));
    QCOMPARE(v.sounds, QList<SoundKind>{SoundKind::Failure});
    QVERIFY(v.mainEnabled);
    QVERIFY(!v.updateCommandsEnabled);
}

void UpdateTest::interruptedProgrammingRecoversInRewriteMode()
{
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.controller()->FindRwModule());
    // Power lost in the middle of programming: the application is no longer
    // valid, so the module comes back in its boot program.
    run.sim->addFault(rule(EventKind::BootProgram, 40, FaultAction::PowerCycle));
    run.core->TB_WriteClick();
    QVERIFY(!run.core->LastUpdateSucceeded());
    QCOMPARE(run.core->FailPhase, 3);
    QVERIFY(run.sim->inBootProgram());
    run.sim->clearFaults();

    // The user restarts the program with the rewrite box ticked.
    run.rewrite = true;
    run.newProgramRun();
    const int connectionsBefore = run.sim->tcpConnections();
    QVERIFY(run.controller()->FindRwModule());
    QCOMPARE(run.sim->tcpConnections(), connectionsBefore); // no exchange during start-up
    QVERIFY(run.view.has(QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。")));
    run.core->TB_WriteClick();
    QVERIFY2(run.core->LastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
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
    QVERIFY(run.controller()->FindRwModule());
    run.core->TB_WriteClick();
    QVERIFY2(run.core->LastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QCOMPARE(run.controller()->SpeedIndex, 2);
    QVERIFY(run.view.has(QStringLiteral("ROM Verision : VER2.00  ")));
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
    QVERIFY(run.controller()->FindRwModule());
    run.sim->addFault(rule(EventKind::BootRestart, 1, FaultAction(action), 0x11));
    run.core->TB_WriteClick();

    const TestView &v = run.view;
    QVERIFY2(!run.core->LastUpdateSucceeded(), qPrintable(v.log.join('\n')));
    QVERIFY(run.sim->inBootProgram()); // the new firmware never started
    QVERIFY(run.flashMatchesImage());
    QCOMPARE(run.core->FailPhase, 0);
    QVERIFY(v.log.filter(QStringLiteral("ROM Verision")).isEmpty());
    // The user learns the image is in, then the verdict and the advice.
    const int verdict = v.indexOf(QStringLiteral("アップデートに失敗しました。"));
    QVERIFY(verdict >= 2);
    QCOMPARE(v.log.mid(verdict - 2, 2), (QStringList{QStringLiteral("NG : Get ROM Version"), kFlashGood}));
    QCOMPARE(v.log.mid(verdict + 2), (QStringList{kAdviceConnection, kAdvicePower, kAdviceAgain}));
    QCOMPARE(v.resultStatus, QStringLiteral("NG"));
}

QTEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
