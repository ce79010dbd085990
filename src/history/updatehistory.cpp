#include "history/updatehistory.h"
#include "history/historytesting.h"

#include "platform/files.h"
#include "core/text/displaytext.h"
#include "core/threadhandover.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The schema. `started` is an integer: milliseconds since 1970-01-01 UTC.
// Integers compare the same everywhere, where text would sort by the
// database's collation (PostgreSQL's locale collations may skip the
// punctuation of an ISO date). `mac_key` is the MAC reduced to what a
// comparison needs (upper case, no separators), so that "00:80:a3:..."
// finds "00-80-A3-..." through the index.
//
// Versions: 1 the first table, 2 adds the station's UTC offset, the front
// end, the image's SHA-256, the program's version and the MAC key with its
// index. Every database, a new one included, is brought up through the
// same steps, so the path from version 1 is the one always taken.

namespace {

constexpr int kSchemaVersion = 2;
constexpr int kDefaultBusyTimeoutMs = 5000;
// The longest pause between two tries of a SQLite step that does not wait
// for a lock itself (see switchToWal()).
constexpr int kLockedRetryPauseMs = 50;
constexpr int kConnectTimeoutSeconds = 5;
// A server that stops answering mid-statement (a pulled cable) would
// otherwise hold the writer for the kernel's retransmission time.
constexpr int kTcpUserTimeoutMs = 10000;
// All programs that migrate the same PostgreSQL database have to use the same key, or the lock
// keeps nobody out.
constexpr qint64 kMigrationLockKey = 0x7A70345F68697374LL; // "zp4_hist"

// 0 means no override. Atomic, because a test sets these on its own thread while a recorder's
// writer thread may read them during an open.
std::atomic<int> busyTimeoutOverride{0};
std::atomic<int> connectTimeoutOverride{0};
// Qt registers connections by name for the whole process, and adding a name again replaces the
// earlier connection. The serial gives each store a name of its own; relaxed order is enough
// because only uniqueness counts.
QAtomicInteger<quint64> connectionSerial{0};

enum class Backend { Sqlite, Postgres };

// An empty field or port 0 means "not given": openPostgres() then sets nothing and libpq applies
// its own default. Only the database is required.
struct PgLocation {
    QString user, host, database, socketDir, sslmode;
    int port = 0;
};

bool isPostgresUrl(const QString &location)
{
    // Whatever does not begin with one of these two schemes is treated as a SQLite file path; no
    // other scheme is recognised.
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString decoded(const QString &part)
{
    // Applied after the URL has been split, so an encoded separator stays part of its field:
    // "op%40site@db1" gives the user "op@site" on host db1.
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// Parses "postgresql://[user@][host][:port]/dbname[?host=/dir&port=N&sslmode=M]".
// Parsed by hand: QUrl rejects the empty host a socket directory needs.
bool parsePgUrl(const QString &location, PgLocation *out, QString *error)
{
    const QString passwordRefused = QStringLiteral(
        "the history URL holds a password, which is not accepted there (it would show in process lists "
        "and logs): give it in PGPASSWORD or the PostgreSQL password file (~/.pgpass) instead");
    // Skips the "://". From "op@db1:5433/hist?sslmode=require" the steps below peel off the query,
    // then the user, then the database, and what is left is "db1:5433".
    QString rest = location.mid(location.indexOf(QLatin1String("://")) + 3);
    QString query;
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        query = rest.mid(q + 1);
        // The query goes first, because a value in it such as host=/run/postgresql holds slashes
        // that would upset the searches below.
        rest.truncate(q);
    }
    // The last '@' ends the user part whatever the password holds ('/'
    // included), so that no part of a password is taken for a host or port.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        // Looked for before decoding: a raw colon separates a password, while a colon that belongs
        // to the user name is written %3A and passes.
        if (userInfo.contains(QLatin1Char(':'))) {
            *error = passwordRefused;
            return false;
        }
        out->user = decoded(userInfo);
        rest = rest.mid(at + 1);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString hostPort = slash >= 0 ? rest.left(slash) : rest;
    out->database = slash >= 0 ? decoded(rest.mid(slash + 1)) : QString();
    QString portText;
    // An IPv6 address needs its brackets: "[::1]:5433" gives host "::1" and port 5433, whereas a
    // bare "::1" would be split at its last colon in the other branch, into host ":" and port 1.
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("the history URL's host is not closed with ']'");
            return false;
        }
        out->host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("the history URL's host is followed by something other than a port");
                return false;
            }
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        out->host = decoded(colon >= 0 ? hostPort.left(colon) : hostPort);
        if (colon >= 0)
            portText = hostPort.mid(colon + 1);
    }
    const QUrlQuery params(query);
    // An unknown option is an error and not skipped, so a misspelt sslmode cannot lead to a
    // connection that silently lacks it.
    for (const auto &item : params.queryItems(QUrl::FullyDecoded)) {
        const QString key = item.first;
        if (key == QLatin1String("host")) {
            out->socketDir = item.second;
        } else if (key == QLatin1String("port")) {
            // Replaces a port written after the host: "db1:5433/hist?port=6000" ends up with 6000.
            portText = item.second;
        } else if (key == QLatin1String("sslmode")) {
            // Only kept here; openPostgres() checks it against the known modes before it is used.
            out->sslmode = item.second;
        } else if (key == QLatin1String("password")) {
            *error = passwordRefused;
            return false;
        } else {
            *error = QStringLiteral("the history URL has an option this program does not use: %1 "
                                    "(known: host, port, sslmode)")
                         .arg(DisplayText::shortened(key, 40));
            return false;
        }
    }
    // An empty port, as in "db1:/hist", counts as not given and leaves `port` at 0. That is also
    // why 0 itself is refused below: it could not be told from a missing port.
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            *error = QStringLiteral("the history URL's port is not a number from 1 to 65535");
            return false;
        }
        out->port = port;
    }
    // Checked on the decoded name, so a slash is refused in either spelling, "a/b" as well as
    // "a%2Fb".
    if (out->database.isEmpty() || out->database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("the history URL names no database (postgresql://user@host[:port]/dbname)");
        return false;
    }
    return true;
}

