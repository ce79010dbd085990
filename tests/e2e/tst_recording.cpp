// Update attempts recorded in the history by batch mode, and the --history
// mode printing them: the program executable against the simulator, the
// history in a SQLite file of the test's own (--history-db). A history that
// cannot be written leaves the update and its exit status alone, unless
// --history-required asks for the record; a fleet run says which modules
// went unrecorded. A query changes nothing of the file and reads one the
// user may only read; an update refuses such a file at once.

#include "batchrun.h"
#include "pgcluster.h"
#include "processrun.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

#ifndef Q_OS_WIN
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

using namespace e2e;

namespace {

// Drives the program executable from outside: batch runs store attempts, then separate --history
// runs read them back, and each step is judged by exit status, stdout and stderr. One SQLite
// database, filled before the other slots run, holds an OK and then an NG attempt; the tests of
// records, formats and filters only read it, and their expected counts and order rest on exactly
// those two. The remaining tests work in temporary directories of their own, or in a PostgreSQL
// database, so they can damage, omit or interrupt a history without touching the shared one.
const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kNg = QStringLiteral("アップデートに失敗しました。");
// Start of the one stderr line a batch run prints when its record is lost; unwritableHistory()
// also demands some text after it, the reason.
const QString kNotStored = QStringLiteral("zp4update: history: record not stored: ");

// Runs the program in --history mode and waits for its end. `db` is passed on as it stands, so it
// may be a file path or, as in sharedPostgresHistory(), a database URL.
ProcessRun history(const QString &db, const QStringList &args)
{
    return RunToEnd(appExe(), QStringList{"--history", "--history-db", db} + args);
}

// Splits printed output into lines and drops the first, so a header and two records give two rows.
// The check for an empty list matters because removeFirst() needs an element.
QStringList dataLines(const QString &out)
{
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // the header
    return lines;
}

// The bytes --history prints, as a file saved from it holds them (the
// text of ProcessRun loses a byte-order mark in decoding).
QByteArray historyBytes(const QString &db, const QStringList &args)
{
    QProcess p;
    p.start(appExe(), QStringList{"--history", "--history-db", db} + args);
    return p.waitForFinished(60000) ? p.readAllStandardOutput() : QByteArray();
}

// Runs a statement on the test's own connection to a SQLite file.
bool execOn(const QString &file, const QString &sql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return ok;
}

// A simulator serving `count` modules from 127.0.0.2 up, each ready.
bool startModules(SimProcess &sim, int count, const QString &dump)
{
    sim.flashDump = dump;
    QStringList args{"--address", "127.0.0.2", "--modules", QString::number(count), "--time-scale", "0",
                     "--flash-dump", dump};
    args << moduleArgumentsForThisBuild();
    sim.process.setProcessChannelMode(QProcess::MergedChannels);
    sim.process.start(simExe(), args);
    if (!sim.process.waitForStarted(5000))
        return false;
    QByteArray seen;
    while (seen.count("ready") < count && sim.process.waitForReadyRead(5000))
        seen += sim.process.readAll();
    return seen.count("ready") == count;
}

// A file made read-only for this process, its folder still writable: for
// root (who writes whatever the mode says) a read-only bind mount of the
// file on itself, in a mount namespace of this process that the program
// under test inherits; for anyone else its mode; on Windows its attribute.
bool makeFileReadOnly(const QString &file, QString *why)
{
#ifdef Q_OS_WIN
    if (!QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther)) {
        *why = QStringLiteral("the read-only attribute could not be set");
        return false;
    }
    if (QFile(file).open(QIODevice::ReadWrite)) {
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        *why = QStringLiteral("the read-only attribute does not keep this process from writing the file");
        return false;
    }
    return true;
#else
    if (::geteuid() != 0)
        return QFile::setPermissions(file, QFile::ReadOwner) || (*why = QStringLiteral("chmod failed"), false);
    static bool ownNamespace = false;
    if (!ownNamespace) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ownNamespace = true;
    }
    const QByteArray p = QFile::encodeName(file);
    if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, p.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        *why = QStringLiteral("read-only bind mount failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
#endif
}

void undoFileReadOnly(const QString &file)
{
#ifndef Q_OS_WIN
    if (::geteuid() == 0) {
        ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);
        return;
    }
#endif
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hashes the image file named by ZP4_IMAGE_BIN, so the recorded hash is compared with one worked
// out apart from the program. If the file cannot be opened the result is empty, which no real hash
// matches.
QString imageSha256()
{
    QFile f(QString::fromLocal8Bit(qgetenv("ZP4_IMAGE_BIN")));
    return f.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
        : QString();
}

} // namespace

class RecordingTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString db_; // one OK and then one NG update of the simulated module

private slots:
    void initTestCase();
    void recordsHoldTheAttempts();
    void printedFormats();
    void filters_data();
    void filters();
    void unwritableHistory_data();
    void unwritableHistory();
    void historyThatCannotBeOpened();
    void historyNotYetThere_data();
    void historyNotYetThere();
    void sharedPostgresHistory();
    void interruptedSearchRecorded();
    void fleetSaysWhichModulesWentUnrecorded();
    void queryChangesNothing_data();
    void queryChangesNothing();
};

// Qt Test calls this before the other slots and does not run them if it fails, so they may count
// on both records being there.
void RecordingTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    db_ = dir_.filePath("history.sqlite");
    {
        SimProcess sim;
        QVERIFY(sim.start({}, dir_.filePath("flash1.bin")));
        const BatchResult r = runBatch({"--address", "127.0.0.2", "--history-db", db_});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(kOk));
        QCOMPARE(r.err, QString()); // a record stored says nothing
    }
    {
        // The module does not come back after its restart: NG in "restart".
        SimProcess sim;
        QVERIFY(sim.start({"--faults", writeFaults(dir_.filePath("faults.txt"), "BootRestart 1 Silent\n")},
                          dir_.filePath("flash2.bin")));
        // The address is zero-padded on purpose: recordsHoldTheAttempts() expects to find it
        // stored as 127.0.0.2.
        const BatchResult r = runBatch({"--address", "127.000.000.002", "--history-db", db_});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.contains(kNg));
        QCOMPARE(r.err, QString());
    }
}

void RecordingTest::recordsHoldTheAttempts()
{
    const ProcessRun r = history(db_, {"--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // Output that is not JSON parses to an empty array, so it fails here, before the records are
    // indexed.
    QCOMPARE(records.size(), 2);
    const QJsonObject ng = records.at(0).toObject(); // newest first
    const QJsonObject ok = records.at(1).toObject();
    QCOMPARE(ok["verdict"].toString(), QString("OK"));
    // toString() gives an empty string for a missing key too, so this accepts an empty phase as
    // well as an absent one.
    QCOMPARE(ok["failedPhase"].toString(), QString());
    QCOMPARE(ok["frontEnd"].toString(), QString("batch"));
    QCOMPARE(ok["address"].toString(), QString("127.0.0.2"));
    QCOMPARE(ok["port"].toInt(), 10777);
    QCOMPARE(ok["mac"].toString(), QString("02-5A-50-34-00-02"));
    QVERIFY(!ok["model"].toString().isEmpty());
    QCOMPARE(ok["versionBefore"].toString(), QString("VER1.00"));
    QCOMPARE(ok["versionAfter"].toString(), QString("VER2.00"));
    QCOMPARE(ok["image"].toObject()["name"].toString(), QString("built-in"));
    QCOMPARE(ok["image"].toObject()["sha256"].toString(), imageSha256());
    QCOMPARE(ok["image"].toObject()["crc"].toString().size(), 4);
    QVERIFY(ok["seconds"].toDouble() > 0);
    QVERIFY(!ok["host"].toString().isEmpty());
    QVERIFY(!ok["user"].toString().isEmpty());
    QVERIFY(!ok["programVersion"].toString().isEmpty());
    const QDateTime started = QDateTime::fromString(ok["started"].toString(), Qt::ISODateWithMs);
    QVERIFY(started.isValid());
    // Ten minutes either way leave room for both updates on a slow machine. A UTC time written
    // without its zone would be read as local time and miss this window wherever the offset is an
    // hour or more.
    QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTimeUtc())) < 600);

    // The address written zero-padded is recorded in its normal form; the
    // version after a failed update is not the module's.
    QCOMPARE(ng["verdict"].toString(), QString("NG"));
    QCOMPARE(ng["failedPhase"].toString(), QString("restart"));
    QCOMPARE(ng["address"].toString(), QString("127.0.0.2"));
    QCOMPARE(ng["versionAfter"].toString(), QString());
    QCOMPARE(ng["image"].toObject()["sha256"].toString(), imageSha256());
    // Ids must grow in the order of storing, so the later attempt has the larger one.
    QVERIFY(ng["id"].toInteger() > ok["id"].toInteger());
}

