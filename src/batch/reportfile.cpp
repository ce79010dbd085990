#include "reportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The report is written only as a regular file: a name that is a link, a
// FIFO or a device is refused. Opening an existing file checks that it can
// be written without changing it (no create, no truncate, no blocking on a
// FIFO); a new one is tried as a temporary file in its directory, which is
// removed again, so the check leaves nothing behind.
bool CheckReportTarget(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral("not a regular file");
            return false;
        }
        const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        ::close(fd);
        return true;
    }
    if (errno != ENOENT) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QTemporaryFile probe(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".zp4report-XXXXXX")));
    if (!probe.open()) {
        *error = probe.errorString();
        return false;
    }
    return true;
}

// Writes the file through a temporary file in the same directory, renamed
// over the final name: rename replaces a name, never what a link there
// points to, and a reader sees the old report or the whole new one.
bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error)
{
    struct stat st;
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QTemporaryFile f(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".zp4report-XXXXXX")));
    if (!f.open() || f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        *error = f.errorString();
        return false;
    }
    // A report replaced keeps its mode; a new one is readable by all, as
    // the file written before it was.
    ::fchmod(f.handle(), exists ? (st.st_mode & 07777) : 0644);
    if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    f.setAutoRemove(false);
    return true;
}
