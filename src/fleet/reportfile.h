#pragma once
// Reports and exports the user names (the fleet report, the line view's
// JSON and CSV, the history's CSV): only ever a regular file, written whole.

#include <QByteArray>
#include <QString>

// Whether `path` can take a report, found out before any module is
// contacted: a link, FIFO or device is refused; a check of a new name
// leaves nothing behind. False with the reason.
bool checkReportTarget(const QString &path, QString *error);

// Writes `bytes` through a temporary file in the same directory, renamed
// over `path`: a link at that name is replaced, never followed, and a
// reader sees the old file or the whole new one. A name that is not a
// regular file is refused. False with the reason.
bool writeFileReplacing(const QString &path, const QByteArray &bytes, QString *error);
