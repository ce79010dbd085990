/*
 * Turns the outcomes of a fleet run into an exit status, a text table, JSON and CSV reports and a
 * one-line tally. The functions only read the outcomes they are given and can be called in any
 * order. Verdicts pass through verdictName() in every output, so a module is described by the same
 * word everywhere. The table cleans its texts for display, while the two reports carry them as
 * they are and leave the escaping to QJsonDocument and csvCell().
 */
#include "fleet/fleetresult.h"

#include "core/text/displaytext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>

// These words also end up in the JSON and CSV reports, so changing one changes what a program
// reading the reports has to match. A value outside the enumeration gives an empty text.
QString verdictName(ModuleVerdict verdict)
{
    switch (verdict) {
    case ModuleVerdict::Pending: return QStringLiteral("not started");
    case ModuleVerdict::Updated: return QStringLiteral("OK");
    case ModuleVerdict::Failed: return QStringLiteral("NG");
    case ModuleVerdict::NotFound: return QStringLiteral("not found");
    case ModuleVerdict::Refused: return QStringLiteral("refused");
    case ModuleVerdict::Error: return QStringLiteral("error");
    case ModuleVerdict::Interrupted: return QStringLiteral("interrupted");
    }
    return QString();
}

// 0 when every module was updated, 1 when at least one answered the search but not all were
// updated, 2 when none answered. One Updated and one NotFound give 1; two NotFound give 2, and so
// does a list of Error, Interrupted or Pending modules.
int fleetExitStatus(const QList<ModuleOutcome> &modules)
{
    // An empty list must not count as a success: `allUpdated` starts false for it, and with
    // nothing found the status is 2.
    bool anyFound = false, allUpdated = !modules.isEmpty();
    for (const ModuleOutcome &m : modules) {
        // Found: a module answered the search (updated, failed or refused).
        anyFound |= m.verdict == ModuleVerdict::Updated || m.verdict == ModuleVerdict::Failed
            || m.verdict == ModuleVerdict::Refused;
        allUpdated &= m.verdict == ModuleVerdict::Updated;
    }
    if (allUpdated)
        return 0;
    return anyFound ? 1 : 2;
}

