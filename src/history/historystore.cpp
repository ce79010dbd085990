/*
 * Appends update records to a history, one transaction each, and searches them with optional
 * filters. Both ways of opening end in openStore(), which makes the connection, then settles the
 * schema and, for a writer, prepares the one INSERT that append() uses again for each record. The
 * schema version noted there decides which table query() reads, and whether it runs any SQL at
 * all. macKey() and storable() shape text both on storing and on searching, so a filter is
 * compared with the form that was stored.
 */
#include "history/historystore.h"

#include "history/historyconnection.h"
#include "history/historyschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Upper case, separators gone: the form MACs are compared in.
QString macKey(const QString &mac)
{
    QString key;
    key.reserve(mac.size());
    for (QChar c : mac) {
        if (c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' '))
            continue;
        // Only ASCII a to z is raised, by the fixed distance of 32 ('a' is 97, 'A' is 65), so the
        // locale has no say: "00-80-a3" becomes "0080A3". Other characters pass through as they
        // are.
        key += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
    }
    return key;
}

// PostgreSQL text holds no U+0000; both stores replace it the same way so
// that they keep the same record.
QString storable(const QString &text)
{
    // Qt binds a null QString as SQL NULL, whereas QString("") is empty without being null.
    if (text.isNull())
        return QString(""); // NOT NULL columns: an absent text is an empty one
    QString s = text;
    s.replace(QChar(0), QChar(0xFFFD));
    return s;
}

// An empty result means the record can be stored. append() asks before it begins a transaction, so
// a refused record never reaches the database.
QString invalidRecordReason(const HistoryRecord &r)
{
    if (!r.started.isValid())
        return QStringLiteral("the record has no start time");
    // An empty hash passes, so a record may go without one. Otherwise it is the 32 raw bytes,
    // which append() writes as 64 hex digits.
    if (!r.imageSha256.isEmpty() && r.imageSha256.size() != 32)
        return QStringLiteral("the record's image SHA-256 is %1 bytes, not 32").arg(r.imageSha256.size());
    return {};
}

// recordFrom() reads these columns by position, so a change of order or a new column has to be
// made in both. mac_key is left out because it is derived from mac and only serves comparisons.
const char *const kColumns =
    "id, started, utc_offset, host, user_name, front_end, address, port, mac, model, version_before, "
    "version_after, image_name, image_crc, image_sha256, verdict, failed_phase, seconds, program_version";

// The query must stand on a row selected with kColumns.
HistoryRecord recordFrom(const QSqlQuery &q)
{
    HistoryRecord r;
    r.id = q.value(0).toLongLong();
    r.started = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
    r.utcOffsetSeconds = q.value(2).toInt();
    r.host = q.value(3).toString();
    r.user = q.value(4).toString();
    r.frontEnd = q.value(5).toString();
    r.address = q.value(6).toString();
    r.port = q.value(7).toInt();
    r.mac = q.value(8).toString();
    r.model = q.value(9).toString();
    r.versionBefore = q.value(10).toString();
    r.versionAfter = q.value(11).toString();
    r.imageName = q.value(12).toString();
    // The column is a plain integer, so a CRC of 0xFFFF is stored as 65535 and narrowed back to 16
    // bits here.
    r.imageCrc = quint16(q.value(13).toInt());
    r.imageSha256 = QByteArray::fromHex(q.value(14).toString().toLatin1());
    r.verdict = q.value(15).toString();
    r.failedPhase = q.value(16).toString();
    r.seconds = q.value(17).toDouble();
    r.programVersion = q.value(18).toString();
    return r;
}

} // namespace

// Defined here because the header only declares HistoryConnection and QSqlQuery, and the
// unique_ptr members need the complete types to destroy them.
HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore()
{
    // The statement goes before its connection.
    insert_.reset();
    connection_.reset();
}

int HistoryStore::schemaVersion() const
{
    return version_;
}

std::unique_ptr<HistoryStore> HistoryStore::open(const QString &location, QString *error)
{
    return openStore(location, false, error);
}

std::unique_ptr<HistoryStore> HistoryStore::openForReading(const QString &location, QString *error)
{
    return openStore(location, true, error);
}

