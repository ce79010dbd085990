/*
 * Gives a test its own network and reports on the process through system calls and /proc. Only
 * EnterPrivateNetwork changes the process; the others read or build their answer anew on each
 * call.
 */
#include "testsystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSystem {

bool EnterPrivateNetwork(const char *who)
{
    // unshare moves only the calling thread; threads and children created afterwards inherit the
    // new network, whose loopback starts down.
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "%s: no private network namespace (%s); using the machine's\n", who, std::strerror(errno));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        // SIOCSIFFLAGS sets the whole flag word, so IFF_UP is added to the flags just read.
        ifr.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!up)
        std::fprintf(stderr, "%s: cannot bring the loopback interface up (%s)\n", who, std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return up;
}

QString OwnProcessName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

// The kernel keeps 15 characters and a terminator: "zp4-devsim" stays whole, longer names lose
// their end.
QString ProcessNameOf(const QString &path) { return QFileInfo(path).fileName().left(15); }

int ThreadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The 8 skips "Threads:", so "Threads:\t5" gives 5 once the tab is trimmed.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

int ConnectionRefusedNumber() { return ECONNREFUSED; }

QProcessEnvironment BareEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    return env;
}

} // namespace TestSystem
