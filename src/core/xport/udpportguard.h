#pragma once
// UdpPortGuard: the bound UDP socket of a local port, and with it the rule of
// one copy of the program per port and network namespace. The X-Port answers
// to the port its query came from, so whoever else receives on that port
// takes our replies.
//
// The socket is bound to 0.0.0.0:<port> with SO_REUSEPORT and without
// SO_REUSEADDR. Linux lets a socket share such a port only when it too asks
// for SO_REUSEPORT and belongs to the same effective user, so no other user
// can bind the port (on any address) while we hold it. Sharing with the same
// user stays possible on purpose: a simulator on this machine sits on the
// same port of its own address. A second copy of ours run by the same user
// is what the guard keeps out: before binding, and again right after, it
// looks in the system's socket table (/proc/net/udp, per network namespace)
// for another socket of our user bound to the wildcard address of the port;
// finding one, it gives up and names the holder. There is no name or file
// that anybody could take in advance, and the kernel frees the port when the
// holder closes it or dies, so nothing stale is left behind.
//
// Port 0 binds a free port of the system's choice, unshared and unchecked.

#include <QString>
#include <cstdint>

class UdpPortGuard {
public:
    enum class Result { Held, InUse, Failed };

    UdpPortGuard() = default;
    ~UdpPortGuard();
    UdpPortGuard(const UdpPortGuard &) = delete;
    UdpPortGuard &operator=(const UdpPortGuard &) = delete;

    // Binds the socket of `port`; at once when it is already held. Taking
    // another port gives the previous one up. InUse: another process (or
    // another socket of this one) holds it; holder() then says who, when
    // the system tells.
    Result Acquire(std::uint16_t port);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // The bound socket (non-blocking, close-on-exec); -1 unless held.
    int descriptor() const { return fd_; }
    // The port the socket is bound to (the system's choice for port 0).
    std::uint16_t boundPort() const { return bound_; }
    // The system's error text of the last Failed result.
    QString ErrorText() const { return errorText_; }

    // Who held the port at the last InUse result: "pid 1234 zp4update",
    // "uid 1001" when the process cannot be seen, or empty.
    QString holder() const { return holder_; }
    // Whether that holder is running this program's executable.
    bool holderIsThisProgram() const { return holderIsUs_; }

private:
    void noteHolder(std::uint64_t inode, std::uint32_t uid);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t bound_ = 0;
    QString errorText_;
    QString holder_;
    bool holderIsUs_ = false;
};
