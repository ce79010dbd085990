#include "fleet/reportfile.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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
bool checkReportTarget(const QString &path, QString *error)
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
// temporary file is closed before the rename, as Windows requires (a
// QTemporaryFile is only closed when it is destroyed, hence a file of our
// own making).
bool writeFileReplacing(const QString &path, const QByteArray &bytes, QString *error)
{
    PlatformFiles::Entry replaced;
    if (!PlatformFiles::inspect(path, &replaced, error))
        return false;
    if (replaced.kind != PlatformFiles::Kind::Missing && replaced.kind != PlatformFiles::Kind::Regular) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    const QDir dir = QFileInfo(path).absoluteDir();
    QFile f;
    QString temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = dir.filePath(QStringLiteral(".zp4report-%1").arg(QRandomGenerator::global()->generate64(), 0, 36));
        bool taken = false;
        if (PlatformFiles::createNew(f, temporary, &taken, error))
            break;
        if (!taken || attempt == 99)
            return false;
    }
    const auto fail = [&](const QString &why) {
        *error = why;
        f.close();
        QFile::remove(temporary);
        return false;
    };
    QString why;
    if (f.write(bytes) != bytes.size())
        return fail(f.errorString());
    if (!PlatformFiles::syncToDisk(f, &why))
        return fail(why);
    PlatformFiles::setReplacementPermissions(f, replaced);
    f.close();
    if (f.error() != QFileDevice::NoError)
        return fail(f.errorString());
    if (!PlatformFiles::renameReplacing(temporary, path, &why))
        return fail(why);
    return true;
}
