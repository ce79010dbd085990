#pragma once
// A throwaway PostgreSQL server for the tests, stopped and removed with the
// fixture, where the superuser zp4test logs in without a password.
//
// POSIX (pgcluster_posix.cpp): a cluster made with initdb in a temporary
// directory, listening only on a unix socket in that directory (no TCP).
// PostgreSQL refuses to run as root, so under root the directory is given
// to the `postgres` user and the server runs as that user. The binaries come
// from /usr/lib/postgresql/<version>/bin. A test program without them fails
// (the test machines have them).
//
// Windows (pgcluster_win.cpp): the server named by ZP4_PG_SERVER=host:port,
// one of this test's own (scripts/wine-run starts one in the test's network
// for the tests that ask), each test's databases in it.
//
// Either way ZP4_NO_POSTGRES=1 lets a developer skip the PostgreSQL rows.

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PgCluster {
public:
    static bool skipped() { return qEnvironmentVariableIntValue("ZP4_NO_POSTGRES") == 1; }

    ~PgCluster() { stop(); }

    bool start(QString *error);
    void stop();

    int port() const { return port_; }

    // A new, empty database and the URL the program takes for it.
    QString createDatabase(const QString &name, QString *error);
    QString url(const QString &database) const;

    // A connection of the test's own, as the superuser (name: `connection`).
    QSqlDatabase connect(const QString &connection, const QString &database) const;

private:
    bool execAdmin(const QString &sql, QString *error) const;
    // Waits until the server answers; false with the reason.
    bool waitUntilAnswering(QString *error) const;
#ifndef Q_OS_WIN
    void startAsServerUser(QProcess &p, const QString &exe, const QStringList &args) const;
    QString bin_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> server_;
    bool asPostgres_ = false;
#endif
    QString host_; // a socket directory, or an address
    int port_ = 0;
};
