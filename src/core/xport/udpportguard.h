#pragma once
// UdpPortGuard: the bound UDP socket of a local port, and with it the rule of
// one copy of the program per port and PC (per network namespace on Linux).
// The X-Port answers to the port its query came from, so whoever else
// receives on that port takes our replies.
//
// How the system is made to keep the port ours is the platform layer's
// (platform/udpsocket.h): on Linux the wildcard address shared only with
// sockets of our own user, plus a look into the socket table for another
// socket of ours where the X-Port's replies arrive (a second copy, or
// anything bound to the address our queries leave from); on Windows an exclusive bind, of the wildcard for X-Ports on the
// network or of 127.0.0.1 for simulated ones on loopback addresses, so that
// a simulator can sit on the same port of its own address. There is no name
// or file that anybody could take in advance, and the system frees the port
// when the holder closes it or dies, so nothing stale is left behind.
//
// Port 0 binds a free port of the system's choice, unshared and unchecked.

#include "platform/udpsocket.h"

#include <QHostAddress>
#include <QString>
#include <cstdint>

class UdpPortGuard {
public:
    enum class Result { Held, InUse, Failed };
    using Reach = PlatformUdp::Reach;

    UdpPortGuard() = default;
    ~UdpPortGuard();
    UdpPortGuard(const UdpPortGuard &) = delete;
    UdpPortGuard &operator=(const UdpPortGuard &) = delete;

    // Binds the socket of `port` for X-Ports within `reach`, first among
    // them `peer` (null: any X-Port); at once when it is already held so.
    // Taking another port (or reach) gives the previous one up. InUse:
    // another process (or another socket of this one) holds it where the
    // X-Ports' replies arrive; holder() then says who, when the system tells.
    Result acquire(std::uint16_t port, Reach reach = Reach::Network, const QHostAddress &peer = QHostAddress());
    // For the held port: whether anyone else now holds it where the replies
    // of an X-Port at `peer` arrive (InUse, with holder() as after acquire),
    // as a new X-Port the held socket is to serve is checked. Held when
    // nobody does, Failed when nothing is held.
    Result checkFor(const QHostAddress &peer);
    void release();
    bool isHeld() const { return socket_ != PlatformUdp::NoSocket; }
    // The bound socket (non-blocking, not inherited by programs we start);
    // NoSocket unless held.
    PlatformUdp::Handle descriptor() const { return socket_; }
    // The port the socket is bound to (the system's choice for port 0).
    std::uint16_t boundPort() const { return bound_; }
    // The X-Ports the held socket serves: Network serves loopback ones too.
    Reach reach() const { return boundReach_; }
    // The system's error text of the last Failed result.
    QString errorText() const { return errorText_; }

    // Who held the port at the last InUse result: "pid 1234 zp4update",
    // "uid 1001" when the process cannot be seen, or empty.
    QString holder() const { return holder_; }
    // Whether that holder is running this program's executable.
    bool holderIsThisProgram() const { return holderIsUs_; }
    // Whether the refusal should say another copy of the program holds the
    // port: it runs our executable, or it is a holder the system does not
    // show us, which on this port presumably is (another user's copy).
    bool holderPresumedCopy() const { return holderPresumedCopy_; }

private:
    void takeHolder(const PlatformUdp::Holder &who);

    PlatformUdp::Handle socket_ = PlatformUdp::NoSocket;
    std::uint16_t port_ = 0;
    Reach reach_ = Reach::Network;      // as asked
    Reach boundReach_ = Reach::Network; // as bound
    std::uint16_t bound_ = 0;
    QString errorText_;
    QString holder_;
    bool holderIsUs_ = false;
    bool holderPresumedCopy_ = false;
};
