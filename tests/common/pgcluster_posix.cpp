#include "pgcluster.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

bool PgCluster::start(QString *error)
{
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
    host_ = dir_->path();
    port_ = 20000 + int(QRandomGenerator::global()->bounded(40000));
    const QString data = dir_->path() + QStringLiteral("/data");
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    startAsServerUser(initdb, bin_ + QStringLiteral("/initdb"),
                      {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                       QStringLiteral("zp4test"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    if (!initdb.waitForFinished(60000) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0) {
        *error = QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(initdb.readAll()));
        return false;
    }
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    // fsync off: the tests prove what the program does, not the disk.
    startAsServerUser(*server_, bin_ + QStringLiteral("/postgres"),
                      {QStringLiteral("-D"), data, QStringLiteral("-k"), dir_->path(), QStringLiteral("-p"),
                       QString::number(port_), QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                       QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                       QStringLiteral("max_connections=50")});
    if (!server_->waitForStarted(10000)) {
        *error = QStringLiteral("the PostgreSQL server did not start");
        return false;
    }
    return waitUntilAnswering(error);
}

void PgCluster::stop()
{
    if (server_ && server_->state() != QProcess::NotRunning) {
        ::kill(pid_t(server_->processId()), SIGINT); // fast shutdown
        if (!server_->waitForFinished(10000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
    }
    server_.reset();
    dir_.reset();
}

QString PgCluster::url(const QString &database) const
{
    return QStringLiteral("postgresql://zp4test@:%1/%2?host=%3").arg(port_).arg(database, host_);
}

void PgCluster::startAsServerUser(QProcess &p, const QString &exe, const QStringList &args) const
{
    if (asPostgres_)
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"),
                                                       QStringLiteral("--init-groups"), QStringLiteral("--")}
                                               + QStringList{exe} + args);
    else
        p.start(exe, args);
}