QString pgLocationText(const PgLocation &pg)
{
    // A text for messages, not a URL to connect with: the parts stand decoded and sslmode is left
    // out. A password cannot show up, as PgLocation has no field for one.
    QString text = QStringLiteral("postgresql://");
    if (!pg.user.isEmpty())
        text += pg.user + QLatin1Char('@');
    // A colon in the host marks an IPv6 address, which gets its brackets back so that the port
    // stays distinguishable.
    text += pg.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + pg.host + QLatin1Char(']') : pg.host;
    if (pg.port)
        text += QLatin1Char(':') + QString::number(pg.port);
    text += QLatin1Char('/') + pg.database;
    if (!pg.socketDir.isEmpty())
        text += QStringLiteral("?host=") + pg.socketDir;
    return DisplayText::sanitize(text);
}

// What the driver said, on one line and safe to show. Neither SQLite nor
// libpq puts a password into a message.
QString sqlText(const QSqlError &e)
{
    // The database's own message comes first in importance. Qt's driver text is put in front only
    // when it is short and the message does not already contain it, and stands alone when the
    // database said nothing.
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver, Qt::CaseInsensitive) && driver.size() < 80)
        text = driver + QStringLiteral(": ") + text;
    // Has to come before simplified(), which turns line ends into plain blanks: the separate lines
    // of a PostgreSQL message would then run into one another.
    text.replace(QLatin1Char('\n'), QLatin1String("; "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    text = text.simplified();
    return DisplayText::shortened(text.isEmpty() ? QStringLiteral("unknown database error") : text, 400);
}

// SQLite's "database is locked": SQLITE_BUSY or one of its extended codes.
// The Qt driver gives SQLite's result code as the native code.
bool sqliteBusy(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xFF) == 5;
}

// Upper case, separators gone: the form MACs are compared in.
QString macKey(const QString &mac)
{
    // "00:80:a3:01:02:03" and "00-80-A3-01-02-03" both become "0080A3010203". The UPDATE in
    // migrate() does the same in SQL for older rows; both must drop the same four characters, or
    // older records are no longer found by their MAC.
    QString key;
    key.reserve(mac.size());
    for (QChar c : mac) {
        if (c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' '))
            continue;
        // 32 is the distance from 'a' to 'A'. Only ASCII letters change, whatever the locale, and
        // other characters pass through, so a text that is not a MAC still yields a key.
        key += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
    }
    return key;
}

// PostgreSQL text holds no U+0000; both stores replace it the same way so
// that they keep the same record.
QString storable(const QString &text)
{
    if (text.isNull())
        return QString(""); // NOT NULL columns: an absent text is an empty one
    QString s = text;
    s.replace(QChar(0), QChar(0xFFFD));
    return s;
}

// Returns an empty text for a record that can be stored. append() asks before it opens a
// transaction, so a bad record costs no lock.
QString invalidRecordReason(const HistoryRecord &r)
{
    if (!r.started.isValid())
        return QStringLiteral("the record has no start time");
    // An empty hash is allowed and stored as an empty text; otherwise it must be the 32 raw bytes,
    // which are stored as 64 hex digits.
    if (!r.imageSha256.isEmpty() && r.imageSha256.size() != 32)
        return QStringLiteral("the record's image SHA-256 is %1 bytes, not 32").arg(r.imageSha256.size());
    return {};
}

// The order is a contract with recordFrom(), which reads by position: a column added here needs
// the same index there. `mac_key` is absent because it is derived from `mac` and only serves
// searches.
const char *const kColumns =
    "id, started, utc_offset, host, user_name, front_end, address, port, mac, model, version_before, "
    "version_after, image_name, image_crc, image_sha256, verdict, failed_phase, seconds, program_version";

HistoryRecord recordFrom(const QSqlQuery &q)
{
    HistoryRecord r;
    r.id = q.value(0).toLongLong();
    // Comes back in UTC; the station's offset is kept apart in the next column and is not applied
    // here.
    r.started = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    r.utcOffsetSeconds = q.value(2).toInt();
    r.host = q.value(3).toString();
    r.user = q.value(4).toString();
    r.frontEnd = q.value(5).toString();
    r.address = q.value(6).toString();
    r.port = q.value(7).toInt();
    r.mac = q.value(8).toString();
    r.model = q.value(9).toString();
    r.versionBefore = q.value(10).toString();
    r.versionAfter = q.value(11).toString();
    r.imageName = q.value(12).toString();
    // append() stores the CRC as an int from 0 to 65535, so the narrowing loses nothing.
    r.imageCrc = quint16(q.value(13).toInt());
    r.imageSha256 = QByteArray::fromHex(q.value(14).toString().toLatin1());
    r.verdict = q.value(15).toString();
    r.failedPhase = q.value(16).toString();
    r.seconds = q.value(17).toDouble();
    r.programVersion = q.value(18).toString();
    return r;
}

} // namespace

struct HistoryStore::Private {
    Backend backend = Backend::Sqlite;
    QString connectionName;
    QString locationText;
    QSqlDatabase db;
    std::optional<QSqlQuery> insert;
    int version = 0;
    int busyTimeoutMs = kDefaultBusyTimeoutMs; // SQLite only
    bool reader = false;   // opened for reading: nothing is ever written
    bool hasTable = true;  // false: a reader found no history there yet