std::unique_ptr<HistoryStore> HistoryStore::openStore(const QString &location, bool reader, QString *error)
{
    QString reason;
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<HistoryStore> store(new HistoryStore);
    store->connection_ = HistoryConnection::open(location, reader, &reason);
    HistoryConnection *c = store->connection_.get();
    // Each later step runs only while ok holds, so a null connection is never dereferenced and the
    // first failure's reason is the one reported.
    bool ok = c != nullptr;
    if (reader) {
        ok = ok && HistorySchema::inspect(*c, &store->version_, &reason);
        // Version 0 leaves a valid store without a table, for which query() returns no records.
        store->hasTable_ = store->version_ >= 1;
    } else {
        ok = ok && HistorySchema::migrate(*c, &reason);
        if (ok) {
            store->version_ = HistorySchema::kVersion;
            // Prepared after the migration, since the statement names columns that an older schema
            // lacks.
            store->insert_ = std::make_unique<QSqlQuery>(c->database());
            ok = store->insert_->prepare(QStringLiteral(
                "INSERT INTO updates (started, utc_offset, host, user_name, front_end, address, port, mac, mac_key, "
                "model, version_before, version_after, image_name, image_crc, image_sha256, verdict, failed_phase, "
                "seconds, program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
            if (!ok)
                reason = QStringLiteral("the history %1 cannot take records: %2")
                             .arg(c->locationText(), sqlText(store->insert_->lastError()));
        }
    }
    if (!ok) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return store;
}

bool HistoryStore::append(HistoryRecord &record, QString *error)
{
    QString reason = invalidRecordReason(record);
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!reason.isEmpty())
        return fail(QStringLiteral("the record was not stored: %1").arg(reason));
    // Must come before insert_ is used: a reader's store has none.
    if (connection_->isReader())
        return fail(QStringLiteral("the record was not stored: the history %1 was opened for reading").arg(connection_->locationText()));
    if (!connection_->begin(&reason))
        return fail(QStringLiteral("the record was not stored in %1: %2").arg(connection_->locationText(), reason));
    QSqlQuery &q = *insert_;
    // The 19 values follow the column order of the INSERT in openStore(); they are bound by
    // position, so the two lists must change together.
    const QList<QVariant> values{
        record.started.toMSecsSinceEpoch(),
        record.utcOffsetSeconds,
        storable(record.host),
        storable(record.user),
        storable(record.frontEnd),
        storable(record.address),
        record.port,
        storable(record.mac),
        storable(macKey(record.mac)),
        storable(record.model),
        storable(record.versionBefore),
        storable(record.versionAfter),
        storable(record.imageName),
        int(record.imageCrc),
        storable(QString::fromLatin1(record.imageSha256.toHex())),
        storable(record.verdict),
        storable(record.failedPhase),
        record.seconds,
        storable(record.programVersion),
    };
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    qint64 id = 0;
    // RETURNING makes the INSERT yield a row, and next() fetches it. The id, or the error, is
    // taken before finish() discards the result.
    bool ok = q.exec() && q.next();
    if (ok)
        id = q.value(0).toLongLong();
    else
        reason = sqlText(q.lastError());
    // SQLite refuses to commit while the statement is still open.
    q.finish();
    if (ok && !connection_->commit(&reason))
        ok = false;
    if (!ok) {
        connection_->rollback();
        return fail(QStringLiteral("the record was not stored in %1: %2").arg(connection_->locationText(), reason));
    }
    // Set only after the commit, so the caller's record never gets the id of a row that was rolled
    // back.
    record.id = id;
    return true;
}

bool HistoryStore::query(const HistoryFilter &filter, QList<HistoryRecord> *out, QString *error)
{
    if (!hasTable_) {
        if (out)
            out->clear();
        return true;
    }
    // Conditions and values grow in step, because the placeholders are bound by position. The
    // filters' values travel only as bound values, never inside the SQL text.
    QStringList where;
    QList<QVariant> values;
    if (filter.since.isValid()) {
        where << QStringLiteral("started >= ?");
        values << filter.since.toMSecsSinceEpoch();
    }
    if (!filter.mac.isEmpty()) {
        where << QStringLiteral("mac_key = ?");
        values << storable(macKey(filter.mac));
    }
    if (!filter.address.isEmpty()) {
        where << QStringLiteral("address = ?");
        values << storable(filter.address);
    }
    if (!filter.verdict.isEmpty()) {
        where << QStringLiteral("verdict = ?");
        values << storable(filter.verdict);
    }
    // latestPerMac picks each MAC's newest among the records the other
    // filters let through ("the last OK" per module with verdict OK).
    // Records without a MAC name no module and are left out.
    if (filter.latestPerMac)
        where << QStringLiteral("mac_key <> ''");
    const QString whereText = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    const QString columns = QString::fromLatin1(kColumns);
    QString sql;
    // Rows are numbered within each MAC from the newest down, and number 1 is kept. Of two records
    // with the same start time, the higher id counts as newer.
    if (filter.latestPerMac)
        sql = QStringLiteral("SELECT %1 FROM (SELECT %1, ROW_NUMBER() OVER (PARTITION BY mac_key ORDER BY started DESC, "
                             "id DESC) AS newest FROM %2%3) latest WHERE newest = 1")
                  .arg(columns, HistorySchema::source(version_), whereText);
    else
        sql = QStringLiteral("SELECT %1 FROM %2%3").arg(columns, HistorySchema::source(version_), whereText);
    sql += QStringLiteral(" ORDER BY started DESC, id DESC");
    // Zero or a negative limit means no limit. With latestPerMac it counts MACs, as it applies
    // after the older rows are dropped.
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery q(connection_->database());
    // The rows are walked once, so the result need not be kept for going back.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!ok || !q.exec()) {
        if (error)
            *error = QStringLiteral("the history %1 cannot be searched: %2").arg(connection_->locationText(), sqlText(q.lastError()));
        return false;
    }
    // Collected aside, so that a failure halfway leaves the caller's list untouched.
    QList<HistoryRecord> rows;
    while (q.next())
        rows << recordFrom(q);
    // next() returns false at the end and on an error alike; only lastError() tells a complete
    // result from a broken-off one.
    if (q.lastError().isValid()) {
        if (error)
            *error = QStringLiteral("the history %1 cannot be searched: %2").arg(connection_->locationText(), sqlText(q.lastError()));
        return false;
    }
    if (out)
        *out = std::move(rows);
    return true;
}
