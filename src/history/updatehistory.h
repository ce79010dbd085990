#pragma once
// The history of every update attempt: one row per module and attempt,
// whichever front end ran it (the window, batch mode, a fleet run, the line
// view). Stored through Qt SQL in a local SQLite file, or in a PostgreSQL
// database shared by the stations of a line. The same schema and the same
// migrations serve both.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

struct HistoryRecord {
    qint64 id = 0;                 // given by the store; 0 before it is stored
    QDateTime started;             // UTC
    int utcOffsetSeconds = 0;      // the station's local offset from UTC when it started
    QString host;                  // the PC's host name
    QString user;                  // the user running the program
    QString frontEnd;              // "window", "batch", "fleet" or "line"
    QString address;               // the X-Port's address in its normal form
    int port = 0;                  // its TCP port
    QString mac;                   // "02-5A-50-34-00-02"; empty when unknown
    QString model;                 // as the module answered (true text)
    QString versionBefore;         // as found by the search
    QString versionAfter;          // as read after the restart; empty unless OK
    QString imageName;             // the file's name, or "built-in"
    quint16 imageCrc = 0;
    QByteArray imageSha256;        // 32 bytes; empty when no image was sent
    QString verdict;               // "OK", "NG", "not found", "refused", "interrupted", "error"
    QString failedPhase;           // as in the fleet report; empty after OK
    double seconds = 0;
    QString programVersion;
};

struct HistoryFilter {
    QDateTime since;               // invalid: no lower bound
    QString mac;                   // empty: any (compared without regard to case or separator)
    QString address;               // empty: any
    QString verdict;               // empty: any
    bool latestPerMac = false;     // only each MAC's newest record
    int limit = 0;                 // 0: no limit
};

// One connection to a history, used on the thread that opened it.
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
    struct Private;
    std::unique_ptr<Private> d;
};

// The process's one writer: a thread of its own holding the store's
// connection, records written in the order given. A record that cannot be
// stored is reported through `done` and never blocks or changes an update.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(const QString &location, QObject *parent = nullptr);
    ~HistoryRecorder() override; // waits for the records handed over (bounded)

    QString location() const;
    // `done` runs on the caller's thread: stored, or the reason it was not.
    // The caller's thread needs an event loop for it; it does not run once
    // the recorder is gone.
    void record(const HistoryRecord &record, std::function<void(bool stored, const QString &error)> done = {});
    // Waits up to `msecs` for every record handed over so far; false on time-out.
    bool flush(int msecs);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// $XDG_DATA_HOME/zp4update/history.sqlite (the user's data directory).
QString DefaultHistoryLocation();
// A location fit for a log line or a message: the file name, or the
// PostgreSQL URL without anything secret.
QString HistoryLocationText(const QString &location);
