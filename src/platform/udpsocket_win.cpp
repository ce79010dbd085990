// The X-Port's UDP sockets with Winsock (see udpsocket.h). The holder of a
// port comes from IP Helper's table of UDP endpoints and their processes.

#include "platform/udpsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <QList>

#include <cstring>
#include <vector>

namespace PlatformUdp {

namespace {

// A burst of datagrams (a flood on the port, or many X-Ports answering at
// once) waits here until the endpoint's thread drains it.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

// Qt starts Winsock with its first socket; ours may come before any.
// Started once and never stopped: sockets live until the process ends.
bool winsockStarted()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

QString systemText(int error) { return qt_error_string(error); }

// A datagram socket that programs we start do not inherit (the network
// settings tool must not keep the port after we are gone), non-blocking,
// and deaf to the "port unreachable" of an earlier send: Winsock would
// report it as an error of the next receive, in front of the datagrams
// that wait (Qt turns it off for its own sockets the same way).
SOCKET newSocket(int *error)
{
    if (!winsockStarted()) {
        *error = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
        // A system without the flag: the handle is made uninheritable instead.
        s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET)
            ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    if (s == INVALID_SOCKET) {
        *error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    BOOL reportUnreachable = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0, &returned, nullptr,
               nullptr);
    const BOOL on = TRUE;
    // A broadcast address typed as the X-Port's address works too.
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on);
    return s;
}

sockaddr_in ipv4Address(std::uint32_t ip, std::uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    return address;
}

// The full path of process `pid`'s image, empty when it may not be asked.
QString imagePath(DWORD pid)
{
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return QString();
    std::vector<wchar_t> path(32768);
    DWORD size = DWORD(path.size());
    const BOOL ok = ::QueryFullProcessImageNameW(process, 0, path.data(), &size);
    ::CloseHandle(process);
    return ok ? QString::fromWCharArray(path.data(), int(size)) : QString();
}

// The image name of process `pid` from the process list, which names
// processes we may not open too.
QString listedImageName(DWORD pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return QString();
    QString name;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            name = QString::fromWCharArray(entry.szExeFile);
            break;
        }
    }
    ::CloseHandle(snapshot);
    return name;
}

struct PortOwner {
    DWORD pid;
    bool wildcard;      // bound to the wildcard address (IPv4 or IPv6)
    std::uint32_t ipv4; // the IPv4 address it is bound to (host order), 0 for IPv6
};

// The processes with a UDP socket on `port`, IPv4 and IPv6.
QList<PortOwner> portOwners(std::uint16_t port)
{
    QList<PortOwner> owners;
    for (const ULONG family : {ULONG(AF_INET), ULONG(AF_INET6)}) {
        std::vector<char> buffer;
        DWORD size = 0;
        DWORD status = ERROR_INSUFFICIENT_BUFFER;
        // The table may grow between the two calls: ask again with its new size.
        for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
            buffer.resize(size ? size : 1);
            status = ::GetExtendedUdpTable(buffer.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
        }
        if (status != NO_ERROR)
            continue;
        if (family == AF_INET) {
            const auto *table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID *>(buffer.data());
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_UDPROW_OWNER_PID &row = table->table[i];
                if (ntohs(u_short(row.dwLocalPort)) != port)
                    continue;
                const std::uint32_t address = ntohl(row.dwLocalAddr);
                owners.append({row.dwOwningPid, address == INADDR_ANY, address});
            }
        } else {
            const auto *table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID *>(buffer.data());
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_UDP6ROW_OWNER_PID &row = table->table[i];
                if (ntohs(u_short(row.dwLocalPort)) != port)
                    continue;
                static const UCHAR any[16] = {};
                owners.append({row.dwOwningPid, std::memcmp(row.ucLocalAddr, any, sizeof any) == 0, 0});
            }
        }
    }
    return owners;
}

bool samePath(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Who holds `port` in the way of a bind of `local`: a socket on the
// wildcard or on the same address; for a bind of the wildcard, any. A
// copy of this program is named before other holders, as the one to end.
bool namedHolder(std::uint16_t port, std::uint32_t local, Holder *holder)
{
    const QList<PortOwner> owners = portOwners(port);
    const QString ours = imagePath(::GetCurrentProcessId());
    const PortOwner *chosen = nullptr;
    QString chosenPath;
    for (const PortOwner &owner : owners) {
        if (local != INADDR_ANY && !owner.wildcard && owner.ipv4 != local)
            continue;
        const QString path = owner.pid == ::GetCurrentProcessId() ? ours : imagePath(owner.pid);
        const bool copy = owner.pid == ::GetCurrentProcessId() || samePath(path, ours);
        if (!chosen || copy) {
            chosen = &owner;
            chosenPath = path;
        }
        if (copy)
            break;
    }
    if (!chosen)
        return false;
    holder->pid = chosen->pid;
    holder->thisProgram = chosen->pid == ::GetCurrentProcessId() || samePath(chosenPath, ours);
    holder->presumedCopy = holder->thisProgram;
    if (!chosenPath.isEmpty())
        holder->process = chosenPath.mid(chosenPath.lastIndexOf(QLatin1Char('\\')) + 1);
    else
        holder->process = listedImageName(chosen->pid);
    return true;
}

PortClaim failed(int error)
{
    PortClaim claim;
    claim.error = systemText(error);
    return claim;
}

} // namespace

