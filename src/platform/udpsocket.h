#pragma once
// The UDP sockets of the X-Port's configuration port, where Qt does not
// reach: the program's own port, bound so that nobody else reads the
// X-Ports' replies and with the holder named when it is taken; a simulated
// X-Port's port beside it on the same PC; the datagrams of such a socket;
// and the system's number for a socket error Qt reports. udpsocket_posix.cpp
// and udpsocket_win.cpp do it with their system's calls.
//
// How the program's port is kept to itself differs per system, the promise
// does not: one copy of the program per PC (per network namespace on Linux),
// and no other user's socket receives what is sent to the port.
//
// * POSIX: the wildcard address with SO_REUSEPORT and without SO_REUSEADDR.
//   Linux shares such a port only with a socket that asks for SO_REUSEPORT
//   too and belongs to the same effective user, so no other user can bind it
//   on any address. Sharing with the same user is kept on purpose: a
//   simulator sits on the same port of its own loopback address, and Linux
//   hands it the datagrams for that address. Any other socket of the same
//   user where the X-Port's replies arrive is kept out by a look into the
//   system's socket table before binding and again right after: on the
//   wildcard (a second copy), on the address the PC's datagrams to the
//   X-Port leave from, or on that interface's broadcast address. Linux
//   hands a datagram to the socket of its own address before the
//   wildcard's, so such a socket would take every reply. A socket of any
//   other address (a simulator on its loopback address) receives nothing
//   of ours and may stay.
// * Windows: SO_EXCLUSIVEADDRUSE, so no other socket of anyone binds the
//   port on an address we hold, and on any address while we hold the
//   wildcard. Windows shares nothing with such a socket, a simulator of the
//   same user included, so the address follows the X-Ports we talk to: the
//   wildcard for X-Ports on the network, 127.0.0.1 for simulators on the
//   loopback addresses 127.0.0.2 and up (their replies come to 127.0.0.1,
//   nowhere else). A copy on 127.0.0.1 and a copy on the wildcard keep each
//   other out as two of either kind do.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>
#include <QtGlobal>

#include <cstdint>

namespace PlatformUdp {

// A socket as the system hands it out (a descriptor, a SOCKET), as
// QSocketNotifier and QAbstractSocket::setSocketDescriptor take it.
using Handle = qintptr;
constexpr Handle NoSocket = -1;

// The X-Ports the program's port is for.
enum class Reach {
    Network,  // anywhere, the PC's loopback included
    Loopback, // only simulated X-Ports on this PC's loopback addresses
};

// Who holds a port that could not be bound.
struct Holder {
    qint64 pid = 0;      // 0: no process was seen
    QString process;     // the process's name as the system gives it (untrusted text); may be empty
    qint64 uid = -1;     // the socket's user when its process could not be seen (POSIX), else -1
    // Whether the refusal should say that another copy of the program holds
    // the port: the holder runs this program's executable, or (POSIX) it is
    // another user's socket whose process we may not look at, on this port
    // presumably that user's copy. Windows names every holder's process.
    bool presumedCopy = false;
    bool thisProgram = false; // the holder runs this program's executable
};

struct PortClaim {
    enum class Result { Bound, InUse, Failed };
    Result result = Result::Failed;
    // Bound: non-blocking, not inherited by programs we start, broadcasts
    // allowed, with a receive buffer for a burst of datagrams.
    Handle socket = NoSocket;
    std::uint16_t port = 0; // Bound: the port (the system's choice for port 0)
    Reach reach = Reach::Network; // Bound: the X-Ports it serves (POSIX: always the network)
    QString error;          // Failed: the system's reason
    Holder holder;          // InUse: whoever was found holding the port
};

// Binds the program's own port `port` for X-Ports within `reach`, as the
// header's note says, checked against holders where the replies of an
// X-Port at `peerIpv4` arrive (host order; 0: any X-Port, so every address
// of the PC's interfaces counts). Port 0 binds a free port of the system's
// choice, neither shared nor checked.
PortClaim claimPort(std::uint16_t port, Reach reach, std::uint32_t peerIpv4 = 0);

// Whether a socket other than `own`, which holds `port`, has come to share
// it where the replies of an X-Port at `peerIpv4` arrive (as for
// claimPort); `holder` then says who. Asked when the held port is to serve
// another X-Port. Windows shares nothing with the program's socket: never.
bool findHolder(std::uint16_t port, std::uint32_t peerIpv4, Handle own, Holder *holder);

// Binds `socket` to `address`:`port` for a simulated X-Port, so that it sits
// beside the program's port on the same PC (a loopback address of its own),
// broadcasts allowed. False with the system's reason.
bool bindBeside(QUdpSocket &socket, const QHostAddress &address, std::uint16_t port, QString *error);

void close(Handle socket);

// Sends one datagram to `ipv4`:`port` (host order); true when the system
// took all of it. Any thread may send while another receives.
bool sendTo(Handle socket, const char *data, qint64 size, std::uint32_t ipv4, std::uint16_t port);

enum class Received {
    Datagram, // one datagram, cut to the buffer when longer
    Retry,    // nothing this time, but more may wait (an interrupted call)
    Drained,  // nothing waiting, or an error that the next datagram clears
};
// Takes the next waiting IPv4 datagram without blocking: its bytes, its
// length and its sender (host order).
Received receiveFrom(Handle socket, char *buffer, qint64 capacity, qint64 *length, std::uint32_t *senderIpv4,
                     std::uint16_t *senderPort);

// The system's error number that Qt's classification of a socket error
// stands for (a refused connect: 111 on Linux, 10061 on Windows). Qt hands
// out only its classification; kinds without one number give Qt's own enum
// value.
int socketErrorNumber(QAbstractSocket::SocketError error);

} // namespace PlatformUdp
