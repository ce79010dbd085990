// The batch verdict against the simulator executable: a module that does not
// come back after the restart, Ctrl+C / SIGTERM at points named by the log,
// and a second copy of the program started while one updates.

#include "batchrun.h"

#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

using namespace e2e;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kNg = QStringLiteral("アップデートに失敗しました。");
const QString kInterrupted = QStringLiteral("NG: 中断されました");
const QString kFlashGood = QStringLiteral("ファームの書き込みとベリファイは正常に終了しています。");
const QStringList kAdviceZero{QStringLiteral("R/Wの接続、設定を確認してください。"),
                              QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。"),
                              QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。")};

// The advice lines that follow the verdict (after its empty line).
QStringList adviceAfterVerdict(const BatchResult &r)
{
    const int at = int(r.out.indexOf(kNg));
    if (at < 0)
        return {};
    QStringList advice = r.out.mid(at + 2);
    while (!advice.isEmpty() && advice.last().isEmpty())
        advice.removeLast();
    return advice;
}

} // namespace

class BatchVerdictTest : public QObject {
    Q_OBJECT
private slots:
    void moduleNotBackAfterRestart();
    void interrupt_data();
    void interrupt();
    void secondCopyKeepsOff();
};

void BatchVerdictTest::moduleNotBackAfterRestart()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.start({"--faults", writeFaults(dir.filePath("faults.txt"), "BootRestart 1 Silent\n")},
                      dir.filePath("flash.bin")));
    const BatchResult r = runBatch({"--address", "127.0.0.2"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!r.out.contains(kOk));
    QVERIFY(r.out.filter(QStringLiteral("ROM Verision")).isEmpty());
    const int verdict = int(r.out.indexOf(kNg));
    QVERIFY(verdict >= 2);
    QCOMPARE(r.out.mid(verdict - 2, 2), (QStringList{QStringLiteral("NG : Get ROM Version"), kFlashGood}));
    QCOMPARE(adviceAfterVerdict(r), kAdviceZero);
    sim.stop();
    QCOMPARE(flashWindow(dir.filePath("flash.bin")), imageWindow()); // the image is in, as the log says
}

void BatchVerdictTest::interrupt_data()
{
    QTest::addColumn<QString>("after");    // the trigger counts only after this line
    QTest::addColumn<QString>("trigger");  // the line at which the signal is sent
    QTest::addColumn<ChildSignals::Request>("request");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<bool>("flashGood");
    QTest::addColumn<bool>("productionTiming");
    // Each point is held open long enough for the signal to land in it: the
    // end of the update and the reset wait by the program's own pauses (the
    // production ones: 1,000 ms after the restart, the speed change back),
    // the restart and the version read by a reply the simulator sends late
    // (still in time).
    // Ctrl+C (SIGINT) or the request to end (SIGTERM; Windows: Ctrl+Break).
    const auto sigint = ChildSignals::Request::Interrupt, sigterm = ChildSignals::Request::Terminate;
    QTest::newRow("erasing and writing") << QString() << QStringLiteral("ID照合     : OK") << sigint << QByteArray()
                                         << false << false;
    QTest::newRow("after the check") << QString() << QStringLiteral("ベリファイ : OK") << sigterm << QByteArray()
                                     << true << true;
    QTest::newRow("restart") << QStringLiteral("ベリファイ : OK") << QStringLiteral("TX: 9D ") << sigint
                             << QByteArray("BootRestart 1 Delay delay=700\n") << true << false;
    QTest::newRow("reset wait") << QStringLiteral("ベリファイ : OK") << QStringLiteral("TX: 9D ") << sigterm
                                << QByteArray() << true << true;
    // Start-up reads the version twice; the third read is the one after the restart.
    QTest::newRow("version read") << QStringLiteral("ベリファイ : OK")
                                  << QStringLiteral("TX: 02 00 4F 02 90 00 03 E6 0D ") << sigint
                                  << QByteArray("RwRomVersion 3 Delay delay=700\n") << true << false;
#ifdef Q_OS_WIN
    // Ctrl+C is how a Windows console is interrupted: the points held by the
    // program's own pauses with it too (Wine delivers no Ctrl+Break).
    QTest::newRow("after the check, Ctrl+C") << QString() << QStringLiteral("ベリファイ : OK") << sigint
                                             << QByteArray() << true << true;
    QTest::newRow("reset wait, Ctrl+C") << QStringLiteral("ベリファイ : OK") << QStringLiteral("TX: 9D ") << sigint
                                        << QByteArray() << true << true;
#endif
}