// The peer does not change the bind: the exclusive wildcard is refused
// while anybody holds the port on any address, and keeps everybody out of
// it once bound, so no socket can sit where the replies arrive, on the
// address our datagrams leave from or on any other; and 127.0.0.1, for
// simulated X-Ports, is the only address their replies come to.
PortClaim claimPort(std::uint16_t port, Reach reach, std::uint32_t)
{
    int error = 0;
    const SOCKET s = newSocket(&error);
    if (s == INVALID_SOCKET)
        return failed(error);
    const BOOL on = TRUE;
    // Nobody binds the port on our address beside us, whatever options he
    // sets, and on any address while we hold the wildcard; Windows checks
    // this when the socket is bound, atomically, so two copies started at
    // once cannot both get it.
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
    const int bufferBytes = ReceiveBufferBytes;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bufferBytes), sizeof bufferBytes);

    const std::uint32_t local = reach == Reach::Loopback ? INADDR_LOOPBACK : INADDR_ANY;
    sockaddr_in address = ipv4Address(local, port);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = ::WSAGetLastError();
        ::closesocket(s);
        // In use: a socket on our address or, for the wildcard, on any.
        // Denied: our address's socket is exclusive, or another user's.
        // A refusal with no socket on the port is the system's own (a
        // reserved port range), told as it is.
        if (error == WSAEADDRINUSE || error == WSAEACCES) {
            PortClaim claim;
            claim.result = PortClaim::Result::InUse;
            const bool named = namedHolder(port, local, &claim.holder);
            if (named || error == WSAEADDRINUSE)
                return claim;
        }
        return failed(error);
    }
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    PortClaim claim;
    claim.result = PortClaim::Result::Bound;
    claim.socket = Handle(s);
    claim.port = ntohs(address.sin_port);
    claim.reach = reach;
    return claim;
}

// Nobody shares the port with an exclusive socket (see claimPort).
bool findHolder(std::uint16_t, std::uint32_t, Handle, Holder *) { return false; }

// Qt's own bind, without any sharing option (Qt sets SO_BROADCAST on every
// UDP socket it makes): the program's socket is on another address,
// 127.0.0.1, or on the wildcard for X-Ports on the network, which keeps a
// simulator out as it should. A socket of ours handed
// to Qt (setSocketDescriptor) would not do: Qt 6.4 looks up WSASendMsg and
// WSARecvMsg only for sockets it makes itself, and calls whatever its engine
// holds for one it was given (a crash on the second datagram socket so made).
bool bindBeside(QUdpSocket &socket, const QHostAddress &address, std::uint16_t port, QString *error)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        if (error)
            *error = QStringLiteral("not an IPv4 address");
        return false;
    }
    socket.close();
    if (!socket.bind(address, port, QAbstractSocket::DefaultForPlatform)) {
        if (error)
            *error = socket.errorString();
        return false;
    }
    return true;
}

void close(Handle socket)
{
    if (socket != NoSocket)
        ::closesocket(SOCKET(socket));
}

bool sendTo(Handle socket, const char *data, qint64 size, std::uint32_t ipv4, std::uint16_t port)
{
    const sockaddr_in target = ipv4Address(ipv4, port);
    const int sent = ::sendto(SOCKET(socket), data, int(size), 0, reinterpret_cast<const sockaddr *>(&target),
                              sizeof target);
    return sent == size;
}

Received receiveFrom(Handle socket, char *buffer, qint64 capacity, qint64 *length, std::uint32_t *senderIpv4,
                     std::uint16_t *senderPort)
{
    sockaddr_in from = {};
    int fromLength = sizeof from;
    int n = ::recvfrom(SOCKET(socket), buffer, int(capacity), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n == SOCKET_ERROR) {
        switch (::WSAGetLastError()) {
        case WSAEMSGSIZE: // longer than the buffer: Winsock hands out its start, as POSIX does silently
            n = int(capacity);
            break;
        case WSAEINTR:
        case WSAECONNRESET: // an earlier send's "unreachable"; datagrams may wait behind it
        case WSAENETRESET:
            return Received::Retry;
        default: // WSAEWOULDBLOCK: nothing more
            return Received::Drained;
        }
    }
    if (fromLength < int(sizeof from) || from.sin_family != AF_INET)
        return Received::Retry;
    *length = n;
    *senderIpv4 = ntohl(from.sin_addr.s_addr);
    *senderPort = std::uint16_t(ntohs(from.sin_port));
    return Received::Datagram;
}

// The Winsock number that Qt's classification stands for where there is one,
// as the system's own socket calls report it.
int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return WSAECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return WSAECONNRESET;
    case QAbstractSocket::HostNotFoundError: return WSAEHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return WSAEACCES;
    case QAbstractSocket::SocketResourceError: return WSAENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return WSAETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError: return WSAEMSGSIZE;
    case QAbstractSocket::NetworkError: return WSAENETUNREACH;
    case QAbstractSocket::AddressInUseError: return WSAEADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return WSAEADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return WSAEOPNOTSUPP;
    default: return static_cast<int>(error);
    }
}

} // namespace PlatformUdp
