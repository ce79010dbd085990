#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformFiles {

namespace {

QString systemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Other;
}

bool adopt(QFile &file, int fd, QIODevice::OpenMode mode, QString *error)
{
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool inspect(const QString &path, Entry *entry, QString *error)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) {
            *entry = Entry{};
            return true;
        }
        *error = systemText(e);
        return false;
    }
    entry->kind = kindOf(st.st_mode);
    entry->permissions = entry->kind == Kind::Regular ? unsigned(st.st_mode & 07777) : 0;
    entry->links = entry->kind == Kind::Regular ? unsigned(st.st_nlink) : 0;
    return true;
}

bool openForWriting(QFile &file, const QString &path, QString *error)
{
    // O_NOFOLLOW: as root a link left under the name would overwrite any
    // file. O_NONBLOCK keeps a FIFO without a reader from holding the open.
    // No O_TRUNC: what opened is looked at before anything of it changes.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        const int e = errno;
        *error = e == ELOOP ? refusalText(Kind::Link) : systemText(e);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = refusalText(Kind::Other);
        return false;
    }
    // A hard link planted under the name is the other file itself: emptying
    // and writing it would overwrite that file, whatever its other name.
    if (st.st_nlink > 1) {
        ::close(fd);
        *error = hardLinkRefusalText();
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        *error = systemText(e);
        return false;
    }
    // The writes may block as a file's always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(file, fd, QIODevice::WriteOnly, error);
}

bool createNew(QFile &file, const QString &path, bool *exists, QString *error)
{
    // O_EXCL fails on any name that is taken, a link too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    *exists = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        *error = systemText(errno);
        return false;
    }
    return adopt(file, fd, QIODevice::WriteOnly, error);
}

bool checkWritable(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemText(errno);
        return false;
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        *error = refusalText(Kind::Other);
        return false;
    }
    return true;
}

bool openForReading(QFile &file, const QString &path, qint64 *size, QString *error)
{
    // Looked at first, a link followed: a FIFO or a device is refused
    // unopened (opening a device can set it going, a tape rewinding or a
    // serial line raising its signals).
    const QByteArray name = QFile::encodeName(path);
    struct stat seen;
    if (::stat(name.constData(), &seen) != 0) {
        *error = systemText(errno);
        return false;
    }
    if (!S_ISREG(seen.st_mode)) {
        *error = refusalText(Kind::Other);
        return false;
    }
    // O_NONBLOCK: a FIFO swapped in after the look does not hold the open
    // waiting for a writer. The type is checked again on the open file, so
    // nothing swapped in between the check and the read is read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = systemText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = refusalText(Kind::Other);
        ::close(fd);
        return false;
    }
    *size = qint64(st.st_size);
    return adopt(file, fd, QIODevice::ReadOnly, error);
}

bool syncToDisk(QFileDevice &file, QString *error)
{
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = systemText(errno);
        return false;
    }
    return true;
}

void setReplacementPermissions(QFileDevice &file, const Entry &replaced)
{
    // A file replaced keeps its mode; a new one is readable by all.
    ::fchmod(file.handle(), replaced.kind == Kind::Regular ? mode_t(replaced.permissions) : mode_t(0644));
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    // rename() replaces the name `to`; a link there is replaced, not followed.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = systemText(errno);
        return false;
    }
    return true;
}

} // namespace PlatformFiles
