// The machine-wide guard of a local UDP port (see udpportguard.h).

#include "udpportguard.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

UdpPortGuard::~UdpPortGuard() { Release(); }

QByteArray UdpPortGuard::NameFor(std::uint16_t port)
{
    return QByteArrayLiteral("zp4update.udp.") + QByteArray::number(port);
}

UdpPortGuard::Result UdpPortGuard::Acquire(std::uint16_t port)
{
    if (fd_ >= 0 && port_ == port)
        return Result::Held;
    Release();

    // Close-on-exec: a program started from ours (the network settings
    // tool) must not keep the guard alive after we are gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errorText_ = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    const QByteArray name = NameFor(port);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EADDRINUSE)
            return Result::InUse;
        errorText_ = QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }
    fd_ = fd;
    port_ = port;
    return Result::Held;
}

void UdpPortGuard::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    port_ = 0;
}
