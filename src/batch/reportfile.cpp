#include "reportfile.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString temporaryTemplate(const QString &path)
{
    return QFileInfo(path).absoluteDir().filePath(QStringLiteral(".zp4report-XXXXXX"));
}

} // namespace

// The report is written only as a regular file: a name that is a link, a
// FIFO or a device is refused. Opening an existing file checks that it can
// be written without changing it (no create, no truncate, no blocking on a
// FIFO); a new one is tried as a temporary file in its directory, which is
// removed again, so the check leaves nothing behind.
bool CheckReportTarget(const QString &path, QString *error)
{
    PlatformFiles::Entry entry;
    if (!PlatformFiles::inspect(path, &entry, error))
        return false;
    if (entry.kind == PlatformFiles::Kind::Regular)
        return PlatformFiles::checkWritable(path, error);
    if (entry.kind != PlatformFiles::Kind::Missing) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QTemporaryFile probe(temporaryTemplate(path));
    if (!probe.open()) {
        *error = probe.errorString();
        return false;
    }
    return true;
}

// Writes the file through a temporary file in the same directory, renamed
// over the final name: rename replaces a name, never what a link there
// points to, and a reader sees the old report or the whole new one. The
// temporary file is closed before the rename, which Windows requires.
bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error)
{
    PlatformFiles::Entry replaced;
    if (!PlatformFiles::inspect(path, &replaced, error))
        return false;
    if (replaced.kind != PlatformFiles::Kind::Missing && replaced.kind != PlatformFiles::Kind::Regular) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QTemporaryFile f(temporaryTemplate(path));
    if (!f.open()) {
        *error = f.errorString();
        return false;
    }
    // Named while open: an unnamed temporary file would be gone on close.
    const QString temporary = f.fileName();
    if (f.write(bytes) != bytes.size()) {
        *error = f.errorString();
        return false;
    }
    if (!PlatformFiles::syncToDisk(f, error))
        return false;
    PlatformFiles::setReplacementPermissions(f, replaced);
    f.close();
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return false;
    }
    if (!PlatformFiles::renameReplacing(temporary, path, error))
        return false; // the temporary file goes with `f`
    f.setAutoRemove(false);
    return true;
}
