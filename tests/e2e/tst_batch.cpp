// The program executable in batch mode against the simulator executable:
// exit status, log on stdout, message texts on stderr, the flash left behind.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString simExe() { return QString::fromLocal8Bit(qgetenv("ZP4_SIM_EXE")); }
QString appExe() { return QString::fromLocal8Bit(qgetenv("ZP4_APP_EXE")); }

struct SimProcess {
    QProcess process;
    QString flashDump;

    bool start(const QStringList &extra, const QString &dumpPath)
    {
        flashDump = dumpPath;
        QStringList args{"--address", "127.0.0.2", "--time-scale", "0", "--flash-dump", dumpPath};
        args << extra;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(simExe(), args);
        if (!process.waitForStarted(5000))
            return false;
        QByteArray seen;
        while (!seen.contains("ready") && process.waitForReadyRead(5000))
            seen += process.readAll();
        return seen.contains("ready");
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate(); // SIGTERM: stops cleanly and writes the flash dump
        if (!process.waitForFinished(5000))
            process.kill();
    }
    ~SimProcess() { stop(); }
};

struct BatchResult {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// The environment of a cron job or a service: PATH and nothing else (no
// display, no runtime directory, no locale, no home).
QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    return env;
}

BatchResult runBatch(const QStringList &args, int timeoutMs = 120000,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(appExe(), QStringList{"--batch"} + args);
    BatchResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray imageWindow()
{
    QFile f(QString::fromLocal8Bit(qgetenv("ZP4_IMAGE_BIN")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().left(0x3C000);
}

} // namespace

class BatchTest : public QObject {
    Q_OBJECT
private slots:
    void argumentErrors_data();
    void argumentErrors();
    void completeUpdate();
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

void BatchTest::completeUpdate()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.start({}, dir.filePath("flash.bin")));
    const BatchResult r = runBatch({"--address", "127.0.0.2"});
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

    // Without the rewrite option the module, stuck in its boot program, is not found.
    r = runBatch({"--address", "127.0.0.2"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("R/Wモジュールが見つかりませんでした。"));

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
    const BatchResult r = runBatch({"--address", "127.0.0.9", "--port", "10999"}, 180000);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.contains("R/Wモジュールが見つかりませんでした。"));
    QVERIFY(r.out.contains("R/Wの接続を確認してください。"));
    QVERIFY(r.err.contains("R/Wモジュールが見つかりませんでした。"));
}

void BatchTest::bareEnvironmentStderr_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("batchArgs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stderrLines");
    QTest::newRow("updated") << QStringList{} << QStringList{} << 0 << QStringList{};
    QTest::newRow("update failed") << QStringList{"--faults", "FAULTS"} << QStringList{} << 1 << QStringList{};
    QTest::newRow("not found") << QStringList{"--boot"} << QStringList{} << 2
                               << QStringList{"エラー: R/Wモジュールが見つかりませんでした。"};
}

// Batch mode starts no display platform and no audio: in an environment
// without them its stderr holds the program's own lines and nothing else.
void BatchTest::bareEnvironmentStderr()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, batchArgs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stderrLines);
    QTemporaryDir dir;
    QFile faults(dir.filePath("faults.txt"));
    QVERIFY(faults.open(QIODevice::WriteOnly));
    faults.write("BootProgram 50 PowerCycle\n");
    faults.close();
    simArgs.replaceInStrings("FAULTS", faults.fileName());

    SimProcess sim;
    QVERIFY(sim.start(simArgs, dir.filePath("flash.bin")));
    const BatchResult r = runBatch(QStringList{"--address", "127.0.0.2"} + batchArgs, 120000, bareEnvironment());
    QCOMPARE(r.exitCode, exitCode);
    QStringList lines = r.err.split('\n');
    QCOMPARE(lines.takeLast(), QString()); // every line ends with a newline
    QCOMPARE(lines, stderrLines);
}

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
