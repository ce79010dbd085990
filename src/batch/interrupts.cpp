/*
 * Carries SIGINT and SIGTERM from the signal handler into the Qt event loop through a socket pair,
 * where ordinary code may run.
 */
#include "interrupts.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here; write() is one, Qt's functions are not.
void onSignal(int)
{
    const char c = 1;
    ssize_t unused = ::write(g_signalPipe[1], &c, 1);
    (void)unused;
}

} // namespace

bool InstallInterruptHandler(QObject *context, std::function<void()> onInterrupt)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onInterrupt = std::move(onInterrupt)] {
        char c;
        // Takes one byte per activation, so two waiting signals give two callbacks.
        ssize_t unused = ::read(g_signalPipe[0], &c, 1);
        (void)unused;
        onInterrupt();
    });
    // The handlers come last, when the socket pair they write to exists.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}
