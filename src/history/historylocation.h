#pragma once
// Where a history lives: a SQLite file name, or a PostgreSQL URL
// "postgresql://[user@][host][:port]/dbname[?host=/dir&port=N&sslmode=M]",
// and how a location is shown without anything secret.

#include <QString>

// $XDG_DATA_HOME/zp4update/history.sqlite (the user's data directory).
QString defaultHistoryLocation();
// A location fit for a log line or a message: the file name, or the
// PostgreSQL URL without anything secret.
QString historyLocationText(const QString &location);

namespace HistoryLocation {

// A PostgreSQL URL's parts.
struct Postgres {
    QString user, host, database, socketDir, sslmode;
    int port = 0;
};

bool isPostgresUrl(const QString &location);
// False with the reason for a URL this program does not take (one with a
// password among them).
bool parsePostgresUrl(const QString &location, Postgres *out, QString *error);

} // namespace HistoryLocation
