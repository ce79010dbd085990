// The X-Port's UDP sockets with the POSIX calls (see udpsocket.h). The
// socket table and the processes are Linux's /proc.

#include "platform/udpsocket.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformUdp {

namespace {

// A burst of datagrams (a flood on the port, or many X-Ports answering at
// once) waits here until the endpoint's thread drains it.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

struct UdpSocketRow {
    std::uint32_t address; // host order; 0 is the wildcard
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
        // The table prints the address as the kernel stores it, in network
        // order, as one hexadecimal number of the host's order.
        row.address = ntohl(local[0].toUInt(&ok[0], 16));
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

// The addresses of the PC's interfaces (host order) and their broadcast
// addresses: where `source` is one of them (non-zero), that interface's
// only.
QList<std::uint32_t> interfaceAddresses(std::uint32_t source)
{
    QList<std::uint32_t> addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t own = ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        if (source != 0 && own != source)
            continue;
        addresses.append(own);
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
            addresses.append(ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

// Where the replies of an X-Port at `peer` (host order) come to port
// `port` besides the wildcard: the address the system sends from toward it
// (an X-Port answers to the address and port its query came from), and
// the broadcast address of that address's interface. No peer, or one the
// system has no route to: every interface's addresses.
QList<std::uint32_t> replyAddresses(std::uint32_t peer, std::uint16_t port)
{
    std::uint32_t source = 0;
    if (peer != 0) {
        // A connected datagram socket is given the source address of the
        // route at once; nothing is sent.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one); // a broadcast address as the X-Port's
            sockaddr_in to;
            std::memset(&to, 0, sizeof to);
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(peer);
            to.sin_port = htons(port);
            sockaddr_in from;
            socklen_t length = sizeof from;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0
                && ::getsockname(fd, reinterpret_cast<sockaddr *>(&from), &length) == 0 && from.sin_family == AF_INET)
                source = ntohl(from.sin_addr.s_addr);
            ::close(fd);
        }
    }
    QList<std::uint32_t> addresses = interfaceAddresses(source);
    if (source != 0 && !addresses.contains(source))
        addresses.append(source); // an address no interface lists (a loopback one of 127/8)
    return addresses;
}

// Another socket of user `uid` on `port` where replies arrive: on the
// wildcard (a copy of ours, or something of the same user that would share
// the port with us) or on one of `addresses`.
const UdpSocketRow *sameUserHolder(const QList<UdpSocketRow> &rows, std::uint16_t port, std::uint32_t uid,
                                   std::uint64_t except, const QList<std::uint32_t> &addresses)
{
    for (const UdpSocketRow &row : rows)
        if (row.port == port && row.uid == uid && row.inode != except
            && (row.address == 0 || addresses.contains(row.address)))
            return &row;
    return nullptr;
}

Holder holderOf(const UdpSocketRow &row)
{
    Holder holder;
    const pid_t pid = socketOwner(row.inode);
    if (pid > 0) {
        holder.pid = pid;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            holder.process = QString::fromUtf8(comm.readAll().trimmed());
        const QByteArray exe = readLink("/proc/" + QByteArray::number(pid) + "/exe");
        holder.thisProgram = !exe.isEmpty() && exe == readLink("/proc/self/exe");
        holder.presumedCopy = holder.thisProgram;
    } else {
        // Another user's process, whose descriptors we may not read.
        holder.uid = row.uid;
        holder.presumedCopy = true;
    }
    return holder;
}

PortClaim inUse(const UdpSocketRow *row)
{
    PortClaim claim;
    claim.result = PortClaim::Result::InUse;
    if (row)
        claim.holder = holderOf(*row);
    else
        claim.holder.presumedCopy = true;
    return claim;
}

PortClaim failed(int error)
{
    PortClaim claim;
    claim.error = QString::fromLocal8Bit(std::strerror(error));
    return claim;
}

sockaddr_in ipv4Address(std::uint32_t ip, std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    return address;
}

} // namespace

// The wildcard serves both reaches here: a simulator shares the port with it.
PortClaim claimPort(std::uint16_t port, Reach, std::uint32_t peerIpv4)
{
    const std::uint32_t me = std::uint32_t(::geteuid());
    const QList<std::uint32_t> addresses = port != 0 ? replyAddresses(peerIpv4, port) : QList<std::uint32_t>();

    if (port != 0) {
        // Checked before binding: once bound, we would share the port with
        // the copy we find, and for that moment its replies could come to us.
        const QList<UdpSocketRow> rows = udpSockets();
        if (const UdpSocketRow *other = sameUserHolder(rows, port, me, 0, addresses))
            return inUse(other);
    }

    // Close-on-exec: a program started from ours (the network settings
    // tool) must not keep the port after we are gone.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failed(errno);
    const int one = 1;
    // A broadcast address typed as the X-Port's address works too.
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // SO_RCVBUFFORCE passes the system's cap for a privileged process; the
    // plain option is capped (net.core.rmem_max), which still helps.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);

    sockaddr_in address = ipv4Address(INADDR_ANY, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            return failed(error);
        // Someone the kernel will not let us share with: another user, or
        // a socket that does not share. Name it when we can.
        const QList<UdpSocketRow> rows = udpSockets();
        const UdpSocketRow *first = nullptr;
        for (const UdpSocketRow &row : rows) {
            if (row.port != port)
                continue;
            if (!first || (first->uid == me && row.uid != me))
                first = &row;
        }
        return inUse(first);
    }

    if (port != 0) {
        // Two copies that started at the same moment both passed the first
        // look; both see each other now and both give up, so that never two
        // go on (the user starts one again).
        const QList<UdpSocketRow> rows = udpSockets();
        if (const UdpSocketRow *other = sameUserHolder(rows, port, me, inodeOf(fd), addresses)) {
            ::close(fd);
            return inUse(other);
        }
    }

    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    PortClaim claim;
    claim.result = PortClaim::Result::Bound;
    claim.socket = fd;
    claim.port = ntohs(address.sin_port);
    claim.reach = Reach::Network;
    return claim;
}

bool findHolder(std::uint16_t port, std::uint32_t peerIpv4, Handle own, Holder *holder)
{
    if (port == 0)
        return false;
    const QList<UdpSocketRow> rows = udpSockets();
    const std::uint64_t except = own >= 0 ? inodeOf(int(own)) : 0;
    const UdpSocketRow *other =
        sameUserHolder(rows, port, std::uint32_t(::geteuid()), except, replyAddresses(peerIpv4, port));
    if (!other)
        return false;
    if (holder)
        *holder = holderOf(*other);
    return true;
}

// The program binds 0.0.0.0:port with SO_REUSEPORT only, which the kernel
// shares only with sockets of the same user that ask for SO_REUSEPORT too.
// Qt's own bind cannot set that option: the socket is made here and handed
// to Qt.
bool bindBeside(QUdpSocket &socket, const QHostAddress &address, std::uint16_t port, QString *error)
{
    bool ipv4 = false;
    const quint32 ip = address.toIPv4Address(&ipv4);
    const int fd = ipv4 ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    if (fd < 0) {
        if (error)
            *error = ipv4 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("not an IPv4 address");
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    const sockaddr_in a = ipv4Address(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    socket.close();
    if (!socket.setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        if (error)
            *error = socket.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

void close(Handle socket)
{
    if (socket >= 0)
        ::close(int(socket));
}

bool sendTo(Handle socket, const char *data, qint64 size, std::uint32_t ipv4, std::uint16_t port)
{
    const sockaddr_in target = ipv4Address(ipv4, port);
    const ssize_t sent = ::sendto(int(socket), data, size_t(size), 0, reinterpret_cast<const sockaddr *>(&target),
                                  sizeof target);
    return sent == size;
}

Received receiveFrom(Handle socket, char *buffer, qint64 capacity, qint64 *length, std::uint32_t *senderIpv4,
                     std::uint16_t *senderPort)
{
    sockaddr_in from;
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(int(socket), buffer, size_t(capacity), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n < 0)
        return errno == EINTR ? Received::Retry : Received::Drained;
    if (fromLength < socklen_t(sizeof from) || from.sin_family != AF_INET)
        return Received::Retry; // not an IPv4 sender: skipped
    *length = n;
    *senderIpv4 = ntohl(from.sin_addr.s_addr);
    *senderPort = std::uint16_t(ntohs(from.sin_port));
    return Received::Datagram;
}

// The errno that Qt's classification stands for where there is one.
int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return static_cast<int>(error);
    }
}

} // namespace PlatformUdp
