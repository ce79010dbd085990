// A fleet run against one simulator process serving several modules, in a
// network of the test's own: the test's namespace and a second one for the
// simulator, joined by a veth pair (10.78.1.0/24); on Windows, which has no
// such networks, loopback addresses of the test's own (127.0.0.10-13). A healthy module, a
// wrong model, a connection that drops during programming and an address
// where nothing answers each get their own verdict, in the summary and in
// the report, and only the healthy module's flash changes. Every module's
// attempt is in the history, and a run killed halfway keeps the records of
// the modules that had finished, each one whole.

#include "batchrun.h"
#include "processrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

using namespace e2e;

namespace {

bool sh(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ok;
}

QJsonObject moduleIn(const QJsonArray &modules, const QString &address)
{
    for (const QJsonValue &v : modules)
        if (v.toObject()["address"].toString() == address)
            return v.toObject();
    return {};
}

// Reads the history file as another station would while the program
// writes it: the rows whose every field a record must have is set.
struct HistoryRows {
    int all = -1, whole = -1;
    QString integrity;
};

HistoryRows ReadHistoryRows(const QString &file)
{
    HistoryRows rows;
    const QString name = QStringLiteral("fleet-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM updates")) && q.next())
                rows.all = q.value(0).toInt();
            if (q.exec(QStringLiteral("SELECT count(*) FROM updates WHERE started IS NOT NULL AND address <> '' "
                                      "AND verdict <> '' AND host <> '' AND program_version <> '' "
                                      "AND front_end = 'fleet'"))
                && q.next())
                rows.whole = q.value(0).toInt();
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                rows.integrity = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class FleetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fourTargets();
    void killedMidRun();
    void everyRunEnds();

private:
    bool startSim(QProcess &sim, const QTemporaryDir &dir);
    QString net_ = QStringLiteral("10.78.1."); // the modules' network, host numbers appended
    QString simNs_; // the simulator's namespace; none on loopback
    // The simulated module's MAC: its address's last two parts.
    QString mac(int host) const
    {
        const int third = net_.section(QLatin1Char('.'), 2, 2).toInt();
        return QStringLiteral("02-5A-50-34-%1-%2").arg(third, 2, 16, QLatin1Char('0')).arg(host, 2, 16, QLatin1Char('0')).toUpper();
    }
};

void FleetTest::initTestCase()
{
#ifdef Q_OS_WIN
    // The program's port serves simulators on the loopback addresses from
    // 127.0.0.2 up; nothing listens at the fourth.
    net_ = QStringLiteral("127.0.0.");
#else
    // The simulator lives in a namespace of its own behind a veth pair, so
    // its replies travel as a real X-Port's would, to the program's address.
    simNs_ = QStringLiteral("zp4fleet%1").arg(QCoreApplication::applicationPid());
    QString why;
    if (!sh({"netns", "add", simNs_}, &why))
        QSKIP(qPrintable("cannot make a network namespace: " + why));
    const bool ok = sh({"link", "add", "fleet0", "type", "veth", "peer", "name", "fleet1", "netns", simNs_}, &why)
        && sh({"addr", "add", net_ + "1/24", "dev", "fleet0"}, &why) && sh({"link", "set", "fleet0", "up"}, &why)
        && sh({"-n", simNs_, "addr", "add", net_ + "10/24", "dev", "fleet1"}, &why)
        && sh({"-n", simNs_, "addr", "add", net_ + "11/24", "dev", "fleet1"}, &why)
        && sh({"-n", simNs_, "addr", "add", net_ + "12/24", "dev", "fleet1"}, &why)
        && sh({"-n", simNs_, "link", "set", "fleet1", "up"}, &why)
        && sh({"-n", simNs_, "link", "set", "lo", "up"}, &why);
    QVERIFY2(ok, qPrintable(why));
#endif
}

void FleetTest::cleanupTestCase()
{
    if (!simNs_.isEmpty())
        sh({"netns", "del", simNs_});
}

// Three modules at .10-.12: a healthy one, a wrong model, and one whose
// connection drops during programming.
bool FleetTest::startSim(QProcess &sim, const QTemporaryDir &dir)
{
    sim.setProcessChannelMode(QProcess::MergedChannels);
    QStringList simArgs{"--address", net_ + "10", "--modules", "3",
                        "--time-scale", "0", "--flash-dump", dir.filePath("flash.bin"),
                        "--state", dir.filePath("state.json"),
                        "--module-model", "1:B999", "--module-fault", "2:BootProgram 50 CloseConnection"};
    simArgs << moduleArgumentsForThisBuild();
    if (simNs_.isEmpty())
        sim.start(simExe(), simArgs);
    else
        sim.start(QStringLiteral("ip"), QStringList{"netns", "exec", simNs_, simExe()} + simArgs);
    if (!sim.waitForStarted(5000))
        return false;
    QByteArray seen;
    while (seen.count("ready") < 3 && sim.waitForReadyRead(5000))
        seen += sim.readAll();
    return seen.count("ready") == 3;
}

