#include "fleet/historyformat.h"

#include "fleet/fleetresult.h"

#include "core/text/displaytext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace HistoryFormat {

namespace {

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// A module's text (its bytes read as Latin-1): visible ASCII only.
QString deviceText(const QString &text) { return orDash(DisplayText::fromDevice(text.toLatin1())); }

QString offsetText(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool isAsciiHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

QString utcText(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

} // namespace

QString normalizedMac(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('.'))
            continue;
        if (!isAsciiHexDigit(c))
            return QString();
        digits += c.toUpper();
    }
    if (digits.size() != 12)
        return QString();
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << digits.mid(i, 2);
    return pairs.join(QLatin1Char('-'));
}

QStringList verdictNames()
{
    return {QStringLiteral("OK"), QStringLiteral("NG"), QStringLiteral("not found"), QStringLiteral("refused"),
            QStringLiteral("interrupted"), QStringLiteral("error")};
}

QString verdictName(const QString &text)
{
    for (const QString &name : verdictNames())
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return name;
    return QString();
}

QString localTime(const HistoryRecord &record)
{
    const QDateTime local = record.started.toUTC().addSecs(record.utcOffsetSeconds);
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + offsetText(record.utcOffsetSeconds);
}

QString crcText(quint16 crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

QStringList tableHeader()
{
    return {QStringLiteral("started"), QStringLiteral("address"), QStringLiteral("MAC"), QStringLiteral("model"),
            QStringLiteral("version"), QStringLiteral("verdict"), QStringLiteral("failed in"),
            QStringLiteral("seconds"), QStringLiteral("image"), QStringLiteral("CRC"), QStringLiteral("by")};
}

QStringList tableCells(const HistoryRecord &r)
{
    const QString by = DisplayText::sanitize(r.user) + QLatin1Char('@') + DisplayText::sanitize(r.host)
        + QStringLiteral(" (") + DisplayText::sanitize(r.frontEnd) + QLatin1Char(')');
    return {localTime(r),
            DisplayText::sanitize(r.address) + QLatin1Char(':') + QString::number(r.port),
            orDash(DisplayText::sanitize(r.mac)),
            deviceText(r.model),
            deviceText(r.versionBefore) + QStringLiteral(" -> ") + deviceText(r.versionAfter),
            DisplayText::sanitize(r.verdict),
            orDash(DisplayText::sanitize(r.failedPhase)),
            QString::number(r.seconds, 'f', 1),
            orDash(DisplayText::shortened(r.imageName, 40)),
            r.imageSha256.isEmpty() ? QStringLiteral("-") : crcText(r.imageCrc),
            by};
}

QString table(const QList<HistoryRecord> &records)
{
    QList<QStringList> rows{tableHeader()};
    for (const HistoryRecord &r : records)
        rows << tableCells(r);
    QList<int> width(rows.constFirst().size(), 0);
    for (const QStringList &row : rows)
        for (int i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], int(row[i].size()));
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(width[i] + 2) : row[i];
        out += line + QLatin1Char('\n');
    }
    return out;
}

QByteArray csv(const QList<HistoryRecord> &records)
{
    // The names of the JSON's fields, as the fleet report's CSV has them.
    const QStringList header{"id", "started", "localTime", "host", "user", "frontEnd", "address", "port", "mac",
                             "model", "versionBefore", "versionAfter", "imageName", "imageCrc", "imageSha256",
                             "verdict", "failedPhase", "seconds", "programVersion"};
    QStringList lines{header.join(QLatin1Char(','))};
    for (const HistoryRecord &r : records) {
        const QStringList cells{QString::number(r.id),
                                utcText(r.started),
                                localTime(r),
                                csvCell(r.host),
                                csvCell(r.user),
                                csvCell(r.frontEnd),
                                csvCell(r.address),
                                QString::number(r.port),
                                csvCell(r.mac),
                                csvCell(r.model),
                                csvCell(r.versionBefore),
                                csvCell(r.versionAfter),
                                csvCell(r.imageName),
                                r.imageSha256.isEmpty() ? QString() : crcText(r.imageCrc),
                                QString::fromLatin1(r.imageSha256.toHex()),
                                csvCell(r.verdict),
                                csvCell(r.failedPhase),
                                QString::number(r.seconds, 'f', 1),
                                csvCell(r.programVersion)};
        lines << cells.join(QLatin1Char(','));
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray json(const QList<HistoryRecord> &records)
{
    QJsonArray array;
    for (const HistoryRecord &r : records) {
        QJsonObject o{{"id", r.id},
                      {"started", utcText(r.started)},
                      {"utcOffsetSeconds", r.utcOffsetSeconds},
                      {"host", r.host},
                      {"user", r.user},
                      {"frontEnd", r.frontEnd},
                      {"address", r.address},
                      {"port", r.port},
                      {"mac", r.mac},
                      {"model", r.model},
                      {"versionBefore", r.versionBefore},
                      {"versionAfter", r.versionAfter},
                      {"verdict", r.verdict},
                      {"failedPhase", r.failedPhase},
                      {"seconds", qRound(r.seconds * 10) / 10.0},
                      {"programVersion", r.programVersion}};
        QJsonObject image{{"name", r.imageName}};
        if (!r.imageSha256.isEmpty()) {
            image.insert("crc", crcText(r.imageCrc));
            image.insert("sha256", QString::fromLatin1(r.imageSha256.toHex()));
        }
        o.insert("image", image);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace HistoryFormat