    bool exec(const QString &sql, QString *error, QSqlQuery *out = nullptr)
    {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            *error = sqlText(q.lastError());
            return false;
        }
        if (out)
            *out = std::move(q);
        return true;
    }
    bool begin(QString *error)
    {
        // IMMEDIATE takes the write lock now (waiting the busy time-out):
        // a deferred transaction that later wants to write can fail at once
        // in WAL mode instead of waiting.
        return exec(backend == Backend::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error);
    }
    bool commit(QString *error) { return exec(QStringLiteral("COMMIT"), error); }
    void rollback()
    {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
    }
    bool readVersion(int *version, bool *foreign, QString *error);
    bool switchToWal(QString *error);
    bool migrate(QString *error);
    bool readSchema(QString *error);
    QString source() const;
    bool openSqlite(const QString &path, QString *error);
    bool openPostgres(const PgLocation &pg, QString *error);
};

HistoryStore::HistoryStore() : d(std::make_unique<Private>()) {}

HistoryStore::~HistoryStore()
{
    // The order matters. Qt requires that no query and no QSqlDatabase handle still refers to a
    // connection when its name is removed, so the insert goes first, then the handle is replaced
    // by an empty one, then the name goes. If opening stopped before a connection was added, the
    // removal finds no such name and does nothing.
    d->insert.reset();
    if (d->db.isValid())
        d->db.close();
    d->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connectionName);
}

int HistoryStore::schemaVersion() const
{
    return d->version;
}

// Version 0 with `foreign` false means an empty place where migrate() may build the schema;
// version 0 with `foreign` true means that tables of something else are there. Reads only, so it
// can run before a transaction as well as inside one.
bool HistoryStore::Private::readVersion(int *version, bool *foreign, QString *error)
{
    *foreign = false;
    QSqlQuery q(db);
    if (backend == Backend::Sqlite) {
        if (!exec(QStringLiteral("PRAGMA user_version"), error, &q) || !q.next()) {
            if (error->isEmpty())
                *error = QStringLiteral("the schema version could not be read");
            return false;
        }
        *version = q.value(0).toInt();
        // A new file reads 0, but so does a SQLite database whose owner never set user_version.
        // Whether it holds tables tells the two apart; SQLite's internal ones do not count.
        if (*version == 0) {
            QSqlQuery tables(db);
            if (!exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), error, &tables)
                || !tables.next())
                return false;
            *foreign = tables.value(0).toInt() > 0;
        }
        return true;
    }
    // to_regclass gives NULL for a missing table. Selecting from such a table would be an error
    // instead, and an error makes PostgreSQL refuse all further statements of the transaction.
    if (!exec(QStringLiteral("SELECT to_regclass('zp4_schema') IS NOT NULL, to_regclass('updates') IS NOT NULL"), error, &q)
        || !q.next())
        return false;
    // Unlike a SQLite file, a PostgreSQL database may hold unrelated tables. It counts as foreign
    // only when `updates` exists without `zp4_schema` beside it.
    const bool hasSchema = q.value(0).toBool();
    const bool hasUpdates = q.value(1).toBool();
    *version = 0;
    if (hasSchema) {
        QSqlQuery v(db);
        if (!exec(QStringLiteral("SELECT max(version) FROM zp4_schema"), error, &v) || !v.next())
            return false;
        *version = v.value(0).toInt();
    }
    *foreign = !hasSchema && hasUpdates;
    return true;
}

// The switch to WAL is the one step SQLite does not wait out another
// connection's lock for: it reads the file's header under a read lock and
// then asks for the write lock, and when another connection holds that lock
// or waits for it (another station or batch run creating the same new file
// at this moment), waiting could deadlock, so SQLite says "database is
// locked" at once instead of calling the busy handler. The switch is then
// tried again after a short pause, with the read lock given up in between so
// that the other one can finish; usually the next try finds the file in WAL
// already. Each try waits for a lock only as long as is left of the busy
// time-out, so the whole switch gives up after about that time, with
// SQLite's reason. (Every write transaction is BEGIN IMMEDIATE for the same
// reason: it waits for the write lock before it has read anything.)
bool HistoryStore::Private::switchToWal(QString *error)
{
    const QDeadlineTimer deadline(busyTimeoutMs);
    int pauseMs = 1;
    bool shortened = false;
    QSqlError failure;
    QString answer;
    for (;;) {
        {
            // The read lock goes with the statement, at the end of this block.
            QSqlQuery mode(db);
            if (mode.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                if (mode.next())
                    answer = mode.value(0).toString();
                else
                    failure = mode.lastError();
                break;
            }
            failure = mode.lastError();
        }
        const qint64 left = deadline.remainingTime();
        if (!sqliteBusy(failure) || left <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(pauseMs, left)));
        pauseMs = qMin(pauseMs * 2, kLockedRetryPauseMs);
        const qint64 rest = qMax<qint64>(1, deadline.remainingTime());
        if (!exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(rest), error))
            return false;
        shortened = true;
    }
    if (shortened && !exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs), error))
        return false;
    if (answer.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return true;
    *error = failure.isValid() ? sqlText(failure) : QStringLiteral("its journal cannot be switched to WAL (is it read-only?)");
    return false;
}

