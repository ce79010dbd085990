#include "runtimedir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QString PrepareRuntimeDirectory()
{
    const QByteArray given = qgetenv("XDG_RUNTIME_DIR");
    if (!given.isEmpty())
        return QString::fromLocal8Bit(given);

    const uid_t uid = ::geteuid();
    const passwd *pw = ::getpwuid(uid);
    const QString user = pw && pw->pw_name && *pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    const QByteArray path = QFile::encodeName(dir);

    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Only a real directory of ours, closed to others: never a link or a
    // directory someone else made in a shared /tmp.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    qputenv("XDG_RUNTIME_DIR", path);
    return dir;
}