namespace {

// Keeps a table cell from being blank, which would be hard to tell from column padding.
QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// A module's text (read as Latin-1 from its bytes): visible ASCII only.
QString deviceText(const QString &text) { return orDash(DisplayText::fromDevice(text.toLatin1())); }

// Four upper-case hex digits without a prefix, zero-padded: 0x1F becomes "001F".
QString crcText(quint16 crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(); }

// The module's record in the history, for the summary table: "yes", "no",
// or "-" while there is no answer (or no attempt to record).
QString recordedText(const ModuleOutcome &m)
{
    switch (m.recording) {
    case ModuleOutcome::Recording::Stored: return QStringLiteral("yes");
    case ModuleOutcome::Recording::NotStored: return QStringLiteral("no");
    case ModuleOutcome::Recording::NotYet: break;
    }
    return QStringLiteral("-");
}

// False for a refused record and for one without an answer yet; the reports tell the two apart by
// recordError.
bool recorded(const ModuleOutcome &m) { return m.recording == ModuleOutcome::Recording::Stored; }

// The local time with its offset from UTC, as the history keeps a station's
// time: "2026-01-02T12:04:05.000+09:00" (never a time that names no zone).
QString timeWithOffset(const QDateTime &t)
{
    // An unset time becomes an empty text, so the report still has the field.
    if (!t.isValid())
        return QString();
    const int offset = t.offsetFromUtc();
    // The sign is taken off first, so that the division and remainder below work on a positive
    // number: an offset of -12600 seconds is 210 minutes, 3 hours and 30 minutes, shown as
    // "-03:30".
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString summaryTable(const QList<ModuleOutcome> &modules)
{
    // Cells are matched to headings by position alone, so a new column needs its place in both
    // this list and the row below.
    const QStringList header{QStringLiteral("address"), QStringLiteral("MAC"), QStringLiteral("model"),
                             QStringLiteral("version"), QStringLiteral("verdict"), QStringLiteral("failed in"),
                             QStringLiteral("seconds"), QStringLiteral("recorded")};
    QList<QStringList> rows{header};
    for (const ModuleOutcome &m : modules) {
        rows << QStringList{DisplayText::sanitize(m.target.name()), orDash(DisplayText::sanitize(m.mac)),
                            deviceText(m.model),
                            deviceText(m.versionBefore) + QStringLiteral(" -> ") + deviceText(m.versionAfter),
                            verdictName(m.verdict), orDash(DisplayText::sanitize(m.failedPhase)),
                            QString::number(m.seconds, 'f', 1), recordedText(m)};
    }
    // Widths need a pass over all rows, heading included, before the first line can be written.
    QList<int> width(header.size(), 0);
    for (const QStringList &r : rows)
        for (int i = 0; i < r.size(); ++i)
            width[i] = std::max(width[i], int(r[i].size()));
    QString out;
    for (const QStringList &r : rows) {
        // Columns are padded to their widest cell plus two blanks, so a widest cell of 12
        // characters takes 14. The last column stays unpadded, which leaves no trailing blanks on
        // the line.
        QString line;
        for (int i = 0; i < r.size(); ++i)
            line += i + 1 < r.size() ? r[i].leftJustified(width[i] + 2) : r[i];
        out += line + QLatin1Char('\n');
    }
    return out;
}

QByteArray reportJson(const FleetReport &report)
{
    QJsonArray modules;
    for (const ModuleOutcome &m : report.modules) {
        // QJsonObject keeps its keys sorted, so the order written here is not the order in the
        // output. Seconds are rounded to one decimal: 12.34 becomes 123 tenths, then 12.3.
        QJsonObject o{{"address", m.target.address},
                      {"port", m.target.port},
                      {"mac", m.mac},
                      {"model", m.model},
                      {"versionBefore", m.versionBefore},
                      {"versionAfter", m.versionAfter},
                      {"verdict", verdictName(m.verdict)},
                      {"failedPhase", m.failedPhase},
                      {"seconds", qRound(m.seconds * 10) / 10.0},
                      {"advice", QJsonArray::fromStringList(m.advice)}};
        // `log`, `logError`, `recordError` and `image` appear only when they apply, so a reader of
        // the report has to allow for their absence.
        if (!m.logFile.isEmpty())
            o.insert("log", m.logFile);
        if (!m.logError.isEmpty())
            o.insert("logError", m.logError);
        o.insert("recorded", recorded(m));
        if (m.recording == ModuleOutcome::Recording::NotStored)
            o.insert("recordError", m.recordError);
        // The image this module was sent, present only if one was; the image under the root object
        // is that of the whole run.
        if (m.imageSent)
            o.insert("image", QJsonObject{{"crc", crcText(m.imageCrc)},
                                          {"sha256", QString::fromLatin1(m.imageSha256.toHex())}});
        modules.append(o);
    }
    const QJsonObject root{
        {"program", QStringLiteral("zp4update")},
        {"version", report.programVersion},
        {"image", QJsonObject{{"source", report.imageSource},
                              {"crc", crcText(report.imageCrc)},
                              {"sha256", QString::fromLatin1(report.imageSha256.toHex())}}},
        {"started", timeWithOffset(report.started)},
        {"finished", timeWithOffset(report.finished)},
        {"interrupted", report.interrupted},
        {"exitStatus", report.exitStatus},
        {"modules", modules}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// A text a spreadsheet would take for a formula is made plain text, then
// quoted when it holds a separator, a quote or a line end.
QString csvCell(QString text)
{
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before the quoting, so that it ends up inside the quotes. The text
    // =A,"B" first becomes '=A,"B" and then "'=A,""B""". A plain negative number such as -5 is
    // changed too, to '-5.
    if (!text.isEmpty() && formulaStart.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added; the other way round, the outer
        // pair would be doubled as well.
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// One line per module under a heading line, with every cell passed through csvCell(). Unlike in
// the JSON, no column is left out: what does not apply is an empty cell, since a missing one would
// shift the cells after it.
QByteArray reportCsv(const FleetReport &report)
{
    const QStringList header{QStringLiteral("address"),  QStringLiteral("port"),          QStringLiteral("mac"),
                             QStringLiteral("model"),    QStringLiteral("versionBefore"), QStringLiteral("versionAfter"),
                             QStringLiteral("verdict"),  QStringLiteral("failedPhase"),   QStringLiteral("seconds"),
                             QStringLiteral("imageCrc"), QStringLiteral("imageSha256"),   QStringLiteral("advice"),
                             QStringLiteral("log"),      QStringLiteral("logError"),      QStringLiteral("recorded"),
                             QStringLiteral("recordError")};
    // The row lists below must keep the order of `header`, because nothing but the position ties a
    // value to its column.
    QList<QStringList> rows{header};
    for (const ModuleOutcome &m : report.modules) {
        rows << QStringList{m.target.address,
                            QString::number(m.target.port),
                            m.mac,
                            m.model,
                            m.versionBefore,
                            m.versionAfter,
                            verdictName(m.verdict),
                            m.failedPhase,
                            QString::number(qRound(m.seconds * 10) / 10.0, 'f', 1),
                            m.imageSent ? crcText(m.imageCrc) : QString(),
                            m.imageSent ? QString::fromLatin1(m.imageSha256.toHex()) : QString(),
                            m.advice.join(QStringLiteral(" / ")),
                            m.logFile,
                            m.logError,
                            recorded(m) ? QStringLiteral("true") : QStringLiteral("false"),
                            m.recording == ModuleOutcome::Recording::NotStored ? m.recordError : QString()};
    }
    QString out;
    for (const QStringList &row : std::as_const(rows)) {
        QStringList cells;
        for (const QString &cell : row)
            cells << csvCell(cell);
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The UTF-8 byte order mark in front lets a spreadsheet recognise the encoding; without it,
    // non-ASCII texts may be read in the local code page.
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

QString reportSummaryText(const QList<ModuleOutcome> &modules)
{
    // Fixes the order of the tally, and a verdict missing from this list would go uncounted.
    // Verdicts with no modules are left out: 12 updated and 1 failed give "OK 12 / NG 1".
    const ModuleVerdict order[] = {ModuleVerdict::Updated,  ModuleVerdict::Failed,      ModuleVerdict::NotFound,
                                   ModuleVerdict::Refused,  ModuleVerdict::Error,       ModuleVerdict::Interrupted,
                                   ModuleVerdict::Pending};
    QStringList parts;
    for (ModuleVerdict verdict : order) {
        const auto count = std::count_if(modules.cbegin(), modules.cend(),
                                         [verdict](const ModuleOutcome &m) { return m.verdict == verdict; });
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(verdictName(verdict)).arg(count);
    }
    // Counts refused records only, not those still without an answer. These modules are already in
    // the counts above, so the numbers can add up to more than the number of modules.
    const auto unrecorded = std::count_if(modules.cbegin(), modules.cend(), [](const ModuleOutcome &m) {
        return m.recording == ModuleOutcome::Recording::NotStored;
    });
    if (unrecorded > 0)
        parts << QStringLiteral("not recorded %1").arg(unrecorded);
    return parts.join(QStringLiteral(" / "));
}