void RecordingTest::printedFormats()
{
    const ProcessRun table = history(db_, {});
    QCOMPARE(table.exitCode, 0);
    QCOMPARE(table.err, QString());
    const QStringList rows = dataLines(table.out);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[0].contains(" NG ") && rows[0].contains("restart"), qPrintable(rows[0]));
    QVERIFY2(rows[1].contains("VER1.00 -> VER2.00") && rows[1].contains(" OK "), qPrintable(rows[1]));
    QVERIFY(rows[1].contains("02-5A-50-34-00-02"));
    QVERIFY(rows[1].contains("127.0.0.2:10777"));
    // Local time with its offset.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d ").match(rows[1]).hasMatch());

    const ProcessRun csv = history(db_, {"--csv"});
    QCOMPARE(csv.exitCode, 0);
    QVERIFY(csv.out.endsWith("\r\n"));
    const QStringList lines = csv.out.split("\r\n", Qt::SkipEmptyParts);
    // UTF-8 with a byte-order mark, the header the JSON's field names, as
    // the fleet report's CSV.
    QVERIFY(historyBytes(db_, {"--csv"}).startsWith("\xEF\xBB\xBFid,started,localTime,host,user,frontEnd,"));
    QCOMPARE(lines.size(), 3);
    const QStringList header = lines[0].split(',');
    const QStringList ok = lines[2].split(',');
    QCOMPARE(ok.size(), header.size());
    QCOMPARE(ok[header.indexOf("verdict")], QString("OK"));
    QCOMPARE(ok[header.indexOf("mac")], QString("02-5A-50-34-00-02"));
    QCOMPARE(ok[header.indexOf("versionAfter")], QString("VER2.00"));
    QCOMPARE(ok[header.indexOf("imageSha256")], imageSha256());
    QCOMPARE(lines[1].split(',')[header.indexOf("verdict")], QString("NG"));
}

void RecordingTest::filters_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("verdicts"); // newest first
    // Lower case here and upper case in the next row: the filter must ignore case.
    QTest::newRow("verdict OK") << QStringList{"--verdict", "ok"} << QStringList{"OK"};
    QTest::newRow("verdict NG") << QStringList{"--verdict", "NG"} << QStringList{"NG"};
    QTest::newRow("verdict none") << QStringList{"--verdict", "not found"} << QStringList{};
    QTest::newRow("MAC in another spelling") << QStringList{"--mac", "02:5a:50:34:00:02"} << QStringList{"NG", "OK"};
    QTest::newRow("another MAC") << QStringList{"--mac", "02-5A-50-34-00-99"} << QStringList{};
    QTest::newRow("address zero-padded") << QStringList{"--address", "127.0.0.002"} << QStringList{"NG", "OK"};
    QTest::newRow("another address") << QStringList{"--address", "127.0.0.3"} << QStringList{};
    // Both attempts carry the same MAC, so only the newer one, the NG, is left.
    QTest::newRow("latest per MAC") << QStringList{"--latest"} << QStringList{"NG"};
    QTest::newRow("since long ago") << QStringList{"--since", "2000-01-01"} << QStringList{"NG", "OK"};
    QTest::newRow("since tomorrow")
        << QStringList{"--since", QDate::currentDate().addDays(1).toString(Qt::ISODate)} << QStringList{};
    // The text ends in "Z", which the program must heed. At 12:00 UTC the row asks for 13:00Z; on
    // a machine at +09:00, reading that as 13:00 local time would let in records made at 21:00
    // local, and the row would fail.
    QTest::newRow("since a time in UTC")
        << QStringList{"--since", QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)}
        << QStringList{};
}

void RecordingTest::filters()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, verdicts);
    const ProcessRun r = history(db_, QStringList{"--json"} + args);
    QCOMPARE(r.exitCode, 0);
    QStringList got;
    // array() returns by value and the loop keeps that value alive, so the temporary document may
    // go.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out.toUtf8()).array())
        got << v.toObject()["verdict"].toString();
    // Comparing whole lists checks the newest-first order along with the selection.
    QCOMPARE(got, verdicts);
    // Nothing found is no error, but said.
    QCOMPARE(r.err.contains("no records"), verdicts.isEmpty());
}

