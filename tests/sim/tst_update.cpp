// The update sequence against the simulator: the verdict, FailPhase, advice
// and window state for a success and for a failure in each phase, the
// rewrite mode after an interrupted update, and the flash left behind.

#include "simfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using devsim::EventKind;
using devsim::FaultAction;
using devsim::FaultRule;

namespace {

const QString kAdviceConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kAdvicePower = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAdviceAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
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

// A raw picture of the 256K user area as S3 records, leaving out erased runs.
QByteArray sRecordFile(const QByteArray &raw)
{
    QByteArray text;
    for (int at = 0; at < raw.size(); at += 32) {
        const QByteArray chunk = raw.mid(at, 32);
        if (chunk == QByteArray(chunk.size(), char(0xFF)))
            continue;
        QByteArray rec;
        rec.append(char(chunk.size() + 5));
        const quint32 address = 0xFFFC0000u + quint32(at);
        for (int shift = 24; shift >= 0; shift -= 8)
            rec.append(char(address >> shift));
        rec.append(chunk);
        unsigned sum = 0;
        for (const char ch : rec)
            sum += std::uint8_t(ch);
        rec.append(char(~sum));
        text += "S3" + rec.toHex().toUpper() + "\r\n";
    }
    return text;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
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
    void badFilesAndRomSizeChangesKeepTheImageWritten();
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

void UpdateTest::badFilesAndRomSizeChangesKeepTheImageWritten()
{
    // A file of its own version, then files that must not replace it, then
    // a ROM size change there and back: the update writes the file's image.
    SimRun run;
    QVERIFY(run.start());
    QVERIFY(run.controller()->FindRwModule());
    QByteArray image = StandInImage();
    QCOMPARE(image.size(), 0x40000);
    image.replace(0x100, 9, "VER3.00  ");
    for (int i = 0; i < 0x100; ++i)
        image[0x30000 + i] = char(i); // beyond the first 64K too
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("v3.mot"), sRecordFile(image)));
    QVERIFY(writeFile(dir.filePath("erased.mot"), "S1130000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC\n"));
    QVERIFY(writeFile(dir.filePath("damaged.hex"), ":02000004FFFCFE\n:0300000011223397\n"));

    QVERIFY(run.core->LoadDroppedFile(dir.filePath("v3.mot")));
    QVERIFY(!run.core->LoadDroppedFile(dir.filePath("erased.mot")));
    QVERIFY(!run.core->LoadDroppedFile(dir.filePath("damaged.hex")));
    run.core->EnvSettings.fROMSize = 7; // 64K
    run.core->ApplySettings();
    run.core->EnvSettings.fROMSize = 11; // 256K
    run.core->ApplySettings();

    run.core->TB_WriteClick();
    QVERIFY2(run.core->LastUpdateSucceeded(), qPrintable(run.view.log.join('\n')));
    QCOMPARE(run.sim->flash().left(0x3C000), image.left(0x3C000));
    QVERIFY(run.view.has(QStringLiteral("ROM Verision : VER3.00  ")));
}

QTEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