bool HistoryStore::Private::migrate(QString *error)
{
    const QString newer = QStringLiteral(
        "the history %1 was written by a newer version of this program (schema version %2; this one knows "
        "up to %3): it is left as it is; use a newer program or another history location");
    const QString foreignText = QStringLiteral(
        "%1 is not an update history (it holds other tables): it is left as it is; choose another location");
    int v = 0;
    bool foreign = false;
    if (backend == Backend::Sqlite) {
        // Looked at before anything is written: a newer database must stay
        // exactly as it is, and switching the journal mode writes.
        if (!readVersion(&v, &foreign, error)) {
            *error = QStringLiteral("the history %1 cannot be read: %2").arg(locationText, *error);
            return false;
        }
        if (v > kSchemaVersion) {
            *error = newer.arg(locationText).arg(v).arg(kSchemaVersion);
            return false;
        }
        if (foreign) {
            *error = foreignText.arg(locationText);
            return false;
        }
        if (!switchToWal(error)) {
            *error = QStringLiteral("the history %1 cannot be written: %2").arg(locationText, *error);
            return false;
        }
        // FULL: a commit is on the disk before append() returns, so a
        // record reported as stored survives a power cut as well as a kill.
        if (!exec(QStringLiteral("PRAGMA synchronous=FULL"), error))
            return false;
        if (v == kSchemaVersion) {
            version = v;
            return true;
        }
    }

    if (!begin(error)) {
        *error = QStringLiteral("the history %1 cannot be prepared: %2").arg(locationText, *error);
        return false;
    }
    if (backend == Backend::Postgres) {
        // Two stations starting on an empty database would both create.
        QSqlQuery lock(db);
        if (!lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"))) {
            *error = sqlText(lock.lastError());
            rollback();
            return false;
        }
        lock.addBindValue(kMigrationLockKey);
        if (!lock.exec()) {
            *error = QStringLiteral("the history %1 cannot be prepared: %2").arg(locationText, sqlText(lock.lastError()));
            rollback();
            return false;
        }
    }
    // Again inside the transaction: another process may have migrated it.
    if (!readVersion(&v, &foreign, error)) {
        rollback();
        *error = QStringLiteral("the history %1 cannot be read: %2").arg(locationText, *error);
        return false;
    }
    if (v > kSchemaVersion || foreign) {
        rollback();
        *error = foreign ? foreignText.arg(locationText) : newer.arg(locationText).arg(v).arg(kSchemaVersion);
        return false;
    }
    const QString id = backend == Backend::Sqlite ? QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")
                                                  : QStringLiteral("id BIGSERIAL PRIMARY KEY");
    QStringList steps;
    if (v < 1) {
        if (backend == Backend::Postgres)
            steps << QStringLiteral("CREATE TABLE zp4_schema (version INTEGER NOT NULL)")
                  << QStringLiteral("INSERT INTO zp4_schema (version) VALUES (0)");
        steps << QStringLiteral("CREATE TABLE updates (%1, started BIGINT NOT NULL, host TEXT NOT NULL, "
                                "user_name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, "
                                "mac TEXT NOT NULL, model TEXT NOT NULL, version_before TEXT NOT NULL, "
                                "version_after TEXT NOT NULL, image_name TEXT NOT NULL, image_crc INTEGER NOT NULL, "
                                "verdict TEXT NOT NULL, failed_phase TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL)")
                     .arg(id)
              << QStringLiteral("CREATE INDEX updates_started ON updates (started)");
    }
    if (v < 2) {
        steps << QStringLiteral("ALTER TABLE updates ADD COLUMN utc_offset INTEGER NOT NULL DEFAULT 0")
              << QStringLiteral("ALTER TABLE updates ADD COLUMN front_end TEXT NOT NULL DEFAULT ''")
              << QStringLiteral("ALTER TABLE updates ADD COLUMN image_sha256 TEXT NOT NULL DEFAULT ''")
              << QStringLiteral("ALTER TABLE updates ADD COLUMN program_version TEXT NOT NULL DEFAULT ''")
              << QStringLiteral("ALTER TABLE updates ADD COLUMN mac_key TEXT NOT NULL DEFAULT ''")
              << QStringLiteral("UPDATE updates SET mac_key = UPPER(REPLACE(REPLACE(REPLACE(REPLACE(mac, ':', ''), "
                                "'-', ''), '.', ''), ' ', ''))")
              << QStringLiteral("CREATE INDEX updates_mac_started ON updates (mac_key, started)");
    }
    if (v < kSchemaVersion)
        steps << (backend == Backend::Sqlite ? QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)
                                             : QStringLiteral("UPDATE zp4_schema SET version = %1").arg(kSchemaVersion));
    for (const QString &sql : steps) {
        if (!exec(sql, error)) {
            rollback();
            *error = QStringLiteral("the history %1 cannot be brought to schema version %2: %3")
                         .arg(locationText)
                         .arg(kSchemaVersion)
                         .arg(*error);
            return false;
        }
    }
    if (!commit(error)) {
        rollback();
        *error = QStringLiteral("the history %1 cannot be brought to schema version %2: %3")
                     .arg(locationText)
                     .arg(kSchemaVersion)
                     .arg(*error);
        return false;
    }
    version = kSchemaVersion;
    return true;
}

// A reader takes the schema as it finds it: a newer one or another
// program's tables are refused as by a writer, an older one is read as it
// is (source()), and an empty database or file is a history without
// records. Nothing is migrated: that is a writer's job, which needs the
// right to write.
bool HistoryStore::Private::readSchema(QString *error)
{
    int v = 0;
    bool foreign = false;
    if (!readVersion(&v, &foreign, error)) {
        *error = QStringLiteral("the history %1 cannot be read: %2").arg(locationText, *error);
        return false;
    }
    if (v > kSchemaVersion) {
        *error = QStringLiteral("the history %1 was written by a newer version of this program (schema version %2; "
                                "this one knows up to %3): use a newer program to read it")
                     .arg(locationText)
                     .arg(v)
                     .arg(kSchemaVersion);
        return false;
    }
    if (foreign) {
        *error = QStringLiteral("%1 is not an update history (it holds other tables)").arg(locationText);
        return false;
    }
    version = v;
    hasTable = v >= 1;
    return true;
}

// The table a query reads: version 1 lacks the columns that version 2
// added, so a reader of such a history sees them as a migration would
// fill them (the MAC key computed as the migration computes it).
QString HistoryStore::Private::source() const
{
    if (version >= 2)
        return QStringLiteral("updates");
    return QStringLiteral(
        "(SELECT id, started, 0 AS utc_offset, host, user_name, '' AS front_end, address, port, mac, "
        "UPPER(REPLACE(REPLACE(REPLACE(REPLACE(mac, ':', ''), '-', ''), '.', ''), ' ', '')) AS mac_key, model, "
        "version_before, version_after, image_name, image_crc, '' AS image_sha256, verdict, failed_phase, seconds, "
        "'' AS program_version FROM updates) AS updates");
}

