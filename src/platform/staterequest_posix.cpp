// The state request as SIGUSR1 (see staterequest.h): the handler writes a
// byte into a socket pair whose other end the event loop watches.

#include "platform/staterequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Made with the first watcher and never closed, so that a signal arriving
// while a watcher goes never writes into a reused descriptor number.
int g_requestPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    ssize_t unused = ::write(g_requestPipe[1], &c, 1);
    (void)unused;
    errno = saved;
}

} // namespace

namespace StateRequest {

Watcher::Watcher(const QString &, std::function<void()> onRequest, QObject *parent)
    : QObject(parent), onRequest_(std::move(onRequest))
{
    if (g_requestPipe[0] < 0) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            return;
        g_requestPipe[0] = fds[0];
        g_requestPipe[1] = fds[1];
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onSignal;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR1, &sa, nullptr);
    }
    auto *notifier = new QSocketNotifier(qintptr(g_requestPipe[0]), QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
        char c;
        if (::read(g_requestPipe[0], &c, 1) == 1 && onRequest_)
            onRequest_();
    });
    listening_ = true;
}

Watcher::~Watcher() = default;

} // namespace StateRequest
