#include "history/historyschema.h"

#include "history/historyconnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <iterator>

// `started` is an integer: milliseconds since 1970-01-01 UTC. Integers
// compare the same everywhere, where text would sort by the database's
// collation (PostgreSQL's locale collations may skip the punctuation of an
// ISO date). `mac_key` is the MAC reduced to what a comparison needs (upper
// case, no separators), so that "00:80:a3:..." finds "00-80-A3-..."
// through the index.

namespace {

using Backend = HistoryConnection::Backend;

constexpr qint64 kMigrationLockKey = 0x7A70345F68697374LL; // "zp4_hist"

// ---- The steps: each brings a database from the version before it to its own.

QStringList toVersion1(Backend backend)
{
    const QString id = backend == Backend::Sqlite ? QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")
                                                  : QStringLiteral("id BIGSERIAL PRIMARY KEY");
    QStringList sql;
    if (backend == Backend::Postgres)
        sql << QStringLiteral("CREATE TABLE zp4_schema (version INTEGER NOT NULL)")
            << QStringLiteral("INSERT INTO zp4_schema (version) VALUES (0)");
    sql << QStringLiteral("CREATE TABLE updates (%1, started BIGINT NOT NULL, host TEXT NOT NULL, "
                          "user_name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, "
                          "mac TEXT NOT NULL, model TEXT NOT NULL, version_before TEXT NOT NULL, "
                          "version_after TEXT NOT NULL, image_name TEXT NOT NULL, image_crc INTEGER NOT NULL, "
                          "verdict TEXT NOT NULL, failed_phase TEXT NOT NULL, seconds DOUBLE PRECISION NOT NULL)")
               .arg(id)
        << QStringLiteral("CREATE INDEX updates_started ON updates (started)");
    return sql;
}

QStringList toVersion2(Backend)
{
    return {
        QStringLiteral("ALTER TABLE updates ADD COLUMN utc_offset INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE updates ADD COLUMN front_end TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE updates ADD COLUMN image_sha256 TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE updates ADD COLUMN program_version TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE updates ADD COLUMN mac_key TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("UPDATE updates SET mac_key = UPPER(REPLACE(REPLACE(REPLACE(REPLACE(mac, ':', ''), "
                       "'-', ''), '.', ''), ' ', ''))"),
        QStringLiteral("CREATE INDEX updates_mac_started ON updates (mac_key, started)"),
    };
}

// kSteps[n - 1] makes version n.
using Step = QStringList (*)(Backend);
constexpr Step kSteps[] = {toVersion1, toVersion2};
static_assert(std::size(kSteps) == HistorySchema::kVersion, "one step per schema version");

// What takes a database at `version` to kVersion, the version number last.
QStringList stepsFrom(int version, Backend backend)
{
    QStringList sql;
    for (int v = version + 1; v <= HistorySchema::kVersion; ++v)
        sql << kSteps[v - 1](backend);
    if (version < HistorySchema::kVersion)
        sql << (backend == Backend::Sqlite ? QStringLiteral("PRAGMA user_version = %1").arg(HistorySchema::kVersion)
                                           : QStringLiteral("UPDATE zp4_schema SET version = %1").arg(HistorySchema::kVersion));
    return sql;
}

// ---- What is there

// The schema version, and whether the database holds tables that are not
// a history's.
bool readVersion(HistoryConnection &c, int *version, bool *foreign, QString *error)
{
    *foreign = false;
    QSqlQuery q(c.database());
    if (c.backend() == Backend::Sqlite) {
        if (!c.exec(QStringLiteral("PRAGMA user_version"), error, &q) || !q.next()) {
            if (error->isEmpty())
                *error = QStringLiteral("the schema version could not be read");
            return false;
        }
        *version = q.value(0).toInt();
        if (*version == 0) {
            QSqlQuery tables(c.database());
            if (!c.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), error, &tables)
                || !tables.next())
                return false;
            *foreign = tables.value(0).toInt() > 0;
        }
        return true;
    }
    if (!c.exec(QStringLiteral("SELECT to_regclass('zp4_schema') IS NOT NULL, to_regclass('updates') IS NOT NULL"), error, &q)
        || !q.next())
        return false;
    const bool hasSchema = q.value(0).toBool();
    const bool hasUpdates = q.value(1).toBool();
    *version = 0;
    if (hasSchema) {
        QSqlQuery v(c.database());
        if (!c.exec(QStringLiteral("SELECT max(version) FROM zp4_schema"), error, &v) || !v.next())
            return false;
        *version = v.value(0).toInt();
    }
    *foreign = !hasSchema && hasUpdates;
    return true;
}

// Why a writer leaves the database alone; empty when it may migrate it.
QString writerRefusal(const HistoryConnection &c, int version, bool foreign)
{
    if (foreign)
        return QStringLiteral("%1 is not an update history (it holds other tables): it is left as it is; choose "
                              "another location")
            .arg(c.locationText());
    if (version > HistorySchema::kVersion)
        return QStringLiteral("the history %1 was written by a newer version of this program (schema version %2; "
                              "this one knows up to %3): it is left as it is; use a newer program or another "
                              "history location")
            .arg(c.locationText())
            .arg(version)
            .arg(HistorySchema::kVersion);
    return {};
}

// ---- A writer's way there

// SQLite, looked at before anything is written (a newer database must stay
// exactly as it is, and switching the journal mode writes), then put in WAL
// mode. `current`: already at kVersion, nothing to migrate.
bool prepareSqlite(HistoryConnection &c, bool *current, QString *error)
{
    int v = 0;
    bool foreign = false;
    if (!readVersion(c, &v, &foreign, error)) {
        *error = QStringLiteral("the history %1 cannot be read: %2").arg(c.locationText(), *error);
        return false;
    }
    const QString refused = writerRefusal(c, v, foreign);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    if (!c.switchToWal(error)) {
        *error = QStringLiteral("the history %1 cannot be written: %2").arg(c.locationText(), *error);
        return false;
    }
    // FULL: a commit is on the disk before append() returns, so a record
    // reported as stored survives a power cut as well as a kill.
    if (!c.exec(QStringLiteral("PRAGMA synchronous=FULL"), error))
        return false;
    *current = v == HistorySchema::kVersion;
    return true;
}

// PostgreSQL, inside the migration's transaction: two stations starting on
// an empty database would both create. Rolls back on failure.
bool lockForMigration(HistoryConnection &c, QString *error)
{
    QSqlQuery lock(c.database());
    if (!lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"))) {
        *error = sqlText(lock.lastError());
        c.rollback();
        return false;
    }
    lock.addBindValue(kMigrationLockKey);
    if (!lock.exec()) {
        *error = QStringLiteral("the history %1 cannot be prepared: %2").arg(c.locationText(), sqlText(lock.lastError()));
        c.rollback();
        return false;
    }
    return true;
}

QString notMigrated(const HistoryConnection &c, const QString &why)
{
    return QStringLiteral("the history %1 cannot be brought to schema version %2: %3")
        .arg(c.locationText())
        .arg(HistorySchema::kVersion)
        .arg(why);
}

} // namespace

bool HistorySchema::migrate(HistoryConnection &c, QString *error)
{
    if (c.backend() == Backend::Sqlite) {
        bool current = false;
        if (!prepareSqlite(c, &current, error))
            return false;
        if (current)
            return true;
    }
    if (!c.begin(error)) {
        *error = QStringLiteral("the history %1 cannot be prepared: %2").arg(c.locationText(), *error);
        return false;
    }
    if (c.backend() == Backend::Postgres && !lockForMigration(c, error))
        return false;
    // Again inside the transaction: another process may have migrated it.
    int v = 0;
    bool foreign = false;
    if (!readVersion(c, &v, &foreign, error)) {
        c.rollback();
        *error = QStringLiteral("the history %1 cannot be read: %2").arg(c.locationText(), *error);
        return false;
    }
    const QString refused = writerRefusal(c, v, foreign);
    if (!refused.isEmpty()) {
        c.rollback();
        *error = refused;
        return false;
    }
    for (const QString &sql : stepsFrom(v, c.backend())) {
        if (!c.exec(sql, error)) {
            c.rollback();
            *error = notMigrated(c, *error);
            return false;
        }
    }
    if (!c.commit(error)) {
        c.rollback();
        *error = notMigrated(c, *error);
        return false;
    }
    return true;
}

// A reader takes the schema as it finds it: a newer one or another
// program's tables are refused as by a writer, an older one is read as it
// is (source()), and an empty database or file is a history without
// records. Nothing is migrated: that is a writer's job, which needs the
// right to write.
bool HistorySchema::inspect(HistoryConnection &c, int *version, QString *error)
{
    int v = 0;
    bool foreign = false;
    if (!readVersion(c, &v, &foreign, error)) {
        *error = QStringLiteral("the history %1 cannot be read: %2").arg(c.locationText(), *error);
        return false;
    }
    if (v > kVersion) {
        *error = QStringLiteral("the history %1 was written by a newer version of this program (schema version %2; "
                                "this one knows up to %3): use a newer program to read it")
                     .arg(c.locationText())
                     .arg(v)
                     .arg(kVersion);
        return false;
    }
    if (foreign) {
        *error = QStringLiteral("%1 is not an update history (it holds other tables)").arg(c.locationText());
        return false;
    }
    *version = v;
    return true;
}

// Version 1 lacks the columns that version 2 added, so a reader of such a
// history sees them as a migration would fill them (the MAC key computed
// as the migration computes it).
QString HistorySchema::source(int version)
{
    if (version >= 2)
        return QStringLiteral("updates");
    return QStringLiteral(
        "(SELECT id, started, 0 AS utc_offset, host, user_name, '' AS front_end, address, port, mac, "
        "UPPER(REPLACE(REPLACE(REPLACE(REPLACE(mac, ':', ''), '-', ''), '.', ''), ' ', '')) AS mac_key, model, "
        "version_before, version_after, image_name, image_crc, '' AS image_sha256, verdict, failed_phase, seconds, "
        "'' AS program_version FROM updates) AS updates");
}
