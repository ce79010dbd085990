#pragma once
// The update history printed or saved: the terminal's table, CSV and JSON.
// The --history mode and the window's history panel use the same ones.

#include "history/updatehistory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace HistoryFormat {

// The station's local time of the record with its offset,
// "2026-12-16 12:49:17 +09:00".
QString localTime(const HistoryRecord &record);
// "1A2B": the image's CRC as the log and the report print it.
QString crcText(quint16 crc);

// The columns of the table (and of the window's list), and one record's
// cells in them: device texts as visible ASCII (DisplayText), other texts
// sanitized, "-" for nothing.
QStringList tableHeader();
QStringList tableCells(const HistoryRecord &record);
// A plain-text table for a terminal, one line per record, newest first as given.
QString table(const QList<HistoryRecord> &records);

// RFC 4180: a header row of the JSON's field names (with "localTime" and
// "imageName", "imageCrc", "imageSha256" for the image), then one row per
// record; every cell quoted when it needs it, lines ended by CRLF, UTF-8
// after a byte-order mark, as the fleet report's CSV. A text cell that starts with
// = + - @ (or a tab or carriage return) gets a leading ' so that a
// spreadsheet shows it instead of running it as a formula.
QByteArray csv(const QList<HistoryRecord> &records);

// Filter values typed by a user: "02-5A-50-34-00-02" from twelve
// hexadecimal digits with or without '-', ':' or '.' between them, and
// the verdict names of the history without regard to case; empty when the
// text is neither.
QString normalizedMac(const QString &text);
QString verdictName(const QString &text);
QStringList verdictNames();

// A JSON array of objects with the true texts (JSON-escaped).
QByteArray json(const QList<HistoryRecord> &records);

} // namespace HistoryFormat
