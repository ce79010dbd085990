// The program executable in batch mode against the simulator executable:
// exit status, log on stdout, message texts on stderr, the flash left behind.

#include "batchrun.h"

#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

using namespace e2e;

class BatchTest : public QObject {
    Q_OBJECT
private slots:
    void argumentErrors_data();
    void argumentErrors();
    void completeUpdate();
    void controlCharactersInTheVersion();
    void programmingFailureThenRewrite();
    void nothingThere();
    void bareEnvironmentStderr_data();
    void bareEnvironmentStderr();
};

void BatchTest::argumentErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no address") << QStringList{};
    QTest::newRow("bad address") << QStringList{"--address", "127.0.0"};
    QTest::newRow("bad port") << QStringList{"--address", "127.0.0.2", "--port", "70000"};
    QTest::newRow("unknown") << QStringList{"--address", "127.0.0.2", "--fast"};
    QTest::newRow("missing value") << QStringList{"--address"};
}

void BatchTest::argumentErrors()
{
    QFETCH(QStringList, args);
    const BatchResult r = runBatch(args, 10000);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("usage:"));
}

// The one run with the program's production timing against the device's
// real times (time-scale 1: the X-Port's and the module's restart windows
// are real), so a pause cut shorter than a window fails here.
void BatchTest::completeUpdate()
{
    QTemporaryDir dir;
    SimProcess sim;
    sim.timeScale = QStringLiteral("1");
    QVERIFY(sim.start({}, dir.filePath("flash.bin")));
    const BatchResult r = runBatch({"--address", "127.0.0.2"}, 300000, QProcessEnvironment::systemEnvironment(),
                                   Timing::Production);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("ROM Version : VER1.00  ")); // found at start-up
    QVERIFY(r.out.contains("Module : B460     "));
    QVERIFY(r.out.contains("ライト     : OK"));
    QVERIFY(r.out.contains("ROM Verision : VER2.00  "));
    QVERIFY(r.out.contains("アップデートが正常に終了しました。"));
    sim.stop();
    QFile dump(dir.filePath("flash.bin"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll().left(0x3C000), imageWindow());
}

// A version text that would reset the terminal (ESC c) and retitle it
// (ESC ] 0;... BEL) reaches stdout only as visible escapes.
void BatchTest::controlCharactersInTheVersion()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.start({"--rom-version", "V\\x1bc\\x1b]0;X\\x07"}, dir.filePath("flash.bin")));
    const BatchResult r = runBatch({"--address", "127.0.0.2"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("ROM Version : V\\x1Bc\\x1B]0;X\\x07"));
    const QString all = r.out.join('\n') + r.err;
    QVERIFY(!all.contains(QChar(0x1B)));
    QVERIFY(!all.contains(QChar(0x07)));
}

void BatchTest::programmingFailureThenRewrite()
{
    QTemporaryDir dir;
    QFile faults(dir.filePath("faults.txt"));
    QVERIFY(faults.open(QIODevice::WriteOnly));
    faults.write("# power lost during programming\nBootProgram 50 PowerCycle\n");
    faults.close();
    SimProcess sim;
    QVERIFY(sim.start({"--faults", faults.fileName()}, dir.filePath("flash.bin")));

    BatchResult r = runBatch({"--address", "127.0.0.2"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.contains("ライト     : NG"));
    QVERIFY(r.out.contains("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。"));

    // Without the rewrite option the module, stuck in its boot program, is
    // not found. Production pauses: the search's short ones leave a module
    // that a loaded machine runs late too little room to stay silent. The
    // R/W replies the search waits for never come from a boot program, so
    // their time-out is short.
    r = runBatch({"--address", "127.0.0.2", "--timing", TimingOption(WithoutRwAnswers(ModuleTiming()))});
    QVERIFY2(r.exitCode == 2 && r.err.contains("R/Wモジュールが見つかりませんでした。"),
             qPrintable(QStringLiteral("exit %1; stderr: %2; stdout: %3")
                            .arg(r.exitCode)
                            .arg(r.err, r.out.mid(std::max(0, int(r.out.size()) - 15)).join(" | "))));

    r = runBatch({"--address", "127.0.0.2", "--rewrite"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("再書き込みモードで、ファームのアップデートを実行します。"));
    QVERIFY(r.out.contains("ROM Verision : VER2.00  "));
    sim.stop();
    QFile dump(dir.filePath("flash.bin"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll().left(0x3C000), imageWindow());
}

void BatchTest::nothingThere()
{
    // A TCP port where nothing listens on the simulator's address space; the
    // X-Port's UDP exchange gets no answer either. Every speed is tried.
    const BatchResult r = runBatch(
        {"--address", "127.0.0.9", "--port", "10999", "--timing", TimingOption(ShortTimingToNothing())}, 180000);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.contains("R/Wモジュールが見つかりませんでした。"));
    QVERIFY(r.out.contains("R/Wの接続を確認してください。"));
    QVERIFY(r.err.contains("R/Wモジュールが見つかりませんでした。"));
}

void BatchTest::bareEnvironmentStderr_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stderrLines");
    QTest::addColumn<bool>("rwAnswers"); // the module answers in the R/W protocol
    QTest::newRow("updated") << QStringList{} << 0 << QStringList{} << true;
    QTest::newRow("update failed") << QStringList{"--faults", "FAULTS"} << 1 << QStringList{} << true;
    QTest::newRow("not found") << QStringList{"--boot"} << 2
                               << QStringList{"エラー: R/Wモジュールが見つかりませんでした。"} << false;
}

// Batch mode starts no display platform and no audio: in an environment
// without them its stderr holds the program's own lines and nothing else.
void BatchTest::bareEnvironmentStderr()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stderrLines);
    QFETCH(bool, rwAnswers);
    QTemporaryDir dir;
    simArgs.replaceInStrings("FAULTS", writeFaults(dir.filePath("faults.txt"), "BootProgram 50 PowerCycle\n"));

    SimProcess sim;
    QVERIFY(sim.start(simArgs, dir.filePath("flash.bin")));
    // Without HOME the history's default place is no place of the test's.
    // A module in its boot program never answers the search's R/W requests:
    // short waits for them.
    const ModuleTiming timing = rwAnswers ? ShortTiming() : WithoutRwAnswers(ShortTiming());
    const BatchResult r = runBatch({"--address", "127.0.0.2", "--history-db", dir.filePath("history.sqlite"),
                                    "--timing", TimingOption(timing)},
                                   120000, bareEnvironment());
    QCOMPARE(r.exitCode, exitCode);
    QStringList lines = r.err.split('\n');
    QCOMPARE(lines.takeLast(), QString()); // every line ends with a newline
    QCOMPARE(lines, stderrLines);
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    BatchTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_batch.moc"
