#include "pgcluster.h"

bool PgCluster::start(QString *error)
{
    const QString server = qEnvironmentVariable("ZP4_PG_SERVER");
    const int colon = int(server.lastIndexOf(QLatin1Char(':')));
    bool portOk = false;
    if (colon > 0)
        port_ = server.mid(colon + 1).toInt(&portOk);
    if (!portOk) {
        *error = QStringLiteral("no PostgreSQL server for this test: ZP4_PG_SERVER=host:port names one where the "
                                "superuser zp4test logs in without a password (scripts/wine-run starts one for the "
                                "tests that ask; ZP4_NO_POSTGRES=1 skips these rows)");
        return false;
    }
    host_ = server.left(colon);
    return waitUntilAnswering(error);
}

// The server is the runner's: it goes with the test's session.
void PgCluster::stop() {}

QString PgCluster::url(const QString &database) const
{
    return QStringLiteral("postgresql://zp4test@%1:%2/%3").arg(host_).arg(port_).arg(database);
}
