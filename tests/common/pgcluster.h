/*
 * Picks the server binaries, makes a cluster in a temporary directory, and polls with a trivial
 * query until the server answers. Both processes go through one launch helper, so initdb and the
 * server run as the same user and the data directory's owner matches. Tests then create databases
 * and reach them by URL or through a Qt connection, both built from the socket directory and port
 * that start() set. The directory holds the socket as well as the data, so nothing can connect
 * after stop().
 */
#pragma once
// A throwaway PostgreSQL server for the tests: a cluster made with initdb in
// a temporary directory, listening only on a unix socket in that directory
// (no TCP), trust authentication, stopped and removed with the fixture.
// PostgreSQL refuses to run as root, so under root the directory is given
// to the `postgres` user and the server runs as that user.
//
// The binaries come from /usr/lib/postgresql/<version>/bin. A test program
// without them fails (the test machines have them); ZP4_NO_POSTGRES=1 lets
// a developer skip the PostgreSQL rows instead.

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

class PgCluster {
public:
    static bool skipped() { return qEnvironmentVariableIntValue("ZP4_NO_POSTGRES") == 1; }

    ~PgCluster() { stop(); }

    // Returns false with the reason in `error` at the first step that fails. What was set up by
    // then stays in the members until stop() or the destructor clears it.
    bool start(QString *error)
    {
        // Reversed name order tries 16 before 15. A version directory counts only if it holds both
        // initdb and postgres, since a client-only installation can leave a bin directory without
        // them.
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString &version : found) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/postgres"))) {
                bin_ = bin;
                break;
            }
        }
        if (bin_.isEmpty()) {
            *error = QStringLiteral("no PostgreSQL server binaries in /usr/lib/postgresql/*/bin "
                                    "(Debian: apt-get install postgresql; or set ZP4_NO_POSTGRES=1 to skip these rows)");
            return false;
        }
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zp4pg-XXXXXX"));
        if (!dir_->isValid()) {
            *error = QStringLiteral("no temporary directory for the cluster");
            return false;
        }
        // Must come before initdb: the temporary directory is open to its owner only, so the
        // postgres user could not create the data directory inside it.
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("postgres");
            if (!pw) {
                *error = QStringLiteral("running as root and there is no `postgres` user to run the server as");
                return false;
            }
            if (::chown(QFile::encodeName(dir_->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("cannot give %1 to the postgres user").arg(dir_->path());
                return false;
            }
            asPostgres_ = true;
        }
        // Gives 20000 to 59999. With no TCP listener the number only becomes part of the socket's
        // file name, so it cannot clash with a port in use elsewhere.
        port_ = 20000 + int(QRandomGenerator::global()->bounded(40000));
        const QString data = dir_->path() + QStringLiteral("/data");
        QProcess initdb;
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        start(initdb, bin_ + QStringLiteral("/initdb"),
              {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
               QStringLiteral("zp4test"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
               QStringLiteral("--no-sync")});
        if (!initdb.waitForFinished(60000) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0) {
            *error = QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(initdb.readAll()));
            return false;
        }
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::MergedChannels);
        // fsync off: the tests prove what the program does, not the disk.
        start(*server_, bin_ + QStringLiteral("/postgres"),
              {QStringLiteral("-D"), data, QStringLiteral("-k"), dir_->path(), QStringLiteral("-p"),
               QString::number(port_), QStringLiteral("-c"), QStringLiteral("listen_addresses="),
               QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
               QStringLiteral("max_connections=50")});
        // Proves only that the process was launched; the server accepts connections some time
        // later, hence the polling below.
        if (!server_->waitForStarted(10000)) {
            *error = QStringLiteral("the PostgreSQL server did not start");
            return false;
        }
        // 300 tries with 50 ms between them make the 15 s of the message, plus the time the
        // queries take. Refused connections are expected here, so `why` is dropped; a server that
        // has exited ends the wait early with its own output.
        for (int i = 0; i < 300; ++i) {
            QString why;
            if (execAdmin(QStringLiteral("SELECT 1"), &why))
                return true;
            if (server_->state() == QProcess::NotRunning) {
                *error = QStringLiteral("the PostgreSQL server ended: %1").arg(QString::fromLocal8Bit(server_->readAll()));
                return false;
            }
            QThread::msleep(50);
        }
        *error = QStringLiteral("the PostgreSQL server did not answer within 15 s");
        return false;
    }

    void stop()
    {
        // QProcess::terminate() would send SIGTERM, on which PostgreSQL waits for clients to
        // disconnect; SIGINT ends open sessions, so a connection a test left open does not hold
        // this up.
        if (server_ && server_->state() != QProcess::NotRunning) {
            ::kill(pid_t(server_->processId()), SIGINT); // fast shutdown
            if (!server_->waitForFinished(10000)) {
                server_->kill();
                server_->waitForFinished(5000);
            }
        }
        // The process goes before its directory, so the files are not removed under a running
        // server. Both pointers are then null, which makes a second stop() harmless.
        server_.reset();
        dir_.reset();
    }

    QString socketDir() const { return dir_ ? dir_->path() : QString(); }
    int port() const { return port_; }

    // A new, empty database and the URL the program takes for it.
    QString createDatabase(const QString &name, QString *error)
    {
        // Fails if the name already exists; the caller then gets an empty URL and the server's
        // text in `error`.
        if (!execAdmin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error))
            return {};
        return url(name);
    }
    QString url(const QString &database) const
    {
        return QStringLiteral("postgresql://zp4test@:%1/%2?host=%3").arg(port_).arg(database, socketDir());
    }

    // A connection of the test's own, as the superuser (name: `connection`).
    QSqlDatabase connect(const QString &connection, const QString &database) const
    {
        // The result may be closed: a failed open() is not reported here, so callers check
        // isOpen() and lastError().
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(socketDir());
        db.setPort(port_);
        db.setUserName(QStringLiteral("zp4test"));
        db.setDatabaseName(database);
        db.open();
        return db;
    }

private:
    void start(QProcess &p, const QString &exe, const QStringList &args) const
    {
        // setpriv replaces itself with the program it starts, so the process id that stop()
        // signals is the server's own.
        if (asPostgres_)
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"),
                                                           QStringLiteral("--init-groups"), QStringLiteral("--")}
                                                   + QStringList{exe} + args);
        else
            p.start(exe, args);
    }

    bool execAdmin(const QString &sql, QString *error) const
    {
        // Qt's connection names are shared by the whole process, so the counter is shared by all
        // clusters too.
        static int serial = 0;
        const QString name = QStringLiteral("pgcluster-admin-%1").arg(++serial);
        bool ok = false;
        {
            // The inner block destroys the query and the connection handle before
            // removeDatabase(), which warns about a connection still in use otherwise.
            QSqlDatabase db = connect(name, QStringLiteral("postgres"));
            if (db.isOpen()) {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    *error = q.lastError().text();
            } else {
                *error = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    QString bin_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> server_;
    int port_ = 0;
    bool asPostgres_ = false;
};
