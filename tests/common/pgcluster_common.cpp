#include "pgcluster.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

// What the two systems share: the server is reached at host_:port_.

QString PgCluster::createDatabase(const QString &name, QString *error)
{
    if (!execAdmin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error))
        return {};
    return url(name);
}

QSqlDatabase PgCluster::connect(const QString &connection, const QString &database) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(host_);
    db.setPort(port_);
    db.setUserName(QStringLiteral("zp4test"));
    db.setDatabaseName(database);
    db.open();
    return db;
}

bool PgCluster::execAdmin(const QString &sql, QString *error) const
{
    static int serial = 0;
    const QString name = QStringLiteral("pgcluster-admin-%1").arg(++serial);
    bool ok = false;
    {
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

bool PgCluster::waitUntilAnswering(QString *error) const
{
    QString why;
    for (int i = 0; i < 300; ++i) {
        if (execAdmin(QStringLiteral("SELECT 1"), &why))
            return true;
#ifndef Q_OS_WIN
        if (server_ && server_->state() == QProcess::NotRunning) {
            *error = QStringLiteral("the PostgreSQL server ended: %1").arg(QString::fromLocal8Bit(server_->readAll()));
            return false;
        }
#endif
        QThread::msleep(50);
    }
    *error = QStringLiteral("the PostgreSQL server did not answer within 15 s: %1").arg(why);
    return false;
}