namespace {

// How a reader opens a SQLite file so that it changes nothing there. A
// file in WAL mode needs its -wal and -shm files beside it; a read-only
// connection makes them when they are missing but cannot remove them again
// (only the last connection that may write does, as it closes), and left
// behind, owned by the reader, they can keep the owner's next writer from
// writing. So:
// - rollback journal (DELETE and the like), or WAL with a -wal file there
//   (a writer has it open, or its files are left): read-only;
// - WAL with no -wal file: no connection has the file open. A file and
//   folder this process may write are opened for writing with every
//   statement refused (query_only), so SQLite removes its -wal and -shm on
//   closing as it does for any writer; otherwise (a read-only copy, or a
//   file another account owns) the file is read as immutable, with no
//   -wal, -shm or lock at all.
enum class SqliteRead { ReadOnly, QueryOnly, Immutable };

SqliteRead sqliteReadMode(const QString &path)
{
    QFile file;
    qint64 size = 0;
    QString ignored;
    QByteArray header;
    if (PlatformFiles::openForReading(file, path, &size, &ignored))
        header = file.read(100);
    // Bytes 18 and 19 of the header: the write and read versions, 2 in WAL mode.
    const bool wal = header.size() == 100 && header.startsWith(QByteArrayLiteral("SQLite format 3\0"))
        && header.at(18) == 2 && header.at(19) == 2;
    PlatformFiles::Entry walEntry;
    if (!wal || !PlatformFiles::inspect(path + QStringLiteral("-wal"), &walEntry, &ignored)
        || walEntry.kind != PlatformFiles::Kind::Missing)
        return SqliteRead::ReadOnly;
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (PlatformFiles::checkWritable(path, &ignored) && folder.isWritable())
        return SqliteRead::QueryOnly;
    return SqliteRead::Immutable;
}

} // namespace

bool HistoryStore::Private::openSqlite(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // A regular file or a name not taken yet, as the report and the logs:
    // SQLite would follow a link planted there (and make its target) and
    // leave a journal beside a device such as /dev/null.
    PlatformFiles::Entry entry;
    QString why;
    if (!PlatformFiles::inspect(path, &entry, &why)) {
        *error = QStringLiteral("the history %1 cannot be opened: %2").arg(locationText, why);
        return false;
    }
    switch (entry.kind) {
    case PlatformFiles::Kind::Missing:
        if (reader) {
            // A look makes no file.
            *error = QStringLiteral("the history %1 does not exist").arg(locationText);
            return false;
        }
        break;
    case PlatformFiles::Kind::Regular:
        // Refused now, not at the first record: SQLite would open a file it
        // may only read without a word (in WAL mode nothing is written
        // until then).
        if (!reader && !PlatformFiles::checkWritable(path, &why)) {
            *error = QStringLiteral("the history %1 cannot be written: %2").arg(locationText, why);
            return false;
        }
        break;
    case PlatformFiles::Kind::Directory:
        *error = QStringLiteral("the history %1 is a folder, not a file").arg(locationText);
        return false;
    case PlatformFiles::Kind::Link:
        *error = QStringLiteral("the history %1 is a symbolic link, which is not followed").arg(locationText);
        return false;
    case PlatformFiles::Kind::Other:
        *error = QStringLiteral("the history %1 is not a regular file (a FIFO, socket or device)").arg(locationText);
        return false;
    }
    if (!reader && !QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("the folder of the history %1 cannot be created").arg(locationText);
        return false;
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (!db.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt is missing (Debian: libqt6sql6-sqlite)");
        return false;
    }
    busyTimeoutMs = busyTimeoutOverride.load() > 0 ? busyTimeoutOverride.load() : kDefaultBusyTimeoutMs;
    QStringList options{QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs)};
    const SqliteRead mode = reader ? sqliteReadMode(path) : SqliteRead::QueryOnly;
    if (reader && mode != SqliteRead::QueryOnly)
        options << QStringLiteral("QSQLITE_OPEN_READONLY");
    if (reader && mode == SqliteRead::Immutable) {
        options << QStringLiteral("QSQLITE_OPEN_URI");
        QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    } else {
        db.setDatabaseName(info.absoluteFilePath());
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        *error = QStringLiteral("the history %1 cannot be opened: %2").arg(locationText, sqlText(db.lastError()));
        return false;
    }
    if (reader && mode == SqliteRead::QueryOnly && !exec(QStringLiteral("PRAGMA query_only = ON"), &why)) {
        *error = QStringLiteral("the history %1 cannot be opened for reading: %2").arg(locationText, why);
        return false;
    }
    return true;
}

bool HistoryStore::Private::openPostgres(const PgLocation &pg, QString *error)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid()) {
        *error = QStringLiteral("the PostgreSQL driver of Qt is missing (Debian: libqt6sql6-psql)");
        return false;
    }
    // A socket directory in the query wins over the host, as with libpq.
    const QString host = !pg.socketDir.isEmpty() ? pg.socketDir : pg.host;
    if (!host.isEmpty())
        db.setHostName(host);
    if (pg.port)
        db.setPort(pg.port);
    if (!pg.user.isEmpty())
        db.setUserName(pg.user);
    db.setDatabaseName(pg.database);
    // No password here: libpq reads PGPASSWORD or the password file itself.
    const int connectTimeout = connectTimeoutOverride.load() > 0 ? connectTimeoutOverride.load() : kConnectTimeoutSeconds;
    QStringList options{QStringLiteral("connect_timeout=%1").arg(connectTimeout),
                        QStringLiteral("tcp_user_timeout=%1").arg(kTcpUserTimeoutMs),
                        QStringLiteral("application_name=zp4update")};
    if (!pg.sslmode.isEmpty()) {
        static const QStringList modes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
        if (!modes.contains(pg.sslmode)) {
            *error = QStringLiteral("the history URL's sslmode is not one of %1").arg(modes.join(QStringLiteral(", ")));
            return false;
        }
        options << QStringLiteral("sslmode=") + pg.sslmode;
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        *error = QStringLiteral("the history %1 cannot be reached: %2").arg(locationText, sqlText(db.lastError()));
        return false;
    }
    QString why;
    if (reader && !exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), &why)) {
        *error = QStringLiteral("the history %1 cannot be opened for reading: %2").arg(locationText, why);
        return false;
    }
    return true;
}

