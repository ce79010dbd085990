#pragma once
// A UDP socket of another user on a port, for the tests of who may share
// the program's port 30718. POSIX: a child process made by fork() that
// becomes user nobody (so only root can run it). Windows has no second
// account a test could become; there the helpers say so, and the test
// skips (Windows keeps other accounts out of a port bound with
// SO_EXCLUSIVEADDRUSE itself). otheruser_posix.cpp and otheruser_win.cpp.

#include <QString>
#include <QtGlobal>

namespace OtherUser {

struct BindOptions {
    QString address; // IPv4 or IPv6 ("::" binds dual-stack)
    quint16 port = 0;
    bool reuseAddress = false; // SO_REUSEADDR
    bool reusePort = false;    // SO_REUSEPORT
};

enum class Result {
    Refused,     // the system would not let the other user bind
    Bound,
    Unsupported, // no other user here (not root, or Windows); `why` says so
    NoIpv6,      // the system has no IPv6
    Failed,      // the child could not even try; `why` says why
};

// Tries the bind as another user; the socket goes at once.
Result tryBind(const BindOptions &options, QString *why);

// Another user's process holding a bound socket until release() or its end.
class Holder {
public:
    Holder() = default;
    ~Holder();
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    // Bound once it returns Bound; anything else as tryBind().
    Result start(const BindOptions &options, QString *why);
    // The holder's process id (the system's own numbering).
    qint64 pid() const { return pid_; }
    // Its socket goes and its process ends.
    void release();

private:
    qint64 pid_ = 0;
    int releaseFd_ = -1;
};

} // namespace OtherUser
