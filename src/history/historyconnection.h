#pragma once
// One connection to a history's database, SQLite or PostgreSQL, opened as
// a writer or a reader needs it, on the thread that opened it: the
// statements and transactions every part of the store runs through, and
// the driver's errors as a message can show them.

#include <QSqlDatabase>
#include <QString>

#include <memory>

class QSqlError;
class QSqlQuery;

class HistoryConnection {
public:
    enum class Backend { Sqlite, Postgres };

    // `location`: a SQLite file (made with its folder by a writer) or a
    // PostgreSQL URL. A reader's connection changes nothing there (see
    // HistoryStore::openForReading). Null with the reason on failure.
    static std::unique_ptr<HistoryConnection> open(const QString &location, bool reader, QString *error);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection &) = delete;
    HistoryConnection &operator=(const HistoryConnection &) = delete;

    Backend backend() const { return backend_; }
    bool isReader() const { return reader_; }
    QSqlDatabase &database() { return db_; }
    // The location as a message shows it.
    const QString &locationText() const { return locationText_; }

    bool exec(const QString &sql, QString *error, QSqlQuery *out = nullptr);
    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();
    // SQLite: the journal to WAL, waiting out another connection's lock
    // within the busy time-out.
    bool switchToWal(QString *error);

private:
    HistoryConnection(const QString &location, bool reader);
    bool openSqlite(const QString &path, QString *error);
    bool openPostgres(const QString &location, QString *error);

    Backend backend_ = Backend::Sqlite;
    QString connectionName_;
    QString locationText_;
    QSqlDatabase db_;
    int busyTimeoutMs_; // SQLite only
    bool reader_;
};

// What the driver said, on one line and safe to show.
QString sqlText(const QSqlError &e);