std::unique_ptr<HistoryStore> HistoryStore::open(const QString &location, QString *error)
{
    return openStore(location, false, error);
}

std::unique_ptr<HistoryStore> HistoryStore::openForReading(const QString &location, QString *error)
{
    return openStore(location, true, error);
}

std::unique_ptr<HistoryStore> HistoryStore::openStore(const QString &location, bool reader, QString *error)
{
    QString reason;
    std::unique_ptr<HistoryStore> store(new HistoryStore);
    Private &p = *store->d;
    p.connectionName = QStringLiteral("zp4history-%1").arg(connectionSerial.fetchAndAddRelaxed(1));
    p.locationText = HistoryLocationText(location);
    p.reader = reader;
    bool ok = false;
    if (location.trimmed().isEmpty()) {
        reason = QStringLiteral("no history location was given");
    } else if (isPostgresUrl(location)) {
        p.backend = Backend::Postgres;
        PgLocation pg;
        ok = parsePgUrl(location, &pg, &reason) && p.openPostgres(pg, &reason);
    } else {
        ok = p.openSqlite(location, &reason);
    }
    if (reader) {
        ok = ok && p.readSchema(&reason);
        if (!ok) {
            if (error)
                *error = reason;
            return nullptr;
        }
        return store;
    }
    ok = ok && p.migrate(&reason);
    if (ok) {
        p.insert.emplace(p.db);
        ok = p.insert->prepare(QStringLiteral(
            "INSERT INTO updates (started, utc_offset, host, user_name, front_end, address, port, mac, mac_key, "
            "model, version_before, version_after, image_name, image_crc, image_sha256, verdict, failed_phase, "
            "seconds, program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        if (!ok)
            reason = QStringLiteral("the history %1 cannot take records: %2").arg(p.locationText, sqlText(p.insert->lastError()));
    }
    if (!ok) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return store;
}

bool HistoryStore::append(HistoryRecord &record, QString *error)
{
    QString reason = invalidRecordReason(record);
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!reason.isEmpty())
        return fail(QStringLiteral("the record was not stored: %1").arg(reason));
    if (d->reader)
        return fail(QStringLiteral("the record was not stored: the history %1 was opened for reading").arg(d->locationText));
    if (!d->begin(&reason))
        return fail(QStringLiteral("the record was not stored in %1: %2").arg(d->locationText, reason));
    QSqlQuery &q = *d->insert;
    const QList<QVariant> values{
        record.started.toMSecsSinceEpoch(),
        record.utcOffsetSeconds,
        storable(record.host),
        storable(record.user),
        storable(record.frontEnd),
        storable(record.address),
        record.port,
        storable(record.mac),
        storable(macKey(record.mac)),
        storable(record.model),
        storable(record.versionBefore),
        storable(record.versionAfter),
        storable(record.imageName),
        int(record.imageCrc),
        storable(QString::fromLatin1(record.imageSha256.toHex())),
        storable(record.verdict),
        storable(record.failedPhase),
        record.seconds,
        storable(record.programVersion),
    };
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    qint64 id = 0;
    bool ok = q.exec() && q.next();
    if (ok)
        id = q.value(0).toLongLong();
    else
        reason = sqlText(q.lastError());
    // SQLite refuses to commit while the statement is still open.
    q.finish();
    if (ok && !d->commit(&reason))
        ok = false;
    if (!ok) {
        d->rollback();
        return fail(QStringLiteral("the record was not stored in %1: %2").arg(d->locationText, reason));
    }
    record.id = id;
    return true;
}

bool HistoryStore::query(const HistoryFilter &filter, QList<HistoryRecord> *out, QString *error)
{
    if (!d->hasTable) {
        if (out)
            out->clear();
        return true;
    }
    QStringList where;
    QList<QVariant> values;
    if (filter.since.isValid()) {
        where << QStringLiteral("started >= ?");
        values << filter.since.toMSecsSinceEpoch();
    }
    if (!filter.mac.isEmpty()) {
        where << QStringLiteral("mac_key = ?");
        values << storable(macKey(filter.mac));
    }
    if (!filter.address.isEmpty()) {
        where << QStringLiteral("address = ?");
        values << storable(filter.address);
    }
    if (!filter.verdict.isEmpty()) {
        where << QStringLiteral("verdict = ?");
        values << storable(filter.verdict);
    }
    // latestPerMac picks each MAC's newest among the records the other
    // filters let through ("the last OK" per module with verdict OK).
    // Records without a MAC name no module and are left out.
    if (filter.latestPerMac)
        where << QStringLiteral("mac_key <> ''");
    const QString whereText = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    const QString columns = QString::fromLatin1(kColumns);
    QString sql;
    if (filter.latestPerMac)
        sql = QStringLiteral("SELECT %1 FROM (SELECT %1, ROW_NUMBER() OVER (PARTITION BY mac_key ORDER BY started DESC, "
                             "id DESC) AS newest FROM %2%3) latest WHERE newest = 1")
                  .arg(columns, d->source(), whereText);
    else
        sql = QStringLiteral("SELECT %1 FROM %2%3").arg(columns, d->source(), whereText);
    sql += QStringLiteral(" ORDER BY started DESC, id DESC");
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery q(d->db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!ok || !q.exec()) {
        if (error)
            *error = QStringLiteral("the history %1 cannot be searched: %2").arg(d->locationText, sqlText(q.lastError()));
        return false;
    }
    QList<HistoryRecord> rows;
    while (q.next())
        rows << recordFrom(q);
    if (q.lastError().isValid()) {
        if (error)
            *error = QStringLiteral("the history %1 cannot be searched: %2").arg(d->locationText, sqlText(q.lastError()));
        return false;
    }
    if (out)
        *out = std::move(rows);
    return true;
}

// ---- The recorder ----------------------------------------------------------

namespace {

// What the recorder and its thread share; it outlives whichever goes first.
// Standard mutex and condition: the sanitizer sees the wait release the
// lock (Qt's wait condition is not instrumented, its mutex is).
struct RecorderShared {
    // Guards `handed`, `finished` and `abandoned`. `alive` is atomic because the reply reads it
    // without the lock.
    std::mutex mutex;
    std::condition_variable progressed;
    // Doubles as the serial of the newest record, the first one being 1. The queue is empty when
    // `finished` has caught up.
    quint64 handed = 0;    // records handed over
    quint64 finished = 0;  // records stored or failed
    // Set when the recorder is being destroyed: jobs still queued then end without a database
    // call, which lets the thread finish soon.
    bool abandoned = false;
    std::atomic<bool> alive{true}; // false once the recorder is gone: no more `done`
};

struct RecorderJob {
    HistoryRecord record;
    quint64 serial = 0;
    std::function<void(bool, const QString &)> done;
    // Null when the caller passed no `done`; otherwise it is deleted by the reply that is posted
    // to it.
    QObject *replyTo = nullptr; // lives on the caller's thread
};

// Moved to the writer thread, where its calls arrive one after another. That is why `store_`,
// `failedThrough_` and `lastOpenError_` need no lock; only the shared block does.
class RecorderWorker : public QObject {
public:
    RecorderWorker(const QString &location, std::shared_ptr<RecorderShared> shared)
        : location_(location), shared_(std::move(shared))
    {
    }

    // Whatever happens to the record, the call ends by raising `finished` once. flush() relies on
    // that, so a new early exit must not skip the end of this function.
    void take(RecorderJob job)
    {
        bool ok = false;
        QString reason;
        bool abandoned;
        {
            // Held for this read only. The open and the append below can block for seconds, and
            // record() takes the same mutex on the caller's thread.
            std::lock_guard<std::mutex> lock(shared_->mutex);
            abandoned = shared_->abandoned;
        }
        if (abandoned) {
            reason = QStringLiteral("the record was not stored: the program ended first");
        } else if (!store_ && job.serial <= failedThrough_) {
            // Handed over before the last open failed: that answer stands,
            // so a dead server costs one time-out, not one per record.
            reason = lastOpenError_;
        } else {
            // The store is opened for the first record and not in the constructor, which keeps the
            // connection on the writer thread and the caller free of the wait.
            if (!store_) {
                store_ = HistoryStore::open(location_, &reason);
                if (!store_) {
                    std::lock_guard<std::mutex> lock(shared_->mutex);
                    // Covers all that has been handed over up to now. If records 1 to 5 are queued
                    // when the open for record 1 fails, this becomes 5: records 2 to 5 get the
                    // same error at once, and record 6 tries to open again.
                    failedThrough_ = shared_->handed;
                    lastOpenError_ = reason;
                }
            }
            if (store_) {
                ok = store_->append(job.record, &reason);
                // Closed after a failure: the next record starts on a fresh
                // connection (a restarted server, a repaired file).
                if (!ok)
                    store_.reset();
            }
        }
        if (job.replyTo) {
            auto shared = shared_;
            QObject *replyTo = job.replyTo;
            // The reply carries its own reference to the shared block, since the recorder may be
            // gone when it runs. `alive` is read at that moment and not when posting, so a reply
            // still queued when the recorder goes is dropped without calling `done`.
            ThreadHandover::post(replyTo, [done = std::move(job.done), ok, reason, shared, replyTo] {
                if (shared->alive.load())
                    done(ok, reason);
                // Done in both cases, or the object would leak. Deferred, because the call is
                // being delivered through this very object.
                replyTo->deleteLater();
            });
        }
        // Counted after the reply was posted: when flush() returns true the replies are on their
        // way to the caller's thread, but `done` may not have run yet.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->finished;
        shared_->progressed.notify_all();
    }

    void close() { store_.reset(); }

private:
    QString location_;
    std::shared_ptr<RecorderShared> shared_;
    std::unique_ptr<HistoryStore> store_;
    quint64 failedThrough_ = 0;
    QString lastOpenError_;
};

// Together with the next limit this bounds the recorder's destructor: up to 3 s for queued
// records, then up to 2 s for the thread to stop, about 5 s in all.
constexpr int kDestructorFlushMs = 3000;
constexpr int kDestructorStopMs = 2000;
constexpr int kExitReapMs = 1000;

// Writer threads a recorder could not wait for. Each ends on its own once
// its driver call returns; they are joined and deleted here, at the latest
// when the application object goes.
std::mutex orphanMutex;
// Guarded by `orphanMutex`. The list owns its threads: reapOrphans() deletes each one it could
// join.
std::vector<QThread *> orphans;

bool reapOrphans(int msecs)
{
    // One deadline for the whole list, so with 1000 ms and a first thread that takes 700 ms the
    // second gets 300 ms. Once the time is up, threads that have already finished are still
    // collected, as wait() returns true for them at once.
    const QDeadlineTimer deadline(msecs);
    std::lock_guard<std::mutex> lock(orphanMutex);
    for (auto it = orphans.begin(); it != orphans.end();) {
        if ((*it)->wait(deadline)) {
            delete *it;
            it = orphans.erase(it);
        } else {
            // Stays in the list for a later call; deleting a QThread that is still running would
            // abort the program.
            ++it;
        }
    }
    return orphans.empty();
}

void adoptOrphan(QThread *thread)
{
    // A local static is initialised once, even with several threads, so the exit routine is
    // registered with the first orphan and not again. Qt runs it when the application object is
    // destroyed.
    static const bool registered = [] {
        qAddPostRoutine([] { reapOrphans(kExitReapMs); });
        return true;
    }();
    (void)registered;
    std::lock_guard<std::mutex> lock(orphanMutex);
    orphans.push_back(thread);
}

} // namespace

// Plain pointers, because neither object simply ends with the recorder: the worker is deleted on
// its own thread, and the thread either by the destructor or through the orphan list.
struct HistoryRecorder::Private {
    QString location;
    std::shared_ptr<RecorderShared> shared = std::make_shared<RecorderShared>();
    QThread *thread = nullptr;
    RecorderWorker *worker = nullptr;
};

HistoryRecorder::HistoryRecorder(const QString &location, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->location = location;
    // No parent is given: the thread may have to outlive the recorder, and a parent would delete
    // it while it runs.
    d->thread = new QThread;
    d->thread->setObjectName(QStringLiteral("zp4-history"));
    d->worker = new RecorderWorker(location, d->shared);
    // From here on the worker belongs to the other thread and is reached only by posted calls. Qt
    // moves no object that has a parent, so it is created without one.
    d->worker->moveToThread(d->thread);
    d->thread->start();
}

HistoryRecorder::~HistoryRecorder()
{
    // Comes first, while records are still stored and answered as usual. Setting the two flags
    // before this wait would drop records that only needed a moment.
    flush(kDestructorFlushMs);
    d->shared->alive.store(false);
    {
        std::lock_guard<std::mutex> lock(d->shared->mutex);
        d->shared->abandoned = true;
    }
    // The connection is closed on its own thread; then the thread ends.
    QThread *thread = d->thread;
    RecorderWorker *worker = d->worker;
    // Queued behind the remaining jobs, which `abandoned` cuts short. It captures the two pointers
    // and not `this`, because it may run after the recorder is gone.
    ThreadHandover::post(worker, [worker, thread] {
        worker->close();
        worker->deleteLater(); // at the latest when the thread finishes
        thread->quit();
    });
    if (thread->wait(kDestructorStopMs)) {
        delete thread;
    } else {
        // Still inside a driver call (a server that does not answer, a lock
        // held elsewhere): the program does not wait for it. The thread
        // ends on its own after that call and is joined later.
        adoptOrphan(thread);
    }
}

QString HistoryRecorder::location() const
{
    return d->location;
}

// Returns without waiting for the database. The record is copied into the job, so the caller may
// change or drop its own at once. Without `done` the outcome is not reported to the caller.
void HistoryRecorder::record(const HistoryRecord &record, std::function<void(bool, const QString &)> done)
{
    RecorderJob job;
    job.record = record;
    if (done) {
        job.done = std::move(done);
        job.replyTo = new QObject; // this thread's: `done` is queued to it
    }
    {
        std::lock_guard<std::mutex> lock(d->shared->mutex);
        // Counted before the job is posted, so a flush() that starts after this call includes the
        // record.
        job.serial = ++d->shared->handed;
    }
    RecorderWorker *worker = d->worker;
    // `mutable` lets the job be moved on into take() instead of copied.
    ThreadHandover::post(worker, [worker, job = std::move(job)]() mutable { worker->take(std::move(job)); });
}

// Waits for the records handed over before the call; later ones do not prolong it. With 7 handed
// over and 5 finished it waits until `finished` reaches 7. True means that they are dealt with,
// not that they were stored: a failed record counts as well.
bool HistoryRecorder::flush(int msecs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs < 0 ? 0 : msecs);
    std::unique_lock<std::mutex> lock(d->shared->mutex);
    const quint64 target = d->shared->handed;
    // The condition is tested before any waiting, so flush(0), or a negative time, which counts as
    // 0, simply tells whether the queue is done.
    return d->shared->progressed.wait_until(lock, deadline, [&] { return d->shared->finished >= target; });
}

