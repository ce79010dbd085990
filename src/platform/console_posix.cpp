#include "platform/console.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One socket pair for the process, made with the first watcher and never
// closed: a handler that runs while a watcher goes must never write into
// a descriptor number that has been reused meanwhile. Both ends are
// non-blocking, so a flood of signals cannot block the handler.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    ssize_t unused = ::write(g_signalPipe[1], &c, 1);
    (void)unused;
    errno = saved;
}

bool makeSignalPipe()
{
    if (g_signalPipe[0] >= 0)
        return true;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    g_signalPipe[0] = fds[0];
    g_signalPipe[1] = fds[1];
    // The handler stays for the process's life: with no watcher left, a
    // signal is taken and ignored, and the program ends with its own status.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

} // namespace

namespace Console {

void prepare() {}

bool takesEscapes(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt, QObject *parent)
    : QObject(parent), onInterrupt_(std::move(onInterrupt))
{
    if (!makeSignalPipe())
        return;
    // Signals taken while nobody watched were ignored; they are not this
    // watcher's.
    char drain[64];
    while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
    }
    auto *notifier = new QSocketNotifier(qintptr(g_signalPipe[0]), QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
        // One byte, one signal, one call; the notifier fires again for the next.
        char c;
        if (::read(g_signalPipe[0], &c, 1) == 1)
            deliver();
    });
    listening_ = true;
}

InterruptWatcher::~InterruptWatcher() = default;

void InterruptWatcher::deliver()
{
    if (onInterrupt_)
        onInterrupt_();
}

} // namespace Console
