#pragma once
// One connection to a history, used on the thread that opened it: records
// appended one transaction each, and searched. Stored through Qt SQL in a
// local SQLite file, or in a PostgreSQL database shared by the stations of
// a line.

#include "history/historyrecord.h"

#include <QList>
#include <QString>

#include <memory>

class HistoryConnection;
class QSqlQuery;

class HistoryStore {
public:
    // `location`: a file name (SQLite, created with its directory when
    // missing) or "postgresql://user@host[:port]/dbname" (a password in the
    // URL is refused: libpq takes it from PGPASSWORD or the password file).
    // Opens it for writing: creates or migrates the schema, waiting for
    // another writer's lock as append() does (SQLite: the busy time-out,
    // 5 s). A SQLite file this process may not write is refused here, not
    // at the first record. Null with the reason on failure.
    static std::unique_ptr<HistoryStore> open(const QString &location, QString *error);
    // Opens it for reading (--history, the history panel) and changes
    // nothing there: nothing is made where nothing is, a SQLite file keeps
    // its bytes and its journal mode and gets no -wal or -shm file that
    // outlives the store, a PostgreSQL session is read-only. A file the
    // user may only read (a copy handed to a supervisor) is read. An older
    // schema is read as it is (a writer migrates it); a newer one or
    // another program's tables are refused; an empty database holds no
    // records. append() refuses. Null with the reason on failure.
    static std::unique_ptr<HistoryStore> openForReading(const QString &location, QString *error);
    ~HistoryStore();

    // One transaction per record; false with the reason (the store is
    // unchanged then).
    bool append(HistoryRecord &record, QString *error);
    // Newest first.
    bool query(const HistoryFilter &filter, QList<HistoryRecord> *out, QString *error);
    int schemaVersion() const;

private:
    HistoryStore();
    static std::unique_ptr<HistoryStore> openStore(const QString &location, bool reader, QString *error);

    std::unique_ptr<HistoryConnection> connection_;
    std::unique_ptr<QSqlQuery> insert_; // a writer's prepared statement
    int version_ = 0;
    bool hasTable_ = true; // false: a reader found no history there yet
};