void FleetTest::fourTargets()
{
    QTemporaryDir dir;
    QProcess sim;
    QVERIFY(startSim(sim, dir));
    // The flash of every module before the run.
    ZP4_SEND_TO_CHILD(sim, ChildSignals::Request::WriteState);
    QTRY_VERIFY(QFile::exists(dir.filePath("flash-2.bin")));
    QList<QByteArray> before;
    for (int i = 0; i < 3; ++i)
        before << flashWindow(dir.filePath(QStringLiteral("flash-%1.bin").arg(i)));

    QFile targets(dir.filePath("targets.txt"));
    QVERIFY(targets.open(QIODevice::WriteOnly));
    targets.write("# the rack\n" + (net_ + "10  " + mac(10) + "  XP  6.8\n").toLatin1() + (net_ + "11\n").toLatin1());
    targets.close();
    // Nothing answers at the fourth address: a short link time-out.
    const BatchResult r = runBatch({"--targets", targets.fileName(), "--address", net_ + "12", "--address",
                                    net_ + "13", "--log-dir", dir.filePath("logs"), "--report",
                                    dir.filePath("report.json"), "--history-db", dir.filePath("history.sqlite"),
                                    "--timing", TimingOption(ShortTimingToADeadPort())},
                                   300000);
    QVERIFY(ChildSignals::stopCleanly(sim));
    const QString out = r.out.join('\n');
    QCOMPARE(r.exitCode, 1);

    // The summary: one row per module, its own verdict.
    auto row = [&](const QString &address) { return r.out.filter(QRegularExpression("^" + QRegularExpression::escape(address) + ":10777 ")).value(0); };
    QVERIFY2(row(net_ + "10").contains(QRegularExpression(mac(10) + " +B460 +VER1\\.00 -> VER2\\.00 +OK ")), qPrintable(out));
    QVERIFY2(row(net_ + "11").contains(QRegularExpression(mac(11) + " +B999 +VER1\\.00 -> - +refused +model ")), qPrintable(out));
    QVERIFY2(row(net_ + "12").contains(QRegularExpression(mac(12) + " +B460 +VER1\\.00 -> - +NG +write ")), qPrintable(out));
    QVERIFY2(row(net_ + "13").contains(QRegularExpression("- +- +- -> - +not found +search ")), qPrintable(out));

    // The report says the same, with the advice of the failure.
    QFile reportFile(dir.filePath("report.json"));
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    QCOMPARE(report["exitStatus"].toInt(), 1);
    QCOMPARE(report["image"].toObject()["source"].toString(), QString("built-in"));
    const QJsonArray modules = report["modules"].toArray();
    QCOMPARE(modules.size(), 4);
    QCOMPARE(moduleIn(modules, net_ + "10")["verdict"].toString(), QString("OK"));
    QCOMPARE(moduleIn(modules, net_ + "11")["verdict"].toString(), QString("refused"));
    QCOMPARE(moduleIn(modules, net_ + "13")["verdict"].toString(), QString("not found"));
    const QJsonObject failed = moduleIn(modules, net_ + "12");
    QCOMPARE(failed["verdict"].toString(), QString("NG"));
    QVERIFY(failed["advice"].toArray().contains(QStringLiteral(
        "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。")));
    // Every module's attempt was recorded, and the summary says so too.
    for (const QJsonValue &m : modules) {
        QCOMPARE(m.toObject()["recorded"], QJsonValue(true));
        QVERIFY2(row(m.toObject()["address"].toString()).endsWith(" yes"), qPrintable(out));
    }
    // The run's times name their offset from UTC, as the history's do.
    static const QRegularExpression withOffset("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$");
    for (const char *key : {"started", "finished"}) {
        const QString text = report[key].toString();
        QVERIFY2(withOffset.match(text).hasMatch(), qPrintable(text));
        QVERIFY(qAbs(QDateTime::fromString(text, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    // Each module's own log.
    auto log = [&](const QString &address) {
        QFile f(dir.filePath("logs/" + address + "_10777.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QVERIFY(log(net_ + "10").contains("ROM Verision : VER2.00  "));
    QVERIFY(log(net_ + "12").contains("ライト     : NG"));
    QVERIFY(!log(net_ + "12").contains("ROM Verision"));
    QVERIFY(log(net_ + "13").contains("R/Wモジュールが見つかりませんでした。"));

    // The true flash: only the healthy module holds the image; the wrong
    // model is untouched.
    const QByteArray image = imageWindow();
    QCOMPARE(flashWindow(dir.filePath("flash-0.bin")), image);
    QCOMPARE(flashWindow(dir.filePath("flash-1.bin")), before[1]);
    QVERIFY(flashWindow(dir.filePath("flash-2.bin")) != image);
    QFile state(dir.filePath("state-1.json"));
    QVERIFY(state.open(QIODevice::ReadOnly));
    QVERIFY(state.readAll().contains("VER1.00"));

    // The history has every attempt once, with the verdicts of the report.
    const ProcessRun h = RunToEnd(appExe(), {"--history", "--history-db", dir.filePath("history.sqlite"), "--json"});
    QCOMPARE(h.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(h.out.toUtf8()).array();
    QCOMPARE(records.size(), 4);
    QMap<QString, QString> verdicts;
    for (const QJsonValue &v : records) {
        const QJsonObject o = v.toObject();
        QCOMPARE(o["frontEnd"].toString(), QString("fleet"));
        verdicts.insert(o["address"].toString(), o["verdict"].toString());
    }
    QCOMPARE(verdicts.value(net_ + "10"), QString("OK"));
    QCOMPARE(verdicts.value(net_ + "11"), QString("refused"));
    QCOMPARE(verdicts.value(net_ + "12"), QString("NG"));
    QCOMPARE(verdicts.value(net_ + "13"), QString("not found"));
}

// A fleet run killed (SIGKILL) halfway: the records of the modules that had
// finished are there, whole, and the file is sound; a module cut off has
// no row at all, never half of one.
void FleetTest::killedMidRun()
{
    QTemporaryDir dir;
    QProcess sim;
    QVERIFY(startSim(sim, dir));
    const QString db = dir.filePath("history.sqlite");
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    // One module at a time; the dead address last keeps the run going. The
    // fleet's one run at production pauses (the single update's is
    // tst_batch's completeUpdate).
    app.start(appExe(), {"--batch", "--address", net_ + "10", "--address", net_ + "11", "--address", net_ + "12",
                         "--address", net_ + "13", "--jobs", "1", "--history-db", db});
    QVERIFY(app.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(ReadHistoryRows(db).whole >= 2, 120000);
    const int seen = ReadHistoryRows(db).whole;
    app.kill();
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::CrashExit);
    QVERIFY(ChildSignals::stopCleanly(sim));

    const HistoryRows after = ReadHistoryRows(db);
    QCOMPARE(after.integrity, QString("ok"));
    QVERIFY2(after.all >= seen && after.all < 4, qPrintable(QString::number(after.all)));
    QCOMPARE(after.whole, after.all);
}

// Twenty fleet runs with logs, a report and the history, every other one
// interrupted (Ctrl+C, SIGINT) at a later point of the run: each ends, with
// its status, its report of all three modules and the logs of those it
// reached. (A run that printed its verdict and never exited was once seen
// on Windows.)
void FleetTest::everyRunEnds()
{
    QTemporaryDir dir;
    QProcess sim;
    QVERIFY(startSim(sim, dir));
    const QStringList args{"--batch", "--address", net_ + "10", "--address", net_ + "11", "--address", net_ + "12",
                           "--log-dir", dir.filePath("logs"), "--report",
                           dir.filePath("report.json"), "--history-db", dir.filePath("history.sqlite"),
                           "--timing", ShortTimingOption()};
    int interrupted = 0;
    for (int run = 0; run < 20; ++run) {
        QDir(dir.filePath("logs")).removeRecursively();
        QFile::remove(dir.filePath("report.json"));
        QProcess app;
        app.setReadChannel(QProcess::StandardError); // the progress lines
        app.start(appExe(), args);
        QVERIFY(app.waitForStarted(10000));
        const bool interrupt = run % 2 == 1;
        QByteArray err;
        if (interrupt) {
            // After the (run / 2 * 2 + 1)th progress line, or at the end.
            const int lines = run / 2 * 2 + 1;
            while (err.count('%') < lines && app.state() == QProcess::Running && app.waitForReadyRead(120000))
                err += app.readAllStandardError();
            if (app.state() == QProcess::Running) {
                ZP4_SEND_TO_CHILD(app, ChildSignals::Request::Interrupt);
                ++interrupted;
            }
        }
        const bool ended = app.state() == QProcess::NotRunning || app.waitForFinished(120000);
        err += app.readAllStandardError();
        QVERIFY2(ended, qPrintable(QStringLiteral("run %1 never ended: %2").arg(run).arg(QString::fromUtf8(err.right(1500)))));
        const QString why = QStringLiteral("run %1, exit %2: %3").arg(run).arg(app.exitCode()).arg(QString::fromUtf8(err.right(1500)));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, qPrintable(why));
        // Never every module updated; interrupted before any module was
        // found, the run found none (2).
        QVERIFY2(app.exitCode() == 1 || (interrupt && app.exitCode() == 2), qPrintable(why));
        QFile reportFile(dir.filePath("report.json"));
        QVERIFY2(reportFile.open(QIODevice::ReadOnly), qPrintable(why));
        const QJsonArray modules = QJsonDocument::fromJson(reportFile.readAll()).object()["modules"].toArray();
        QVERIFY2(modules.size() == 3, qPrintable(why));
        for (const QJsonValue &m : modules) {
            const QJsonObject o = m.toObject();
            QVERIFY2(!o["verdict"].toString().isEmpty(), qPrintable(why));
            // Every module the run reached has its log.
            if (!o["mac"].toString().isEmpty() && o["mac"].toString() != "-")
                QVERIFY2(QFile::exists(dir.filePath("logs/" + o["address"].toString() + "_10777.log")), qPrintable(why));
        }
    }
    QVERIFY(interrupted >= 5); // the Ctrl+C came while most of those runs were going
    QVERIFY(ChildSignals::stopCleanly(sim));
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    FleetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fleet.moc"