// Without --history-required a lost record leaves exit status 0; with it a successful update ends
// with 3, while a failed update still ends with 1. The "{dir}" in a location stands for a
// directory that does not exist until the test function makes it.
void RecordingTest::unwritableHistory_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("exitCode");
    // Root may write anywhere: these fail for every user.
    QTest::newRow("not a database") << "{dir}/garbage.sqlite" << false << QByteArray() << 0;
    QTest::newRow("not a database, required") << "{dir}/garbage.sqlite" << true << QByteArray() << 3;
    // A regular file stands where a directory would be needed, so no path below it can be created.
    QTest::newRow("below a regular file, required") << "{dir}/garbage.sqlite/h.sqlite" << true << QByteArray() << 3;
    QTest::newRow("a directory") << "{dir}" << false << QByteArray() << 0;
    // A failure keeps its own status: the history changes no verdict.
    QTest::newRow("failed update, required") << "{dir}/garbage.sqlite" << true
                                             << QByteArray("BootRestart 1 Silent\n") << 1;
}

void RecordingTest::unwritableHistory()
{
    QFETCH(QString, location);
    QFETCH(bool, required);
    QFETCH(QByteArray, faults);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    {
        // The block closes the file, and so flushes it, before the program is started on it.
        QFile garbage(dir.filePath("garbage.sqlite"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The content must not be empty: SQLite takes an empty file for a new database, but
        // rejects one that lacks its header.
        garbage.write(QByteArray(4096, 'x'));
    }
    // QFETCH made a local copy, so the replacement does not alter the table row.
    location.replace("{dir}", dir.path());
    SimProcess sim;
    QStringList simArgs;
    if (!faults.isEmpty())
        simArgs << "--faults" << writeFaults(dir.filePath("faults.txt"), faults);
    QVERIFY(sim.start(simArgs, dir.filePath("flash.bin")));
    QStringList args{"--address", "127.0.0.2", "--history-db", location};
    if (required)
        args << "--history-required";
    const BatchResult r = runBatch(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(r.out.contains(faults.isEmpty() ? kOk : kNg)); // the update went on
    const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
    // Exactly one line, also after a failed update: the lost record is all that stderr reports.
    QCOMPARE(err.size(), 1);
    QVERIFY2(err[0].startsWith(kNotStored) && err[0].size() > kNotStored.size(), qPrintable(r.err));
    // The garbage was not replaced by a fresh database.
    QFile garbage(dir.filePath("garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::ReadOnly));
    QCOMPARE(garbage.readAll(), QByteArray(4096, 'x'));
}

void RecordingTest::historyThatCannotBeOpened()
{
    QTemporaryDir dir;
    QFile garbage(dir.filePath("garbage.sqlite"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    // Closed by hand, since the object stays in scope for its name while the program reads the
    // file.
    garbage.close();
    const ProcessRun r = history(garbage.fileName(), {});
    // A file that exists but is no database is an error, whereas historyNotYetThere() expects
    // status 0 for a missing one.
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith("zp4update: history: ") && r.err.contains(garbage.fileName()), qPrintable(r.err));
    QCOMPARE(r.err.count('\n'), 1);
}

void RecordingTest::historyNotYetThere_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QString>("out");
    QTest::newRow("table") << QStringList{} << QString();
    QTest::newRow("json") << QStringList{"--json"} << QString("[\n]\n");
    // The empty text is not compared for this row; the test checks the CSV header line instead.
    QTest::newRow("csv") << QStringList{"--csv"} << QString();
}

void RecordingTest::historyNotYetThere()
{
    QFETCH(QStringList, format);
    QFETCH(QString, out);
    QTemporaryDir dir;
    // The parent directory "sub" is missing as well, so reading must cope without either.
    const QString db = dir.filePath("sub/none.sqlite");
    const ProcessRun r = history(db, format);
    QCOMPARE(r.exitCode, 0);
    // One line end means the header alone. Both macros expand to a single do-while statement, so
    // the if and else need no braces.
    if (format == QStringList{"--csv"})
        QVERIFY(r.out.startsWith("id,started,") && r.out.count("\r\n") == 1);
    else
        QCOMPARE(r.out, out);
    QCOMPARE(r.err, "zp4update: history: no records in " + db + "\n");
    QVERIFY(!QFileInfo::exists(db)); // a look leaves nothing behind
}

// A line's shared history: two stations' attempts in one PostgreSQL
// database, read back by a third look.
void RecordingTest::sharedPostgresHistory()
{
    if (PgCluster::skipped())
        QSKIP("ZP4_NO_POSTGRES=1");
    PgCluster pg;
    QString error;
    QVERIFY2(pg.start(&error), qPrintable(error));
    const QString url = pg.createDatabase("line", &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.start({}, dir.filePath("flash.bin")));
    // One simulator serves both rounds, so the module keeps the version the first update gave it:
    // VER2.00 is what the second finds.
    for (int i = 0; i < 2; ++i) {
        // --history-required turns a record that could not be stored into a failing exit status
        // here, rather than a wrong count later.
        const BatchResult r = runBatch({"--address", "127.0.0.2", "--history-db", url, "--history-required"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
    }
    const ProcessRun all = history(url, {"--json"});
    QCOMPARE(all.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(all.out.toUtf8()).array();
    QCOMPARE(records.size(), 2);
    for (const QJsonValue &v : records) {
        QCOMPARE(v.toObject()["verdict"].toString(), QString("OK"));
        QCOMPARE(v.toObject()["mac"].toString(), QString("02-5A-50-34-00-02"));
    }
    // The second update found the first one's version.
    QCOMPARE(records[0].toObject()["versionBefore"].toString(), QString("VER2.00"));
    const ProcessRun latest = history(url, {"--latest", "--csv"});
    QCOMPARE(latest.exitCode, 0);
    // The header and one record: both attempts are of the same MAC.
    QCOMPARE(latest.out.count("\r\n"), 2);
}

// Ctrl+C during the search ends the run at once with nothing written; the
// attempt is recorded as interrupted all the same.
void RecordingTest::interruptedSearchRecorded()
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.sqlite");
    // Nobody at this address: the search at production timing takes long.
    // Its X-Port exchange has timed out once it says so (its one line); the
    // connection's ten seconds follow, in which the interrupt lands.
    BatchProcess p({"--address", "127.0.0.3", "--history-db", db}, QProcessEnvironment::systemEnvironment(),
                   Timing::Production);
    QVERIFY(p.waitForLine(QStringLiteral("レスポンス待ち　タイムオーバー"), 30000));
    ZP4_SEND_TO_CHILD(p.process(), ChildSignals::Request::Interrupt);
    const BatchResult r = p.finish(30000);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err, QString::fromUtf8("\n中断しました。\n"));
    const ProcessRun h = history(db, {"--json"});
    const QJsonArray records = QJsonDocument::fromJson(h.out.toUtf8()).array();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].toObject()["verdict"].toString(), QString("interrupted"));
    QCOMPARE(records[0].toObject()["failedPhase"].toString(), QString("search"));
    QCOMPARE(records[0].toObject()["address"].toString(), QString("127.0.0.3"));
    QVERIFY(!records[0].toObject()["image"].toObject().contains("sha256")); // nothing was sent
}

// A fleet run whose history refuses one module's record: the summary, the
// report and stderr name that module, the others are recorded, and with
// --history-required the run that updated every module exits with 3.
void RecordingTest::fleetSaysWhichModulesWentUnrecorded()
{
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(startModules(sim, 3, dir.filePath("flash.bin")));
    const QString db = dir.filePath("history.sqlite");
    const QStringList modules{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    const auto fleet = [&](const QString &report) {
        QStringList args{"--history-db", db, "--history-required", "--report", report};
        for (const QString &m : modules)
            args << "--address" << m;
        return runBatch(args);
    };
    const auto summaryRow = [](const BatchResult &r, const QString &address) {
        return r.out.filter(QRegularExpression("^" + QRegularExpression::escape(address) + ":10777 ")).value(0);
    };
    const auto reportModules = [](const QString &path) {
        QMap<QString, QJsonObject> byAddress;
        for (const QJsonValue &v : QJsonDocument::fromJson(fileBytes(path)).object()["modules"].toArray())
            byAddress.insert(v.toObject()["address"].toString(), v.toObject());
        return byAddress;
    };

    // Every record stored.
    const BatchResult first = fleet(dir.filePath("first.json"));
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.err.count(kNotStored), 0);
    for (const QString &m : modules) {
        QVERIFY2(summaryRow(first, m).contains(QRegularExpression(" OK +- +\\d+\\.\\d +yes$")), qPrintable(first.out.join('\n')));
        QCOMPARE(reportModules(dir.filePath("first.json")).value(m)["recorded"], QJsonValue(true));
    }

    // The line's database refuses the second module's record.
    QVERIFY(execOn(db, "CREATE TRIGGER refuse BEFORE INSERT ON updates WHEN NEW.address = '127.0.0.3' "
                       "BEGIN SELECT RAISE(ABORT, 'station 3 is closed'); END"));
    const BatchResult second = fleet(dir.filePath("second.json"));
    QCOMPARE(second.exitCode, 3); // every module updated, one not recorded
    const QString out = second.out.join('\n');
    QVERIFY2(summaryRow(second, "127.0.0.2").contains(QRegularExpression(" OK +- +\\d+\\.\\d +yes$")), qPrintable(out));
    QVERIFY2(summaryRow(second, "127.0.0.3").contains(QRegularExpression(" OK +- +\\d+\\.\\d +no$")), qPrintable(out));
    QVERIFY2(summaryRow(second, "127.0.0.4").contains(QRegularExpression(" OK +- +\\d+\\.\\d +yes$")), qPrintable(out));
    QVERIFY2(second.out.filter(QRegularExpression("^address ")).value(0).endsWith(" recorded"), qPrintable(out));
    const QMap<QString, QJsonObject> report = reportModules(dir.filePath("second.json"));
    QCOMPARE(report.value("127.0.0.2")["recorded"], QJsonValue(true));
    QVERIFY(!report.value("127.0.0.2").contains("recordError"));
    QCOMPARE(report.value("127.0.0.3")["verdict"].toString(), QString("OK"));
    QCOMPARE(report.value("127.0.0.3")["recorded"], QJsonValue(false));
    QVERIFY2(report.value("127.0.0.3")["recordError"].toString().contains("station 3 is closed"),
             qPrintable(report.value("127.0.0.3")["recordError"].toString()));
    QCOMPARE(report.value("127.0.0.4")["recorded"], QJsonValue(true));
    const QStringList refused = second.err.split('\n').filter(kNotStored);
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused[0].contains("station 3 is closed"), qPrintable(second.err));

    // The history holds exactly what the report says was recorded.
    const ProcessRun h = history(db, {"--json"});
    QCOMPARE(h.exitCode, 0);
    QMap<QString, int> recorded;
    for (const QJsonValue &v : QJsonDocument::fromJson(h.out.toUtf8()).array())
        ++recorded[v.toObject()["address"].toString()];
    QCOMPARE(recorded.value("127.0.0.2"), 2);
    QCOMPARE(recorded.value("127.0.0.3"), 1);
    QCOMPARE(recorded.value("127.0.0.4"), 2);
}

// --history on a copy of the history: its bytes, its journal mode and the
// folder stay as they were (no -wal or -shm left), also where the user may
// only read the file; an update, which needs to write, refuses such a
// file at once with the reason and changes nothing of its verdict.
void RecordingTest::queryChangesNothing_data()
{
    QTest::addColumn<QString>("journal"); // "wal" or "delete"
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("rollback journal") << "delete" << false;
    QTest::newRow("WAL") << "wal" << false;
    QTest::newRow("read-only, rollback journal") << "delete" << true;
    QTest::newRow("read-only, WAL") << "wal" << true;
}

void RecordingTest::queryChangesNothing()
{
    QFETCH(QString, journal);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.sqlite");
    QVERIFY(QFile::copy(db_, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(execOn(copy, "PRAGMA journal_mode=" + journal));
    QString why;
    if (readOnly && !makeFileReadOnly(copy, &why))
        QSKIP(qPrintable(why));
    const auto names = [&dir] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const QByteArray before = fileBytes(copy);
    QCOMPARE(names(), QStringList{"copy.sqlite"});

    for (const QStringList &format : {QStringList{"--json"}, QStringList{}, QStringList{"--latest", "--csv"}}) {
        const ProcessRun r = history(copy, format);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QVERIFY2(r.out.contains("02-5A-50-34-00-02"), qPrintable(r.out));
    }
    QCOMPARE(QJsonDocument::fromJson(history(copy, {"--json"}).out.toUtf8()).array().size(), 2);
    QCOMPARE(fileBytes(copy), before);
    QCOMPARE(names(), QStringList{"copy.sqlite"});
    QCOMPARE(int(before.at(18)), journal == "wal" ? 2 : 1); // the file's journal mode

    if (readOnly) {
        SimProcess sim;
        QVERIFY(sim.start({}, dir.filePath("flash.bin")));
        const BatchResult r = runBatch({"--address", "127.0.0.2", "--history-db", copy, "--history-required"});
        undoFileReadOnly(copy);
        QCOMPARE(r.exitCode, 3);
        QVERIFY(r.out.contains(kOk));
        QVERIFY2(r.err.startsWith(kNotStored) && r.err.contains("cannot be written") && r.err.count('\n') == 1,
                 qPrintable(r.err));
        QCOMPARE(fileBytes(copy), before);
    }
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    RecordingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recording.moc"
