#pragma once
// UdpPortGuard: one copy of the program per local UDP port and network
// namespace. The X-Port answers to the port its query came from, and Linux
// hands a unicast datagram for a port that two sockets share to the one bound
// last, so two copies using port 30718 at once would take each other's
// replies. The guard is a Unix socket bound to an abstract name made from the
// port: such names live in the network namespace, as the UDP port does, and
// the kernel frees the name when the holder closes it or dies, so no stale
// lock is ever left behind. The owner keeps it for its whole life, so that a
// second copy cannot slip in between two speed exchanges of an update.

#include <QString>
#include <cstdint>

class UdpPortGuard {
public:
    enum class Result { Held, InUse, Failed };

    UdpPortGuard() = default;
    ~UdpPortGuard();
    UdpPortGuard(const UdpPortGuard &) = delete;
    UdpPortGuard &operator=(const UdpPortGuard &) = delete;

    // Takes the guard of `port`; at once when it is already held. Taking
    // another port gives the previous one up. InUse: another process holds it.
    Result Acquire(std::uint16_t port);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // The system's error text of the last Failed result.
    QString ErrorText() const { return errorText_; }

    // The abstract socket name of a port's guard (without the leading NUL).
    static QByteArray NameFor(std::uint16_t port);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    QString errorText_;
};