// ---- Locations -------------------------------------------------------------

QString DefaultHistoryLocation()
{
    // Qt returns an empty text when it cannot determine the folder; the fallback then builds the
    // path from the home folder. Nothing is created here, openSqlite() makes the folder.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/zp4update/history.sqlite");
}

QString HistoryLocationText(const QString &location)
{
    if (!isPostgresUrl(location))
        return DisplayText::sanitize(location);
    PgLocation pg;
    QString ignored;
    // Rebuilt from its parts, so a password never comes along; one that
    // cannot be parsed shows only what it is.
    QString rest = location.mid(location.indexOf(QLatin1String("://")) + 3);
    // The query is cut off before the search for '@', because an '@' in an option's value would
    // otherwise be taken for the end of the user part, as in parsePgUrl().
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0)
        rest.truncate(q);
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && rest.left(at).contains(QLatin1Char(':'))) {
        // The user and where, without the password, so that the refusal
        // can say which URL it means.
        return DisplayText::sanitize(QStringLiteral("postgresql://") + rest.left(rest.indexOf(QLatin1Char(':')))
                                     + QStringLiteral(":***") + rest.mid(at));
    }
    // Reached for any other URL that does not parse, one with a password option in its query
    // included, so no part of it is shown.
    if (!parsePgUrl(location, &pg, &ignored))
        return QStringLiteral("postgresql://...");
    return pgLocationText(pg);
}

void HistoryTesting::setSqliteBusyTimeout(int msecs)
{
    busyTimeoutOverride.store(msecs > 0 ? msecs : 0);
}

void HistoryTesting::setPostgresConnectTimeout(int seconds)
{
    connectTimeoutOverride.store(seconds > 0 ? seconds : 0);
}

bool HistoryTesting::reapAbandonedThreads(int msecs)
{
    // False means that at least one thread is still inside its driver call; it stays in the list,
    // and the call can be repeated.
    return reapOrphans(msecs);
}
