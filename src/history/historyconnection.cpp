#include "history/historyconnection.h"
#include "history/historylocation.h"
#include "history/historytesting.h"

#include "platform/files.h"
#include "core/text/displaytext.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kDefaultBusyTimeoutMs = 5000;
// The longest pause between two tries of a SQLite step that does not wait
// for a lock itself (see switchToWal()).
constexpr int kLockedRetryPauseMs = 50;
constexpr int kConnectTimeoutSeconds = 5;
// A server that stops answering mid-statement (a pulled cable) would
// otherwise hold the writer for the kernel's retransmission time.
constexpr int kTcpUserTimeoutMs = 10000;

std::atomic<int> busyTimeoutOverride{0};
std::atomic<int> connectTimeoutOverride{0};
QAtomicInteger<quint64> connectionSerial{0};

// SQLite's "database is locked": SQLITE_BUSY or one of its extended codes.
// The Qt driver gives SQLite's result code as the native code.
bool sqliteBusy(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xFF) == 5;
}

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

// What the driver said, on one line and safe to show. Neither SQLite nor
// libpq puts a password into a message.
QString sqlText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver, Qt::CaseInsensitive) && driver.size() < 80)
        text = driver + QStringLiteral(": ") + text;
    text.replace(QLatin1Char('\n'), QLatin1String("; "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    text = text.simplified();
    return DisplayText::shortened(text.isEmpty() ? QStringLiteral("unknown database error") : text, 400);
}

HistoryConnection::HistoryConnection(const QString &location, bool reader)
    : connectionName_(QStringLiteral("zp4history-%1").arg(connectionSerial.fetchAndAddRelaxed(1))),
      locationText_(historyLocationText(location)), busyTimeoutMs_(kDefaultBusyTimeoutMs), reader_(reader)
{
}

HistoryConnection::~HistoryConnection()
{
    if (db_.isValid())
        db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

std::unique_ptr<HistoryConnection> HistoryConnection::open(const QString &location, bool reader, QString *error)
{
    std::unique_ptr<HistoryConnection> c(new HistoryConnection(location, reader));
    bool ok = false;
    if (location.trimmed().isEmpty()) {
        *error = QStringLiteral("no history location was given");
    } else if (HistoryLocation::isPostgresUrl(location)) {
        c->backend_ = Backend::Postgres;
        ok = c->openPostgres(location, error);
    } else {
        ok = c->openSqlite(location, error);
    }
    if (!ok)
        return nullptr;
    return c;
}

bool HistoryConnection::exec(const QString &sql, QString *error, QSqlQuery *out)
{
    QSqlQuery q(db_);
    if (!q.exec(sql)) {
        *error = sqlText(q.lastError());
        return false;
    }
    if (out)
        *out = std::move(q);
    return true;
}

bool HistoryConnection::begin(QString *error)
{
    // IMMEDIATE takes the write lock now (waiting the busy time-out):
    // a deferred transaction that later wants to write can fail at once
    // in WAL mode instead of waiting.
    return exec(backend_ == Backend::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error);
}

bool HistoryConnection::commit(QString *error)
{
    return exec(QStringLiteral("COMMIT"), error);
}

void HistoryConnection::rollback()
{
    QString ignored;
    exec(QStringLiteral("ROLLBACK"), &ignored);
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
bool HistoryConnection::switchToWal(QString *error)
{
    const QDeadlineTimer deadline(busyTimeoutMs_);
    int pauseMs = 1;
    bool shortened = false;
    QSqlError failure;
    QString answer;
    for (;;) {
        {
            // The read lock goes with the statement, at the end of this block.
            QSqlQuery mode(db_);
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
    if (shortened && !exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs_), error))
        return false;
    if (answer.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return true;
    *error = failure.isValid() ? sqlText(failure) : QStringLiteral("its journal cannot be switched to WAL (is it read-only?)");
    return false;
}

bool HistoryConnection::openSqlite(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // A regular file or a name not taken yet, as the report and the logs:
    // SQLite would follow a link planted there (and make its target) and
    // leave a journal beside a device such as /dev/null.
    PlatformFiles::Entry entry;
    QString why;
    if (!PlatformFiles::inspect(path, &entry, &why)) {
        *error = QStringLiteral("the history %1 cannot be opened: %2").arg(locationText_, why);
        return false;
    }
    switch (entry.kind) {
    case PlatformFiles::Kind::Missing:
        if (reader_) {
            // A look makes no file.
            *error = QStringLiteral("the history %1 does not exist").arg(locationText_);
            return false;
        }
        break;
    case PlatformFiles::Kind::Regular:
        // Refused now, not at the first record: SQLite would open a file it
        // may only read without a word (in WAL mode nothing is written
        // until then).
        if (!reader_ && !PlatformFiles::checkWritable(path, &why)) {
            *error = QStringLiteral("the history %1 cannot be written: %2").arg(locationText_, why);
            return false;
        }
        break;
    case PlatformFiles::Kind::Directory:
        *error = QStringLiteral("the history %1 is a folder, not a file").arg(locationText_);
        return false;
    case PlatformFiles::Kind::Link:
        *error = QStringLiteral("the history %1 is a symbolic link, which is not followed").arg(locationText_);
        return false;
    case PlatformFiles::Kind::Other:
        *error = QStringLiteral("the history %1 is not a regular file (a FIFO, socket or device)").arg(locationText_);
        return false;
    }
    if (!reader_ && !QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("the folder of the history %1 cannot be created").arg(locationText_);
        return false;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!db_.isValid()) {
        *error = QStringLiteral("the SQLite driver of Qt is missing (Debian: libqt6sql6-sqlite)");
        return false;
    }
    busyTimeoutMs_ = busyTimeoutOverride.load() > 0 ? busyTimeoutOverride.load() : kDefaultBusyTimeoutMs;
    QStringList options{QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_)};
    const SqliteRead mode = reader_ ? sqliteReadMode(path) : SqliteRead::QueryOnly;
    if (reader_ && mode != SqliteRead::QueryOnly)
        options << QStringLiteral("QSQLITE_OPEN_READONLY");
    if (reader_ && mode == SqliteRead::Immutable) {
        options << QStringLiteral("QSQLITE_OPEN_URI");
        QUrl uri = QUrl::fromLocalFile(info.absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        db_.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    } else {
        db_.setDatabaseName(info.absoluteFilePath());
    }
    db_.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db_.open()) {
        *error = QStringLiteral("the history %1 cannot be opened: %2").arg(locationText_, sqlText(db_.lastError()));
        return false;
    }
    if (reader_ && mode == SqliteRead::QueryOnly && !exec(QStringLiteral("PRAGMA query_only = ON"), &why)) {
        *error = QStringLiteral("the history %1 cannot be opened for reading: %2").arg(locationText_, why);
        return false;
    }
    return true;
}

bool HistoryConnection::openPostgres(const QString &location, QString *error)
{
    HistoryLocation::Postgres pg;
    if (!HistoryLocation::parsePostgresUrl(location, &pg, error))
        return false;
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
    if (!db_.isValid()) {
        *error = QStringLiteral("the PostgreSQL driver of Qt is missing (Debian: libqt6sql6-psql)");
        return false;
    }
    // A socket directory in the query wins over the host, as with libpq.
    const QString host = !pg.socketDir.isEmpty() ? pg.socketDir : pg.host;
    if (!host.isEmpty())
        db_.setHostName(host);
    if (pg.port)
        db_.setPort(pg.port);
    if (!pg.user.isEmpty())
        db_.setUserName(pg.user);
    db_.setDatabaseName(pg.database);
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
    db_.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db_.open()) {
        *error = QStringLiteral("the history %1 cannot be reached: %2").arg(locationText_, sqlText(db_.lastError()));
        return false;
    }
    QString why;
    if (reader_ && !exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), &why)) {
        *error = QStringLiteral("the history %1 cannot be opened for reading: %2").arg(locationText_, why);
        return false;
    }
    return true;
}

void HistoryTesting::setSqliteBusyTimeout(int msecs)
{
    busyTimeoutOverride.store(msecs > 0 ? msecs : 0);
}

void HistoryTesting::setPostgresConnectTimeout(int seconds)
{
    connectTimeoutOverride.store(seconds > 0 ? seconds : 0);
}
