// The bound UDP socket of a local port and its one-copy rule (see udpportguard.h).

#include "udpportguard.h"

#include "../text/displaytext.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A burst of datagrams (a flood on the port, or many X-Ports answering at
// once) waits here until the endpoint's thread drains it.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

struct UdpSocketRow {
    std::uint32_t address; // as the table prints it; 0 is the wildcard
    std::uint16_t port;
    std::uint32_t uid;
    std::uint64_t inode;
};

// The IPv4 UDP sockets of this network namespace. The file is the
// kernel's, but its lines are read defensively all the same.
QList<UdpSocketRow> udpSockets()
{
    QList<UdpSocketRow> rows;
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        bool ok[4] = {};
        if (local.size() != 2)
            continue;
        UdpSocketRow row;
        row.address = local[0].toUInt(&ok[0], 16);
        row.port = std::uint16_t(local[1].toUInt(&ok[1], 16));
        row.uid = fields[7].toUInt(&ok[2]);
        row.inode = fields[9].toULongLong(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3])
            rows.append(row);
    }
    return rows;
}

QByteArray readLink(const QByteArray &path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, qsizetype(n)) : QByteArray();
}

// The process with a descriptor of socket `inode`, or 0. Only processes
// whose descriptors we may read are found (ours, or all for root).
pid_t socketOwner(std::uint64_t inode)
{
    const QByteArray wanted = "socket:[" + QByteArray::number(qulonglong(inode)) + ']';
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (!found) {
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        bool numeric = false;
        const pid_t pid = pid_t(name.toInt(&numeric));
        if (!numeric || pid <= 0)
            continue;
        const QByteArray fdDir = "/proc/" + name + "/fd";
        DIR *fds = ::opendir(fdDir.constData());
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] != '.' && readLink(fdDir + '/' + fd->d_name) == wanted) {
                found = pid;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

std::uint64_t inodeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

// Another socket of user `uid` on the wildcard address of `port`: a copy of
// ours, or something of the same user that would share the port with us.
const UdpSocketRow *sameUserHolder(const QList<UdpSocketRow> &rows, std::uint16_t port, std::uint32_t uid,
                                   std::uint64_t except)
{
    for (const UdpSocketRow &row : rows)
        if (row.port == port && row.address == 0 && row.uid == uid && row.inode != except)
            return &row;
    return nullptr;
}

} // namespace

UdpPortGuard::~UdpPortGuard() { Release(); }

void UdpPortGuard::noteHolder(std::uint64_t inode, std::uint32_t uid)
{
    const pid_t pid = socketOwner(inode);
    if (pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString name;
        if (comm.open(QIODevice::ReadOnly))
            name = DisplayText::shortened(QString::fromUtf8(comm.readAll().trimmed()), 32);
        holder_ = name.isEmpty() ? QStringLiteral("pid %1").arg(pid) : QStringLiteral("pid %1 %2").arg(pid).arg(name);
        const QByteArray exe = readLink("/proc/" + QByteArray::number(pid) + "/exe");
        holderIsUs_ = !exe.isEmpty() && exe == readLink("/proc/self/exe");
    } else {
        holder_ = QStringLiteral("uid %1").arg(uid);
    }
}

UdpPortGuard::Result UdpPortGuard::Acquire(std::uint16_t port)
{
    if (fd_ >= 0 && port_ == port)
        return Result::Held;
    Release();
    holder_.clear();
    holderIsUs_ = false;
    const std::uint32_t me = std::uint32_t(::geteuid());

    if (port != 0) {
        // Checked before binding: once bound, we would share the port with
        // the copy we find, and for that moment its replies could come to us.
        const QList<UdpSocketRow> rows = udpSockets();
        if (const UdpSocketRow *other = sameUserHolder(rows, port, me, 0)) {
            noteHolder(other->inode, other->uid);
            return Result::InUse;
        }
    }

    // Close-on-exec: a program started from ours (the network settings
    // tool) must not keep the port after we are gone.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        errorText_ = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    const int one = 1;
    // A broadcast address typed as the X-Port's address works too.
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // SO_RCVBUFFORCE passes the system's cap for a privileged process; the
    // plain option is capped (net.core.rmem_max), which still helps.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);

    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EADDRINUSE) {
            // Someone the kernel will not let us share with: another user,
            // or a socket that does not share. Name it when we can.
            const QList<UdpSocketRow> rows = udpSockets();
            const UdpSocketRow *first = nullptr;
            for (const UdpSocketRow &row : rows) {
                if (row.port != port)
                    continue;
                if (!first || (first->uid == me && row.uid != me))
                    first = &row;
            }
            if (first)
                noteHolder(first->inode, first->uid);
            return Result::InUse;
        }
        errorText_ = QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }

    if (port != 0) {
        // Two copies that started at the same moment both passed the first
        // look; both see each other now and both give up, so that never two
        // go on (the user starts one again).
        const QList<UdpSocketRow> rows = udpSockets();
        if (const UdpSocketRow *other = sameUserHolder(rows, port, me, inodeOf(fd))) {
            ::close(fd);
            noteHolder(other->inode, other->uid);
            return Result::InUse;
        }
    }

    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    fd_ = fd;
    port_ = port;
    bound_ = ntohs(address.sin_port);
    return Result::Held;
}

void UdpPortGuard::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    port_ = 0;
    bound_ = 0;
}