void BatchVerdictTest::interrupt()
{
    QFETCH(QString, after);
    QFETCH(QString, trigger);
    QFETCH(ChildSignals::Request, request);
    QFETCH(QByteArray, faults);
    QFETCH(bool, flashGood);
    QFETCH(bool, productionTiming);

    QTemporaryDir dir;
    SimProcess sim;
    QStringList simArgs;
    if (!faults.isEmpty())
        simArgs << "--faults" << writeFaults(dir.filePath("faults.txt"), faults);
    QVERIFY(sim.start(simArgs, dir.filePath("flash.bin")));

    BatchProcess batch({"--address", "127.0.0.2", "--debug", "--tx-log"}, QProcessEnvironment::systemEnvironment(),
                       productionTiming ? Timing::Production : Timing::Short);
    if (!after.isEmpty())
        QVERIFY(batch.waitForLine(after));
    QVERIFY(batch.waitForLine(trigger));
    ZP4_SEND_TO_CHILD(batch.process(), request);
    const BatchResult r = batch.finish();

    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("中断します...")));
    QVERIFY2(!r.out.contains(kOk), qPrintable(r.out.join('\n')));
    const int interrupted = int(r.out.indexOf(kInterrupted));
    const int verdict = int(r.out.indexOf(kNg));
    QVERIFY(interrupted >= 0);
    QVERIFY(verdict > interrupted);
    QCOMPARE(r.out.count(kInterrupted), 1);
    QVERIFY(r.out.filter(QStringLiteral("ROM Verision")).isEmpty());
    QCOMPARE(r.out.contains(kFlashGood), flashGood);
    if (flashGood)
        QCOMPARE(adviceAfterVerdict(r), kAdviceZero);
    else
        QVERIFY(adviceAfterVerdict(r).contains(QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。")));
}

void BatchVerdictTest::secondCopyKeepsOff()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.start({}, dir.filePath("flash.bin")));
    // The production pauses keep the first copy's update running while the
    // second one starts.
    BatchProcess first({"--address", "127.0.0.2"}, QProcessEnvironment::systemEnvironment(), Timing::Production);
    QVERIFY(first.waitForLine(QStringLiteral("ID照合     : OK")));

    // A second copy started in the middle of the first one's update.
    const BatchResult second = runBatch({"--address", "127.0.0.2"});
    QCOMPARE(second.exitCode, 2);
    QVERIFY(second.out.contains(QStringLiteral("接続エラー")));
    // ... and names the first copy, which runs the same program.
    const QString holder = QRegularExpression::escape(TestSystem::ProcessNameOf(appExe()));
    QVERIFY2(second.err.contains(QRegularExpression(QStringLiteral(
                 "UDPポート30718は、このPCで動いている別のZP4アップデートツールが使用しています。"
                 "そちらを終了してから、もう一度実行してください。 \\(pid \\d+ %1\\)")
                                                        .arg(holder))),
             qPrintable(second.err));
    QVERIFY(second.out.filter(QStringLiteral("ROM Version")).isEmpty()); // it never reached the module

    const BatchResult r = first.finish();
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("ROM Verision : VER2.00  ")));
    QVERIFY(r.out.filter(QStringLiteral("タイムオーバー")).isEmpty()); // no reply went astray
    sim.stop();
    QCOMPARE(flashWindow(dir.filePath("flash.bin")), imageWindow());
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    BatchVerdictTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_batchverdict.moc"
