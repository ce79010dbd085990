/*
 * Answers the program's questions about a POSIX system from the user database, the environment,
 * the process's limits and /proc. The account lookup serves both the user name and the runtime
 * directory's name, each falling back to the numeric id. The one lasting change to the process is
 * XDG_RUNTIME_DIR, which has to be set before Qt reads it. The timer and process-end functions
 * have nothing to do here.
 */
#include "platform/system.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The account's name in the system's user database, or empty.
QString accountName(uid_t uid)
{
    // The record lives in static storage that a later lookup may overwrite, so the name is copied
    // into a QString at once.
    const passwd *pw = ::getpwuid(uid);
    return pw && pw->pw_name && *pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

namespace System {

QString userName()
{
    // The account, not what the environment claims, when the system knows it.
    const uid_t uid = ::geteuid();
    if (const QString name = accountName(uid); !name.isEmpty())
        return name;
    for (const char *name : {"USER", "LOGNAME"})
        if (const QString user = qEnvironmentVariable(name); !user.isEmpty())
            return user;
    return QString::number(uid);
}

int freeDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kUnboundedDescriptors;
    DIR *dir = ::opendir("/proc/self/fd");
    // Listing descriptors takes one itself: failing for lack of one means none is left, while any
    // other failure means the count is unknown.
    if (!dir)
        return errno == EMFILE || errno == ENFILE ? 0 : kUnboundedDescriptors;
    int open = -1; // the directory's own descriptor is not ours to count
    while (const dirent *entry = ::readdir(dir))
        open += entry->d_name[0] != '.';
    ::closedir(dir);
    // Compared before the narrowing below, so the limit fits an int there.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(kUnboundedDescriptors))
        return kUnboundedDescriptors;
    // With a limit of 1024 and descriptors 0 to 4 open, the listing shows six entries, open ends
    // at 5 and 1019 remain. A limit lowered beneath the open count gives 0.
    return std::max(0, int(limit.rlim_cur) - open);
}

QString prepareRuntimeDirectory()
{
    const QByteArray given = qgetenv("XDG_RUNTIME_DIR");
    if (!given.isEmpty())
        return QString::fromLocal8Bit(given);

    const uid_t uid = ::geteuid();
    const QString name = accountName(uid);
    const QString user = name.isEmpty() ? QString::number(uid) : name;
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    const QByteArray path = QFile::encodeName(dir);

    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Only a real directory of ours, closed to others: never a link or a
    // directory someone else made in a shared /tmp.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return {};
    // An existing directory may have looser permissions, and the umask may have cut those of a new
    // one.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    qputenv("XDG_RUNTIME_DIR", path);
    return dir;
}

FineTimerPeriod::FineTimerPeriod() = default;
FineTimerPeriod::~FineTimerPeriod() = default;

bool openNetworkSettings()
{
    // The first desktop tool found wins.
    struct Tool {
        const char *program;
        QStringList arguments;
    };
    const Tool tools[] = {
        {"nm-connection-editor", {}},
        {"gnome-control-center", {QStringLiteral("network")}},
        {"systemsettings", {QStringLiteral("kcm_networkmanagement")}},
    };
    for (const Tool &tool : tools) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        // A tool that is found but does not start gives false; the later ones are not tried.
        if (!path.isEmpty())
            return QProcess::startDetached(path, tool.arguments);
    }
    return false;
}

QString defaultHistoryPathText() { return QStringLiteral("~/.local/share/zp4update/history.sqlite"); }

QString postgresPasswordFileText() { return QStringLiteral("~/.pgpass"); }

} // namespace System

QStringList System::commandLineArguments(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int System::endProcess(int status)
{
    return status;
}
