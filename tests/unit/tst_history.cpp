// The update history (src/history): every behaviour against a SQLite file
// and against a real PostgreSQL server (pgcluster.h) — round trip, filters,
// migration from the first schema (a reader reads it as it is), readers
// that change nothing (read-only files and folders, either journal mode),
// refusals (a writer refuses a file it may not write), lock time-out, two
// writing processes (also two creating a new file at once), a writer
// killed mid-write, and the recorder thread.
//
// Child mode: with ZP4_HISTORY_CHILD=<location> this program appends
// records tagged ZP4_HISTORY_TAG (ZP4_HISTORY_COUNT of them, 0: until
// killed) and prints each id once it is committed. With ZP4_HISTORY_GATE=1
// it first prints "ready" and waits for one byte on stdin before it opens
// the history, so that the test can let several writers go at once.

#include "pgcluster.h"
#include "testfiles.h"
#include "history/updatehistory.h"
#include "history/historytesting.h"
#include "core/threadhandover.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include "testmain.h"

namespace {

const QDateTime kBase = QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0, 125), Qt::UTC);

// The record a writer with `tag` writes as its `n`th: every field derived,
// so a reader can tell a whole row from a damaged one.
HistoryRecord templateRecord(const QString &tag, int n)
{
    HistoryRecord r;
    r.started = kBase.addMSecs(qint64(n) * 1000 + (tag == QLatin1String("B") ? 500 : 0));
    r.utcOffsetSeconds = 9 * 3600;
    r.host = tag;
    r.user = QStringLiteral("line");
    r.frontEnd = QStringLiteral("fleet");
    r.address = QStringLiteral("127.0.0.%1").arg(n % 200 + 1);
    r.port = n;
    r.mac = QStringLiteral("02-5A-50-34-%1-%2").arg(n / 256, 2, 16, QLatin1Char('0')).arg(n % 256, 2, 16, QLatin1Char('0')).toUpper();
    r.model = QStringLiteral("ZP4-RW");
    r.versionBefore = QStringLiteral("1.0.%1").arg(n);
    r.versionAfter = QStringLiteral("1.1.%1").arg(n);
    r.imageName = QStringLiteral("fw-%1.hex").arg(tag);
    r.imageCrc = quint16(n * 7);
    r.imageSha256 = QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256);
    r.verdict = QStringLiteral("OK");
    r.seconds = n + 0.25;
    r.programVersion = QStringLiteral("1.0.8.4");
    return r;
}

QString describe(const HistoryRecord &r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15|%16|%17|%18|%19")
        .arg(r.id)
        .arg(r.started.toUTC().toString(Qt::ISODateWithMs))
        .arg(r.utcOffsetSeconds)
        .arg(r.host, r.user, r.frontEnd, r.address)
        .arg(r.port)
        .arg(r.mac, r.model, r.versionBefore, r.versionAfter, r.imageName)
        .arg(r.imageCrc)
        .arg(QString::fromLatin1(r.imageSha256.toHex()), r.verdict, r.failedPhase)
        .arg(r.seconds, 0, 'g', 17)
        .arg(r.programVersion);
}

