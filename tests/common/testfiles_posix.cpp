/*
 * Plants special files for tests through single POSIX calls. Each path goes through
 * QFile::encodeName, so the system gets the bytes Qt itself uses for that name. Functions that
 * take `why` write errno's text there only on failure, so it must not be null.
 */
#include "testfiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace TestFiles {

QString makeFifo(const QString &dir, const QString &name, QString *why)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
        *why = QStringLiteral("mkfifo %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return path;
}

QString endlessDevice() { return QStringLiteral("/dev/zero"); }

bool makeSymlink(const QString &target, const QString &link, QString *why)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0) {
        *why = QStringLiteral("symlink %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool makeHardLink(const QString &target, const QString &link, QString *why)
{
    if (::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0) {
        *why = QStringLiteral("link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QString missingReason(const QString &) { return QString::fromLocal8Bit(std::strerror(ENOENT)); }

// lstat describes a link itself rather than its target. The mask drops the file type: a mode of
// 0100644 gives 0644.
int permissionBits(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setPermissionBits(const QString &path, int bits)
{
    // Unlike lstat above, chmod follows a symbolic link and changes its target.
    return ::chmod(QFile::encodeName(path).constData(), mode_t(bits)) == 0;
}

} // namespace TestFiles
