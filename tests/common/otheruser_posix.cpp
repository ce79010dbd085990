// Another user's socket by fork() and setuid() (see otheruser.h).

#include "otheruser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OtherUser {

namespace {

constexpr uid_t kNobody = 65534;

// Exit statuses of the child.
enum : int { ChildRefused = 0, ChildBound = 1, ChildFailed = 2, ChildNoIpv6 = 3 };

// In the child: becomes user nobody and binds with the given options.
// With `heldFd`, it tells the parent once bound and holds the socket until
// `releaseFd` is closed.
int bindAsNobody(const BindOptions &o, int heldFd, int releaseFd)
{
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return ChildFailed;
    const QByteArray address = o.address.toLatin1();
    const bool v6 = address.contains(':');
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return v6 && errno == EAFNOSUPPORT ? ChildNoIpv6 : ChildFailed;
    const int one = 1, zero = 0;
    if (o.reuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (o.reusePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    int bound;
    if (v6) { // dual-stack: it would receive IPv4 datagrams too
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(o.port);
        ::inet_pton(AF_INET6, address.constData(), &a.sin6_addr);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(o.port);
        ::inet_pton(AF_INET, address.constData(), &a.sin_addr);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    if (bound != 0)
        return errno == EADDRINUSE ? ChildRefused : ChildFailed;
    if (heldFd >= 0) {
        char c = 1;
        (void)!::write(heldFd, &c, 1);
        (void)!::read(releaseFd, &c, 1);
    }
    return ChildBound;
}

Result resultOf(int status, QString *why)
{
    if (!WIFEXITED(status)) {
        *why = QStringLiteral("the other user's process did not end normally");
        return Result::Failed;
    }
    switch (WEXITSTATUS(status)) {
    case ChildRefused: return Result::Refused;
    case ChildBound: return Result::Bound;
    case ChildNoIpv6: *why = QStringLiteral("no IPv6 on this system"); return Result::NoIpv6;
    default: *why = QStringLiteral("the other user's process could not bind"); return Result::Failed;
    }
}

bool rootOrWhy(QString *why)
{
    if (::geteuid() == 0)
        return true;
    *why = QStringLiteral("needs root, to run a process of another user");
    return false;
}

} // namespace

Result tryBind(const BindOptions &options, QString *why)
{
    if (!rootOrWhy(why))
        return Result::Unsupported;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(bindAsNobody(options, -1, -1));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        *why = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    return resultOf(status, why);
}

Holder::~Holder() { release(); }

Result Holder::start(const BindOptions &options, QString *why)
{
    release();
    if (!rootOrWhy(why))
        return Result::Unsupported;
    int held[2], releasePipe[2];
    if (::pipe(held) != 0)
        return Result::Failed;
    if (::pipe(releasePipe) != 0) {
        ::close(held[0]);
        ::close(held[1]);
        return Result::Failed;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(held[0]);
        ::close(releasePipe[1]);
        ::_exit(bindAsNobody(options, held[1], releasePipe[0]));
    }
    ::close(held[1]);
    ::close(releasePipe[0]);
    char c = 0;
    const bool bound = child > 0 && ::read(held[0], &c, 1) == 1;
    ::close(held[0]);
    if (bound) {
        pid_ = child;
        releaseFd_ = releasePipe[1];
        return Result::Bound;
    }
    ::close(releasePipe[1]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        return resultOf(status, why);
    *why = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
    return Result::Failed;
}

void Holder::release()
{
    if (releaseFd_ >= 0)
        ::close(releaseFd_);
    releaseFd_ = -1;
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_t(pid_), &status, 0);
    }
    pid_ = 0;
}

} // namespace OtherUser