int childMain()
{
    const QString location = qEnvironmentVariable("ZP4_HISTORY_CHILD");
    const QString tag = qEnvironmentVariable("ZP4_HISTORY_TAG");
    const int count = qEnvironmentVariableIntValue("ZP4_HISTORY_COUNT");
    if (qEnvironmentVariableIntValue("ZP4_HISTORY_GATE") == 1) {
        // Held here until the test lets every writer go at once.
        std::printf("ready\n");
        std::fflush(stdout);
        char go = 0;
        if (std::fread(&go, 1, 1, stdin) != 1) {
            std::fprintf(stderr, "gate: no start signal\n");
            return 4;
        }
    }
    QString error;
    auto store = HistoryStore::open(location, &error);
    if (!store) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 2;
    }
    for (int n = 0; count == 0 || n < count; ++n) {
        HistoryRecord r = templateRecord(tag, n);
        if (!store->append(r, &error)) {
            std::fprintf(stderr, "append %d: %s\n", n, qPrintable(error));
            return 3;
        }
        std::printf("%lld\n", static_cast<long long>(r.id));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private:
    PgCluster pg_;
    bool pgUp_ = false;
    QTemporaryDir temp_;
    int serial_ = 0;

    void addBackendRows()
    {
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        if (!PgCluster::skipped())
            QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // A new, empty history of the given kind.
    QString freshLocation(const QString &backend)
    {
        const QString name = QStringLiteral("h%1").arg(++serial_);
        if (backend == QLatin1String("sqlite"))
            return temp_.filePath(name + QStringLiteral("/history.sqlite"));
        QString error;
        const QString url = pg_.createDatabase(name, &error);
        if (url.isEmpty())
            qWarning("CREATE DATABASE: %s", qPrintable(error));
        return url;
    }

    // The test's own connection to a location, for writing what the program
    // would not (an old schema, a newer version).
    QSqlDatabase rawConnection(const QString &backend, const QString &location, const QString &connection)
    {
        if (backend == QLatin1String("sqlite")) {
            QDir().mkpath(QFileInfo(location).absolutePath());
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(location);
            db.open();
            return db;
        }
        return pg_.connect(connection, location.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0));
    }

    static QList<HistoryRecord> all(HistoryStore &store, const HistoryFilter &filter = {})
    {
        QList<HistoryRecord> rows;
        QString error;
        if (!store.query(filter, &rows, &error))
            qWarning("query: %s", qPrintable(error));
        return rows;
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A writer child (childMain) held at its gate.
    static void startWriter(QProcess &p, const QString &location, const QString &tag, int count)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZP4_HISTORY_CHILD"), location);
        env.insert(QStringLiteral("ZP4_HISTORY_TAG"), tag);
        env.insert(QStringLiteral("ZP4_HISTORY_COUNT"), QString::number(count));
        env.insert(QStringLiteral("ZP4_HISTORY_GATE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), zp4test::selfArguments());
    }

    // Waits until every writer is at its gate; false with the reason when
    // one never got there.
    static bool atGate(const QList<QProcess *> &writers, QString *why)
    {
        for (QProcess *p : writers) {
            // However long a loaded machine takes to start it: the test's
            // own time-out bounds the wait.
            while (!p->canReadLine()) {
                if (p->state() == QProcess::NotRunning) {
                    *why = QStringLiteral("a writer ended before its gate (exit %1, %2): %3")
                               .arg(p->exitCode())
                               .arg(p->exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                           : QStringLiteral("exited"),
                                    QString::fromLocal8Bit(p->readAllStandardError()));
                    return false;
                }
                p->waitForReadyRead(1000);
            }
            const QByteArray line = p->readLine().trimmed(); // Windows' stdout ends lines with CR LF
            if (line != "ready") {
                *why = QStringLiteral("a writer said \"%1\" at its gate").arg(QString::fromLatin1(line.trimmed()));
                return false;
            }
        }
        return true;
    }
    // Lets writers held at their gates go together: they open the history
    // at the same moment instead of as their start-up happens to fall.
    static void release(const QList<QProcess *> &writers)
    {
        for (QProcess *p : writers)
            p->write("g", 1);
        for (QProcess *p : writers)
            p->waitForBytesWritten(60000);
    }

    // Empty when `location` holds exactly the records of `tags`' writers
    // (`count` each, every field as written), else what is wrong.
    static QString checkRecords(const QString &location, const QStringList &tags, int count)
    {
        QString error;
        auto store = HistoryStore::open(location, &error);
        if (!store)
            return error;
        QList<HistoryRecord> rows;
        if (!store->query({}, &rows, &error))
            return error;
        QSet<QString> seen;
        QSet<qint64> ids;
        for (const HistoryRecord &r : rows) {
            HistoryRecord expected = templateRecord(r.host, r.port);
            expected.id = r.id;
            if (describe(r) != describe(expected))
                return QStringLiteral("damaged row %1").arg(describe(r));
            seen.insert(r.host + QLatin1Char('/') + QString::number(r.port));
            ids.insert(r.id);
        }
        for (const QString &tag : tags)
            for (int n = 0; n < count; ++n)
                if (!seen.contains(tag + QLatin1Char('/') + QString::number(n)))
                    return QStringLiteral("record %1/%2 is missing").arg(tag).arg(n);
        if (rows.size() != tags.size() * count || ids.size() != rows.size())
            return QStringLiteral("%1 rows (%2 ids) where %3 were written").arg(rows.size()).arg(ids.size()).arg(tags.size() * count);
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        if (PgCluster::skipped())
            return;
        QString error;
        pgUp_ = pg_.start(&error);
        QVERIFY2(pgUp_, qPrintable(error));
    }
    void cleanupTestCase() { pg_.stop(); }
    void cleanup()
    {
        HistoryTesting::setSqliteBusyTimeout(0);
        HistoryTesting::setPostgresConnectTimeout(0);
    }

    void roundTripsEveryField_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void roundTripsEveryField()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        QString error;
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->schemaVersion(), 2);

        HistoryRecord full;
        full.started = QDateTime(QDate(2026, 12, 16), QTime(3, 4, 5, 678), Qt::UTC);
        full.utcOffsetSeconds = -(3 * 3600 + 30 * 60);
        full.host = QStringLiteral("station-ライン1");
        full.user = QStringLiteral("o'brien \"op\"");
        full.frontEnd = QStringLiteral("window");
        full.address = QStringLiteral("192.168.10.200");
        full.port = 10777;
        full.mac = QStringLiteral("02-5A-50-34-00-02");
        full.model = QStringLiteral("RW\x1b[31mred\\x07 モデル");
        full.versionBefore = QStringLiteral("Ver1.00\t'); DROP TABLE updates; --");
        full.versionAfter = QStringLiteral("Ver1.01");
        full.imageName = QStringLiteral("ファーム 新.hex");
        full.imageCrc = 0xFFFF;
        full.imageSha256 = QCryptographicHash::hash("image", QCryptographicHash::Sha256);
        full.verdict = QStringLiteral("OK");
        full.seconds = 83.125;
        full.programVersion = QStringLiteral("1.0.8.4");

        HistoryRecord sparse; // what a search that found nothing leaves
        sparse.started = full.started.addSecs(60);
        sparse.address = QStringLiteral("10.10.1.200");
        sparse.verdict = QStringLiteral("not found");
        sparse.failedPhase = QStringLiteral("search");

        HistoryRecord a = full, b = sparse;
        QVERIFY2(store->append(a, &error), qPrintable(error));
        QVERIFY2(store->append(b, &error), qPrintable(error));
        QVERIFY(a.id > 0);
        QVERIFY(b.id > a.id);

        // Read through a reader's connection: what is there, not what was kept.
        auto reader = HistoryStore::openForReading(location, &error);
        QVERIFY2(reader, qPrintable(error));
        const QList<HistoryRecord> rows = all(*reader);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(describe(rows.at(0)), describe(b));
        QCOMPARE(describe(rows.at(1)), describe(a));
        QCOMPARE(rows.at(1).imageSha256.size(), 32);
        QVERIFY(rows.at(0).imageSha256.isEmpty());

        // PostgreSQL text cannot hold U+0000; both keep the same stand-in.
        HistoryRecord nul = sparse;
        nul.model = QStringLiteral("AB") + QChar(0) + QStringLiteral("C");
        QVERIFY2(store->append(nul, &error), qPrintable(error));
        QCOMPARE(all(*store).at(0).model, QStringLiteral("AB\uFFFDC"));

        // A record that is not whole is refused and leaves no row.
        HistoryRecord noTime = full;
        noTime.started = QDateTime();
        QVERIFY(!store->append(noTime, &error));
        QVERIFY(error.contains(QLatin1String("start time")));
        HistoryRecord shortHash = full;
        shortHash.imageSha256 = QByteArray(31, 'x');
        QVERIFY(!store->append(shortHash, &error));
        QCOMPARE(all(*store).size(), 3);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("since");   // ISO, empty: none
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("latestPerMac");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected"); // hosts, newest first

        const QStringList backends = PgCluster::skipped() ? QStringList{"sqlite"} : QStringList{"sqlite", "postgres"};
        for (const QString &b : backends) {
            auto row = [&](const char *name) { return &QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))); };
            *row("all, newest first") << b << "" << "" << "" << "" << false << 0 << "r7 r6 r5 r4 r3 r2 r1";
            *row("since, inclusive") << b << "2026-12-01T10:00:00.000Z" << "" << "" << "" << false << 0 << "r7 r6 r5 r4 r3";
            *row("since, by the millisecond") << b << "2026-12-01T10:00:00.001Z" << "" << "" << "" << false << 0 << "r7 r6 r5 r4";
            *row("mac in another spelling") << b << "" << "02:5a:50:34:00:01" << "" << "" << false << 0 << "r6 r3 r1";
            *row("mac without separators") << b << "" << "025A50340002" << "" << "" << false << 0 << "r7 r4 r2";
            *row("mac unknown") << b << "" << "02-5A-50-34-00-09" << "" << "" << false << 0 << "";
            *row("address") << b << "" << "" << "127.0.0.2" << "" << false << 0 << "r4 r2";
            *row("verdict") << b << "" << "" << "" << "NG" << false << 0 << "r6 r4";
            *row("latest per mac") << b << "" << "" << "" << "" << true << 0 << "r7 r6";
            *row("latest OK per mac") << b << "" << "" << "" << "OK" << true << 0 << "r7 r3";
            *row("latest per mac since") << b << "2026-12-01T12:30:00.000Z" << "" << "" << "" << true << 0 << "r7 r6";
            *row("limit") << b << "" << "" << "" << "" << false << 2 << "r7 r6";
            *row("mac and limit") << b << "" << "02-5A-50-34-00-01" << "" << "" << false << 1 << "r6";
            *row("filters together") << b << "2026-12-01T09:00:00.000Z" << "02-5a-50-34-00-02" << "127.0.0.2" << "OK" << false << 0 << "r2";
        }
    }
    void filters()
    {
        QFETCH(QString, backend);
        QFETCH(QString, since);
        QFETCH(QString, mac);
        QFETCH(QString, address);
        QFETCH(QString, verdict);
        QFETCH(bool, latestPerMac);
        QFETCH(int, limit);
        QFETCH(QString, expected);

        QString error;
        auto store = HistoryStore::open(freshLocation(backend), &error);
        QVERIFY2(store, qPrintable(error));
        // r1..r7 an hour apart from 08:00; r5 has no MAC. Written out of
        // order, so that newest-first cannot come from the ids.
        struct Row { const char *host; int hour; const char *mac; const char *address; const char *verdict; };
        const Row rows[] = {
            {"r3", 10, "02-5A-50-34-00-01", "127.0.0.1", "OK"}, {"r1", 8, "02:5a:50:34:00:01", "127.0.0.1", "OK"},
            {"r2", 9, "02-5A-50-34-00-02", "127.0.0.2", "OK"},  {"r5", 12, "", "127.0.0.3", "not found"},
            {"r4", 11, "02-5A-50-34-00-02", "127.0.0.2", "NG"}, {"r7", 14, "02-5A-50-34-00-02", "127.0.0.4", "OK"},
            {"r6", 13, "025A50340001", "127.0.0.1", "NG"},
        };
        for (const Row &row : rows) {
            HistoryRecord r;
            r.started = QDateTime(QDate(2026, 12, 1), QTime(row.hour, 0), Qt::UTC);
            r.host = QLatin1String(row.host);
            r.mac = QLatin1String(row.mac);
            r.address = QLatin1String(row.address);
            r.verdict = QLatin1String(row.verdict);
            QVERIFY2(store->append(r, &error), qPrintable(error));
        }
        HistoryFilter f;
        if (!since.isEmpty())
            f.since = QDateTime::fromString(since, Qt::ISODateWithMs);
        f.mac = mac;
        f.address = address;
        f.verdict = verdict;
        f.latestPerMac = latestPerMac;
        f.limit = limit;
        QList<HistoryRecord> found;
        QVERIFY2(store->query(f, &found, &error), qPrintable(error));
        QStringList hosts;
        for (const HistoryRecord &r : found)
            hosts << r.host;
        QCOMPARE(hosts.join(QLatin1Char(' ')), expected);
    }

    void migratesTheFirstSchema_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void migratesTheFirstSchema()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        const bool sqlite = backend == QLatin1String("sqlite");
        {
            // Version 1 as the first program wrote it.
            QSqlDatabase db = rawConnection(backend, location, QStringLiteral("v1"));
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE updates (id %1, started BIGINT NOT NULL, host TEXT NOT NULL, user_name TEXT NOT NULL, "
                "address TEXT NOT NULL, port INTEGER NOT NULL, mac TEXT NOT NULL, model TEXT NOT NULL, "
                "version_before TEXT NOT NULL, version_after TEXT NOT NULL, image_name TEXT NOT NULL, "
                "image_crc INTEGER NOT NULL, verdict TEXT NOT NULL, failed_phase TEXT NOT NULL, "
                "seconds DOUBLE PRECISION NOT NULL)")
                               .arg(sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY")));
            QVERIFY(q.exec(QStringLiteral("CREATE INDEX updates_started ON updates (started)")));
            for (int n = 0; n < 3; ++n) {
                QVERIFY(q.prepare(QStringLiteral(
                    "INSERT INTO updates (started, host, user_name, address, port, mac, model, version_before, "
                    "version_after, image_name, image_crc, verdict, failed_phase, seconds) "
                    "VALUES (?, ?, 'u', '127.0.0.1', 10001, ?, 'ZP4', '1.0', '1.1', 'fw.hex', 4660, 'OK', '', 2.5)")));
                q.addBindValue(kBase.addSecs(n).toMSecsSinceEpoch());
                q.addBindValue(QStringLiteral("old%1").arg(n));
                q.addBindValue(n == 2 ? QStringLiteral("02:5a:50:34:00:02") : QStringLiteral("02-5A-50-34-00-01"));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            if (sqlite) {
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
            } else {
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE zp4_schema (version INTEGER NOT NULL)")));
                QVERIFY(q.exec(QStringLiteral("INSERT INTO zp4_schema VALUES (1)")));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));

        QString error;
        {
            // A reader reads the old schema as it is and leaves it so: only
            // a writer migrates.
            const QByteArray before = sqlite ? fileBytes(location) : QByteArray();
            auto reader = HistoryStore::openForReading(location, &error);
            QVERIFY2(reader, qPrintable(error));
            QCOMPARE(reader->schemaVersion(), 1);
            QList<HistoryRecord> rows = all(*reader);
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows.at(2).host, QStringLiteral("old0"));
            QCOMPARE(rows.at(2).started, kBase);
            QCOMPARE(rows.at(2).frontEnd, QString());
            HistoryFilter f;
            f.mac = QStringLiteral("02:5A:50:34:00:01");
            QCOMPARE(all(*reader, f).size(), 2);
            f.latestPerMac = true;
            f.mac.clear();
            rows = all(*reader, f);
            QCOMPARE(rows.size(), 2); // the MAC spelled two ways is one module
            HistoryRecord r = templateRecord(QStringLiteral("new"), 1);
            QVERIFY(!reader->append(r, &error));
            reader.reset();
            if (sqlite) {
                QCOMPARE(fileBytes(location), before);
                QVERIFY(!QFile::exists(location + QStringLiteral("-wal")));
            }
        }
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(store->schemaVersion(), 2);
        QList<HistoryRecord> rows = all(*store);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(2).host, QStringLiteral("old0"));
        QCOMPARE(rows.at(2).started, kBase);
        QCOMPARE(rows.at(2).imageCrc, quint16(4660));
        QCOMPARE(rows.at(2).seconds, 2.5);
        QCOMPARE(rows.at(2).frontEnd, QString());
        QVERIFY(rows.at(2).imageSha256.isEmpty());
        // The migrated rows are found by MAC in any spelling.
        HistoryFilter f;
        f.mac = QStringLiteral("025a50340002");
        rows = all(*store, f);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).host, QStringLiteral("old2"));
        HistoryRecord fresh = templateRecord(QStringLiteral("new"), 1);
        QVERIFY2(store->append(fresh, &error), qPrintable(error));
        QVERIFY(fresh.id > rows.at(0).id);
        store.reset();

        // A second open finds version 2 and changes nothing.
        store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(all(*store).size(), 4);
    }

    void refusesANewerSchemaUntouched_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void refusesANewerSchemaUntouched()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        const bool sqlite = backend == QLatin1String("sqlite");
        QString error;
        {
            auto store = HistoryStore::open(location, &error);
            QVERIFY2(store, qPrintable(error));
            HistoryRecord r = templateRecord(QStringLiteral("A"), 0);
            QVERIFY(store->append(r, &error));
        }
        QByteArray before;
        {
            QSqlDatabase db = rawConnection(backend, location, QStringLiteral("v3"));
            QSqlQuery q(db);
            if (sqlite) {
                // Back to a rollback journal, as a newer program might leave
                // it: a WAL switch would then show as a change of the file.
                QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 3")));
            } else {
                QVERIFY(q.exec(QStringLiteral("UPDATE zp4_schema SET version = 3")));
                QVERIFY(q.exec(QStringLiteral("ALTER TABLE updates ADD COLUMN later TEXT")));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v3"));
        if (sqlite)
            before = fileBytes(location);

        auto store = HistoryStore::open(location, &error);
        QVERIFY(!store);
        QVERIFY2(error.contains(QLatin1String("newer version")) && error.contains(QLatin1String("schema version 3")),
                 qPrintable(error));
        QVERIFY(!HistoryStore::openForReading(location, &error));
        QVERIFY2(error.contains(QLatin1String("newer version")), qPrintable(error));

        if (sqlite) {
            QCOMPARE(fileBytes(location), before);
            QVERIFY(!QFile::exists(location + QStringLiteral("-wal")));
        } else {
            QSqlDatabase db = rawConnection(backend, location, QStringLiteral("check"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT (SELECT max(version) FROM zp4_schema), (SELECT count(*) FROM updates)")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 3);
            QCOMPARE(q.value(1).toInt(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void refusesAPasswordInTheUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("user:password") << "postgresql://op:s3cret@db.example/zp4";
        QTest::newRow("with port") << "postgres://op:s3cret@db.example:5433/zp4";
        QTest::newRow("slash in password") << "postgresql://op:s3/cret@db.example/zp4";
        QTest::newRow("empty user") << "postgresql://:s3cret@db.example/zp4";
        QTest::newRow("query") << "postgresql://op@db.example/zp4?password=s3cret";
    }
    void refusesAPasswordInTheUrl()
    {
        QFETCH(QString, url);
        QString error;
        QElapsedTimer t;
        t.start();
        QVERIFY(!HistoryStore::open(url, &error));
        QVERIFY2(error.contains(QLatin1String("password")) && error.contains(QLatin1String("PGPASSWORD")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("s3")), qPrintable(error));
        QVERIFY2(!historyLocationText(url).contains(QLatin1String("s3")), qPrintable(historyLocationText(url)));
        QVERIFY(t.elapsed() < 1000); // refused before any connection is tried
    }

    void locationTexts_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("text");
        QTest::newRow("file") << "/var/lib/zp4/history.sqlite" << "/var/lib/zp4/history.sqlite";
        QTest::newRow("file with ESC") << "/tmp/a\x1b[2Jb.sqlite" << "/tmp/a\\x1B[2Jb.sqlite";
        QTest::newRow("url") << "postgresql://op@db.example:5433/zp4" << "postgresql://op@db.example:5433/zp4";
        QTest::newRow("ipv6 host") << "postgresql://op@[fd00::5]:5433/zp4" << "postgresql://op@[fd00::5]:5433/zp4";
        QTest::newRow("percent-encoded") << "postgresql://op%20x@db/zp%34?host=%2Frun%2Fpg" << "postgresql://op x@db/zp4?host=/run/pg";
        QTest::newRow("socket dir") << "postgresql://op@/zp4?host=/run/pg" << "postgresql://op@/zp4?host=/run/pg";
        QTest::newRow("password") << "postgresql://op:pw@db.example/zp4?sslmode=require" << "postgresql://op:***@db.example/zp4";
        QTest::newRow("unknown option") << "postgresql://op@db/zp4?password2=x" << "postgresql://...";
    }
    void locationTexts()
    {
        QFETCH(QString, location);
        QFETCH(QString, text);
        QCOMPARE(historyLocationText(location), text);
    }

    void defaultLocationFollowsXdg()
    {
#ifdef Q_OS_WIN
        // Windows has no XDG folders: the user's local application data.
        const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        QVERIFY(!local.isEmpty());
        QCOMPARE(defaultHistoryLocation(), local + QStringLiteral("/zp4update/history.sqlite"));
#else
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", temp_.filePath(QStringLiteral("xdg")).toUtf8());
        const QString location = defaultHistoryLocation();
        if (old.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", old);
        QCOMPARE(location, temp_.filePath(QStringLiteral("xdg/zp4update/history.sqlite")));
#endif
    }

    void unusableLocationsFailWithAReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("corrupt file") << "corrupt";
        QTest::newRow("folder") << "folder";
        QTest::newRow("under a file") << "underfile";
        QTest::newRow("read-only") << "readonly";
        // The file alone, in WAL mode: SQLite would open it read-only without
        // a word and only the first record would fail.
        QTest::newRow("read-only file") << "readonlyfile";
        QTest::newRow("foreign database") << "foreign";
        // Not a regular file: refused before SQLite sees the name, so no
        // link is followed and no journal is left beside a device.
        QTest::newRow("link to a file") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("device") << "device";
        if (!PgCluster::skipped()) {
            QTest::newRow("postgres: no server") << "noserver";
            QTest::newRow("postgres: no database") << "nodatabase";
        }
    }
    void unusableLocationsFailWithAReason()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir(temp_.filePath(QStringLiteral("bad-XXXXXX")));
        QString location = dir.filePath(QStringLiteral("history.sqlite"));
        QByteArray untouched;
        QString expect;
        if (kind == QLatin1String("corrupt")) {
            QFile f(location);
            QVERIFY(f.open(QIODevice::WriteOnly));
            untouched = QByteArray("SQLite format 3").append(QByteArray(4096, '\x5a'));
            f.write(untouched);
            expect = QStringLiteral("not a database");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(location));
            expect = QStringLiteral("folder");
        } else if (kind == QLatin1String("underfile")) {
            QFile f(dir.filePath(QStringLiteral("plain")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            location = dir.filePath(QStringLiteral("plain/history.sqlite"));
            expect = QStringLiteral("cannot be created");
        } else if (kind == QLatin1String("readonly")) {
            { // a good history, then made read-only (makeReadOnly)
                QString error;
                QVERIFY(HistoryStore::open(location, &error));
            }
            QFile::remove(location + QStringLiteral("-wal"));
            QFile::remove(location + QStringLiteral("-shm"));
            QString why;
            QVERIFY2(makeReadOnly(dir.path(), &why), qPrintable(why));
#ifdef Q_OS_WIN
            if (QFile(location).open(QIODevice::ReadWrite)) {
                undoReadOnly(dir.path());
                QSKIP("the read-only attribute does not keep this process from writing the file (so under Wine run as root)");
            }
#endif
            expect = QStringLiteral("history.sqlite");
        } else if (kind == QLatin1String("readonlyfile")) {
            {
                QString error;
                QVERIFY(HistoryStore::open(location, &error));
            }
            QVERIFY(!QFile::exists(location + QStringLiteral("-wal")));
            QString why;
            if (!makeFileReadOnly(location, &why))
                QSKIP(qPrintable(why));
            expect = QStringLiteral("cannot be written");
        } else if (kind == QLatin1String("foreign")) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
                db.setDatabaseName(location);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE parts (id INTEGER)")));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
            untouched = fileBytes(location);
            expect = QStringLiteral("not an update history");
        } else if (kind == QLatin1String("link") || kind == QLatin1String("dangling")) {
            const QString target = dir.filePath(QStringLiteral("target.sqlite"));
            if (kind == QLatin1String("link")) {
                QFile f(target);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("precious\n");
            }
            QString why;
            if (!TestFiles::makeSymlink(target, location, &why))
                QSKIP(qPrintable(why));
            expect = QStringLiteral("symbolic link");
        } else if (kind == QLatin1String("fifo")) {
            QString why;
            location = TestFiles::makeFifo(dir.path(), QStringLiteral("history.sqlite"), &why);
            QVERIFY2(!location.isEmpty(), qPrintable(why));
            expect = QStringLiteral("not a regular file");
        } else if (kind == QLatin1String("device")) {
            location = TestFiles::endlessDevice();
            expect = QStringLiteral("not a regular file");
        } else if (kind == QLatin1String("noserver")) {
            location = QStringLiteral("postgresql://zp4test@:5432/zp4?host=%1").arg(dir.path());
            expect = QStringLiteral("cannot be reached");
        } else {
            location = pg_.url(QStringLiteral("missing_db"));
            expect = QStringLiteral("missing_db");
        }
        const QStringList planted = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const bool deviceJournalBefore = QFileInfo::exists(location + QStringLiteral("-journal"));
        QString error;
        QElapsedTimer t;
        t.start();
        QVERIFY(!HistoryStore::open(location, &error));
        QVERIFY2(error.contains(expect), qPrintable(error));
        QVERIFY2(error.contains(historyLocationText(location)), qPrintable(error));
        QVERIFY(t.elapsed() < 3000);
        if (!untouched.isEmpty())
            QCOMPARE(fileBytes(location), untouched);
        if (kind == QLatin1String("link") || kind == QLatin1String("dangling") || kind == QLatin1String("fifo")) {
            // Nothing made: no target through the link, no journal, no WAL.
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                     planted);
            QVERIFY(QFileInfo(location).isSymLink() || kind == QLatin1String("fifo"));
            if (kind == QLatin1String("link"))
                QCOMPARE(fileBytes(dir.filePath(QStringLiteral("target.sqlite"))), QByteArray("precious\n"));
        }
        if (kind == QLatin1String("device")) // no journal beside it (as root there could be)
            QCOMPARE(QFileInfo::exists(location + QStringLiteral("-journal")), deviceJournalBefore);
        if (kind == QLatin1String("readonly"))
            undoReadOnly(dir.path());
        if (kind == QLatin1String("readonlyfile"))
            undoFileReadOnly(location);
    }

    // A reader (--history, the history panel) changes nothing: the file's
    // bytes, its journal mode and the folder's names stay as they were, no
    // -wal or -shm is left, and what it may only read (a read-only copy, a
    // read-only folder) it reads all the same.
    void readerChangesNothing_data()
    {
        QTest::addColumn<QString>("journal");  // "wal", "delete"; "empty": a file of no bytes
        QTest::addColumn<QString>("readOnly"); // "", "file", "folder"
        QTest::addColumn<bool>("writerOpen");  // a writer has it open meanwhile
        for (const char *journal : {"wal", "delete"})
            for (const char *readOnly : {"", "file", "folder"})
                QTest::newRow(qPrintable(QStringLiteral("%1%2%3").arg(QLatin1String(journal), *readOnly ? ", read-only " : "",
                                                                       QLatin1String(readOnly))))
                    << journal << readOnly << false;
        QTest::newRow("wal, a writer has it open") << "wal" << "" << true;
        QTest::newRow("empty file") << "empty" << "" << false;
        QTest::newRow("empty file, read-only") << "empty" << "file" << false;
    }
    void readerChangesNothing()
    {
        QFETCH(QString, journal);
        QFETCH(QString, readOnly);
        QFETCH(bool, writerOpen);
        QTemporaryDir dir(temp_.filePath(QStringLiteral("reader-XXXXXX")));
        const QString location = dir.filePath(QStringLiteral("history.sqlite"));
        QString error;
        if (journal == QLatin1String("empty")) {
            QFile f(location);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            {
                auto store = HistoryStore::open(location, &error);
                QVERIFY2(store, qPrintable(error));
                for (int n = 0; n < 2; ++n) {
                    HistoryRecord r = templateRecord(QStringLiteral("A"), n);
                    QVERIFY2(store->append(r, &error), qPrintable(error));
                }
            }
            if (journal == QLatin1String("delete")) {
                {
                    QSqlDatabase db = rawConnection(QStringLiteral("sqlite"), location, QStringLiteral("journal"));
                    QSqlQuery q(db);
                    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && q.next());
                    QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
                }
                QSqlDatabase::removeDatabase(QStringLiteral("journal"));
            }
        }
        std::unique_ptr<HistoryStore> writer;
        if (writerOpen) {
            writer = HistoryStore::open(location, &error);
            QVERIFY2(writer, qPrintable(error));
        }
        QString why;
        if (readOnly == QLatin1String("file") && !makeFileReadOnly(location, &why))
            QSKIP(qPrintable(why));
        if (readOnly == QLatin1String("folder") && !makeReadOnly(dir.path(), &why))
            QSKIP(qPrintable(why));
        const auto names = [&dir] {
            return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        const QByteArray before = fileBytes(location);
        const QStringList namesBefore = names();
        const int records = journal == QLatin1String("empty") ? 0 : 2;
        {
            auto reader = HistoryStore::openForReading(location, &error);
            QVERIFY2(reader, qPrintable(error));
            QCOMPARE(all(*reader).size(), records);
            HistoryRecord r = templateRecord(QStringLiteral("B"), 0);
            QVERIFY(!reader->append(r, &error));
            QVERIFY2(error.contains(QLatin1String("for reading")), qPrintable(error));
            if (writer) {
                // The writer goes on while the reader looks, and the reader
                // sees what it commits.
                HistoryRecord more = templateRecord(QStringLiteral("A"), 2);
                QVERIFY2(writer->append(more, &error), qPrintable(error));
                QCOMPARE(all(*reader).size(), 3);
            }
        }
        if (readOnly == QLatin1String("file"))
            undoFileReadOnly(location);
        if (readOnly == QLatin1String("folder"))
            undoReadOnly(dir.path());
        if (writer) {
            // Once the writer closes too, nothing of either is left.
            writer.reset();
            QCOMPARE(names(), QStringList{QStringLiteral("history.sqlite")});
            return;
        }
        QCOMPARE(fileBytes(location), before);
        QCOMPARE(names(), namesBefore);
        QCOMPARE(namesBefore, QStringList{QStringLiteral("history.sqlite")});
        if (records > 0) // bytes 18 and 19: 2 in WAL mode, 1 with a rollback journal
            QCOMPARE(int(before.at(18)), journal == QLatin1String("wal") ? 2 : 1);
    }

    // A reader of a PostgreSQL history reads in a read-only session and
    // makes nothing in a database that has no history yet.
    void postgresReaderMakesNothing()
    {
        if (PgCluster::skipped())
            QSKIP("ZP4_NO_POSTGRES=1");
        const QString location = freshLocation(QStringLiteral("postgres"));
        QString error;
        {
            auto reader = HistoryStore::openForReading(location, &error);
            QVERIFY2(reader, qPrintable(error));
            QCOMPARE(all(*reader).size(), 0);
            HistoryRecord r = templateRecord(QStringLiteral("A"), 0);
            QVERIFY(!reader->append(r, &error));
        }
        {
            QSqlDatabase db = rawConnection(QStringLiteral("postgres"), location, QStringLiteral("pgcheck"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgcheck"));
        {
            auto writer = HistoryStore::open(location, &error);
            QVERIFY2(writer, qPrintable(error));
            HistoryRecord r = templateRecord(QStringLiteral("A"), 0);
            QVERIFY2(writer->append(r, &error), qPrintable(error));
        }
        auto reader = HistoryStore::openForReading(location, &error);
        QVERIFY2(reader, qPrintable(error));
        QCOMPARE(all(*reader).size(), 1);
    }

    void lockedPastTheTimeOut()
    {
        const QString location = freshLocation(QStringLiteral("sqlite"));
        HistoryTesting::setSqliteBusyTimeout(300);
        QString error;
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        {
            QSqlDatabase other = rawConnection(QStringLiteral("sqlite"), location, QStringLiteral("holder"));
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM updates")));

            HistoryRecord r = templateRecord(QStringLiteral("A"), 1);
            QElapsedTimer t;
            t.start();
            QVERIFY(!store->append(r, &error));
            const qint64 waited = t.elapsed();
            QVERIFY2(error.contains(QLatin1String("locked")), qPrintable(error));
            QVERIFY2(waited >= 250 && waited < 3000, qPrintable(QString::number(waited)));
            QCOMPARE(r.id, 0);
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        HistoryRecord r = templateRecord(QStringLiteral("A"), 2);
        QVERIFY2(store->append(r, &error), qPrintable(error));
        QCOMPARE(all(*store).size(), 1);
    }

    // Opening a history another connection is writing waits for its lock as
    // a record does, up to the time-out, and then fails with the reason: in
    // the switch to WAL of a file just created (SQLite does not wait there
    // itself) and in the creation of the schema.
    void openWaitsForTheLock_data()
    {
        QTest::addColumn<bool>("holderInWal");
        QTest::newRow("switch to WAL") << false;
        QTest::newRow("schema creation") << true;
    }
    void openWaitsForTheLock()
    {
        QFETCH(bool, holderInWal);
        const QString location = freshLocation(QStringLiteral("sqlite"));
        HistoryTesting::setSqliteBusyTimeout(300);
        QString error;
        const auto removeHolder = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("holder")); });
        {
            QSqlDatabase other = rawConnection(QStringLiteral("sqlite"), location, QStringLiteral("holder"));
            QSqlQuery q(other);
            if (holderInWal) {
                QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
                q.finish();
            }
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QElapsedTimer t;
            t.start();
            QVERIFY(!HistoryStore::open(location, &error));
            const qint64 waited = t.elapsed();
            QVERIFY2(error.contains(QLatin1String("locked")), qPrintable(error));
            QVERIFY2(waited >= 250 && waited < 10000, qPrintable(QString::number(waited)));
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        }
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        HistoryRecord r = templateRecord(QStringLiteral("A"), 1);
        QVERIFY2(store->append(r, &error), qPrintable(error));
        QCOMPARE(all(*store).size(), 1);
    }

    // A full disk fails the record that does not fit and keeps the rest.
    void diskFull()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no small file system a test can mount for itself (Linux: a 256 KB tmpfs)");
#else
        if (::geteuid() != 0)
            QSKIP("needs root for a small tmpfs of its own");
        QTemporaryDir dir(temp_.filePath(QStringLiteral("full-XXXXXX")));
        QString why;
        QVERIFY2(enterMountNamespace(&why), qPrintable(why));
        const QByteArray path = QFile::encodeName(dir.path());
        QVERIFY2(::mount("zp4full", path.constData(), "tmpfs", 0, "size=256k") == 0, strerror(errno));
        const QString location = dir.filePath(QStringLiteral("history.sqlite"));
        QString error;
        {
            auto store = HistoryStore::open(location, &error);
            QVERIFY2(store, qPrintable(error));
            HistoryRecord big = templateRecord(QStringLiteral("F"), 0);
            big.model = QString(8000, QLatin1Char('m'));
            int stored = 0;
            bool failed = false;
            for (int n = 0; n < 200 && !failed; ++n) {
                big.port = n;
                big.id = 0;
                if (store->append(big, &error))
                    ++stored;
                else
                    failed = true;
            }
            QVERIFY(failed);
            QVERIFY(stored > 0);
            QVERIFY2(error.contains(QLatin1String("full"), Qt::CaseInsensitive), qPrintable(error));
            QCOMPARE(big.id, 0);
            QCOMPARE(all(*store).size(), stored);
        }
        ::umount2(path.constData(), MNT_DETACH);
#endif
    }

    void twoProcessesWriteAtOnce_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void twoProcessesWriteAtOnce()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        constexpr int count = 200;
        QProcess a, b;
        startWriter(a, location, QStringLiteral("A"), count);
        startWriter(b, location, QStringLiteral("B"), count);
        QString why;
        QVERIFY2(atGate({&a, &b}, &why), qPrintable(why));
        release({&a, &b});
        for (QProcess *p : {&a, &b}) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QString error;
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        const QList<HistoryRecord> rows = all(*store);
        QCOMPARE(rows.size(), 2 * count);
        QSet<qint64> ids;
        QSet<QString> seen;
        for (const HistoryRecord &r : rows) {
            ids.insert(r.id);
            seen.insert(r.host + QString::number(r.port));
            HistoryRecord expected = templateRecord(r.host, r.port);
            expected.id = r.id;
            QCOMPARE(describe(r), describe(expected));
        }
        QCOMPARE(ids.size(), 2 * count);
        QCOMPARE(seen.size(), 2 * count);
    }

    // Two stations or two batch runs starting together on a history that
    // does not exist yet: both create it at the same moment. Neither may
    // fail on the other's lock (the switch to WAL and the schema creation
    // wait it out as any write does) and no record may go missing. Fifty
    // pairs, each on a new file of its own, a few pairs at a time.
    void twoProcessesCreateANewFileAtOnce()
    {
        constexpr int pairs = 50;
        constexpr int pairsAtOnce = 5;
        constexpr int count = 3;
        const QStringList tags{QStringLiteral("A"), QStringLiteral("B")};
        QStringList failed;
        for (int first = 0; first < pairs; first += pairsAtOnce) {
            std::vector<std::unique_ptr<QProcess>> writers;
            QList<QProcess *> gate;
            QStringList locations;
            for (int pair = first; pair < first + pairsAtOnce; ++pair) {
                locations << freshLocation(QStringLiteral("sqlite"));
                for (const QString &tag : tags) {
                    writers.push_back(std::make_unique<QProcess>());
                    startWriter(*writers.back(), locations.last(), tag, count);
                    gate << writers.back().get();
                }
            }
            QString why;
            QVERIFY2(atGate(gate, &why), qPrintable(why));
            // The processes start together (the slow part), but the pairs
            // go one at a time: the two of a pair then have the machine to
            // themselves and truly run at the same moment.
            for (int i = 0; i < locations.size(); ++i) {
                const QList<QProcess *> pair = gate.mid(i * tags.size(), tags.size());
                release(pair);
                QStringList reasons;
                for (int w = 0; w < tags.size(); ++w) {
                    QProcess &p = *pair.at(w);
                    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                        reasons << tags.at(w) + QStringLiteral(": ")
                                       + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
                }
                const QString records = checkRecords(locations.at(i), tags, count);
                if (!records.isEmpty())
                    reasons << records;
                if (!reasons.isEmpty())
                    failed << QStringLiteral("pair %1: %2").arg(first + i).arg(reasons.join(QStringLiteral("; ")));
            }
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 pairs failed, among them:\n").arg(failed.size()).arg(pairs)
                                               + failed.mid(0, 3).join(QLatin1Char('\n'))));
    }

    void killedMidWriteLosesNothingCommitted_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void killedMidWriteLosesNothingCommitted()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZP4_HISTORY_CHILD"), location);
        env.insert(QStringLiteral("ZP4_HISTORY_TAG"), QStringLiteral("K"));
        env.insert(QStringLiteral("ZP4_HISTORY_COUNT"), QStringLiteral("0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), zp4test::selfArguments());
        QVERIFY(child.waitForStarted());
        QByteArray out;
        while (out.count('\n') < 60 && child.state() == QProcess::Running) {
            child.waitForReadyRead(5000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData());
        child.kill(); // SIGKILL; Windows: TerminateProcess
        QVERIFY(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        QList<qint64> printed;
        for (const QByteArray &line : out.split('\n'))
            if (line.size())
                printed << line.toLongLong();
        QVERIFY(printed.size() >= 60);

        if (backend == QLatin1String("sqlite")) {
            {
                QSqlDatabase db = rawConnection(backend, location, QStringLiteral("integrity"));
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
        }
        QString error;
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        const QList<HistoryRecord> rows = all(*store);
        QSet<qint64> ids;
        for (const HistoryRecord &r : rows) {
            ids.insert(r.id);
            HistoryRecord expected = templateRecord(QStringLiteral("K"), r.port);
            expected.id = r.id;
            QCOMPARE(describe(r), describe(expected)); // whole rows only
        }
        for (qint64 id : printed)
            QVERIFY2(ids.contains(id), qPrintable(QString::number(id)));
        // At most the one in flight beyond what was printed.
        QVERIFY(rows.size() <= printed.size() + 1);
    }

    void recorderTakesRecordsFromAnotherThread_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void recorderTakesRecordsFromAnotherThread()
    {
        QFETCH(QString, backend);
        const QString location = freshLocation(backend);
        constexpr int count = 64;
        auto recorder = std::make_unique<HistoryRecorder>(location);
        QCOMPARE(recorder->location(), location);
        std::atomic<int> stored{0}, failed{0}, elsewhere{0};
        QThread caller;
        caller.start();
        QObject context;
        context.moveToThread(&caller);
        HistoryRecorder *rec = recorder.get();
        ThreadHandover::post(&context, [&, rec] {
            for (int n = 0; n < count; ++n)
                rec->record(templateRecord(QStringLiteral("T"), n), [&](bool ok, const QString &) {
                    if (QThread::currentThread() != &caller)
                        ++elsewhere;
                    ++(ok ? stored : failed);
                });
        });
        QTRY_COMPARE_WITH_TIMEOUT(stored.load() + failed.load(), count, 30000);
        QCOMPARE(failed.load(), 0);
        QCOMPARE(elsewhere.load(), 0);
        QVERIFY(recorder->flush(1000));
        caller.quit();
        caller.wait();
        recorder.reset();

        QString error;
        auto store = HistoryStore::open(location, &error);
        QVERIFY2(store, qPrintable(error));
        const QList<HistoryRecord> rows = all(*store);
        QCOMPARE(rows.size(), count);
        QSet<int> seen;
        for (const HistoryRecord &r : rows)
            seen.insert(r.port);
        QCOMPARE(seen.size(), count);
        // Written in the order handed over.
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows.at(i - 1).id > rows.at(i).id);
    }

    void recorderReportsAnUnwritableLocation_data()
    {
        QTest::addColumn<QString>("backend");
        addBackendRows();
    }
    void recorderReportsAnUnwritableLocation()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir(temp_.filePath(QStringLiteral("rec-XXXXXX")));
        QString location;
        std::function<void()> repair;
        if (backend == QLatin1String("sqlite")) {
            QFile blocker(dir.filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            location = dir.filePath(QStringLiteral("blocker/history.sqlite"));
            repair = [&] { QVERIFY(QFile::remove(dir.filePath(QStringLiteral("blocker")))); };
        } else {
            const QString name = QStringLiteral("later%1").arg(++serial_);
            location = pg_.url(name);
            repair = [&, name] {
                QString error;
                QVERIFY2(!pg_.createDatabase(name, &error).isEmpty(), qPrintable(error));
            };
        }
        HistoryRecorder recorder(location);
        QList<QPair<bool, QString>> results;
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < 3; ++n)
            recorder.record(templateRecord(QStringLiteral("U"), n),
                            [&](bool ok, const QString &why) { results << qMakePair(ok, why); });
        QVERIFY(t.elapsed() < 200); // handed over, never waited for
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, 15000);
        for (const auto &r : results) {
            QVERIFY(!r.first);
            QVERIFY2(r.second.contains(historyLocationText(location)) && r.second.size() > historyLocationText(location).size() + 10,
                     qPrintable(r.second));
        }
        // A later record tries again and lands once the location is usable.
        repair();
        recorder.record(templateRecord(QStringLiteral("U"), 9),
                        [&](bool ok, const QString &why) { results << qMakePair(ok, why); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 4, 15000);
        QVERIFY2(results.last().first, qPrintable(results.last().second));
    }

    // A server that takes the connection and never answers: the program
    // ends anyway, within the recorder's bounded wait.
    void recorderDoesNotHangOnADeadServer()
    {
#ifdef Q_OS_WIN
        // No unix sockets for the driver here: a TCP port on loopback.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString location = QStringLiteral("postgresql://zp4test@127.0.0.1:%1/zp4").arg(silent.serverPort());
#else
        QTemporaryDir dir(temp_.filePath(QStringLiteral("dead-XXXXXX")));
        QLocalServer silent;
        silent.setSocketOptions(QLocalServer::WorldAccessOption);
        QVERIFY(silent.listen(dir.filePath(QStringLiteral(".s.PGSQL.5432"))));
        const QString location = QStringLiteral("postgresql://zp4test@:5432/zp4?host=%1").arg(dir.path());
#endif
        // Longer than the recorder's whole wait (3 s + 2 s), so the thread
        // is certainly still connecting when the recorder goes.
        HistoryTesting::setPostgresConnectTimeout(8);
        bool called = false;
        QElapsedTimer t;
        {
            HistoryRecorder recorder(location);
            for (int n = 0; n < 5; ++n)
                recorder.record(templateRecord(QStringLiteral("D"), n), [&](bool, const QString &) { called = true; });
            t.start();
        }
        const qint64 took = t.elapsed();
        QVERIFY2(took < 6000, qPrintable(QString::number(took)));
        QVERIFY(!HistoryTesting::reapAbandonedThreads(0)); // still inside the connect
        // The thread left behind ends on its own once the connection times out.
        QVERIFY(HistoryTesting::reapAbandonedThreads(15000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!called); // no `done` once the recorder is gone
    }

private:
#ifdef Q_OS_WIN
    // A folder's read-only attribute does not keep files from being made
    // in it: the history file itself gets the attribute.
    bool makeReadOnly(const QString &path, QString *why)
    {
        const QString file = path + QStringLiteral("/history.sqlite");
        return QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther)
            || (*why = QStringLiteral("the read-only attribute could not be set on %1").arg(file), false);
    }
    void undoReadOnly(const QString &path)
    {
        QFile::setPermissions(path + QStringLiteral("/history.sqlite"), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The file alone: its read-only attribute, unless this process writes
    // through it all the same (Wine run as root).
    bool makeFileReadOnly(const QString &file, QString *why)
    {
        if (!QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther)) {
            *why = QStringLiteral("the read-only attribute could not be set on %1").arg(file);
            return false;
        }
        if (QFile(file).open(QIODevice::ReadWrite)) {
            undoFileReadOnly(file);
            *why = QStringLiteral("the read-only attribute does not keep this process from writing the file");
            return false;
        }
        return true;
    }
    void undoFileReadOnly(const QString &file) { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); }
#else
    // Root writes anywhere a permission says no, so a read-only folder is
    // a read-only bind mount in a mount namespace of this process.
    bool makeReadOnly(const QString &path, QString *why)
    {
        const QByteArray p = QFile::encodeName(path);
        if (::geteuid() != 0)
            return QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner)
                || (*why = QStringLiteral("chmod failed"), false);
        if (!enterMountNamespace(why))
            return false;
        if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, p.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            *why = QStringLiteral("read-only bind mount failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        return true;
    }
    // The file alone, its folder still writable: a read-only bind mount of
    // the file on itself for root, its mode for anyone else.
    bool makeFileReadOnly(const QString &file, QString *why)
    {
        const QByteArray p = QFile::encodeName(file);
        if (::geteuid() != 0)
            return QFile::setPermissions(file, QFile::ReadOwner) || (*why = QStringLiteral("chmod failed"), false);
        if (!enterMountNamespace(why))
            return false;
        if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, p.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            *why = QStringLiteral("read-only bind mount failed: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        return true;
    }
    void undoFileReadOnly(const QString &file)
    {
        if (::geteuid() != 0)
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        else
            ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);
    }
    // Mounts made here are this process's alone.
    bool enterMountNamespace(QString *why)
    {
        if (mountNamespace_)
            return true;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        mountNamespace_ = true;
        return true;
    }
    void undoReadOnly(const QString &path)
    {
        if (::geteuid() != 0)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    bool mountNamespace_ = false;
#endif
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ZP4_HISTORY_CHILD"))
        return childMain();
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history.moc"
