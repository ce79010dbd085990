#include "batchmain.h"

#include "appcore.h"
#include "batchview.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum ExitCode { ExitUpdated = 0, ExitFailed = 1, ExitNotUpdated = 2 };

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    ssize_t unused = ::write(g_signalPipe[1], &c, 1);
    (void)unused;
}

} // namespace

int RunBatch(const BatchOptions &options, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BatchView view(options.address, options.port, options.rewrite);
    AppCore core(&view);
    core.Display.debug = options.debug;
    core.Display.transmit = options.txLog;
    core.Display.receive = options.rxLog;

    // Ctrl+C or SIGTERM: during an update, up to its verdict, the update
    // stops at its next step and ends as a failure (NG, advice, exit 1);
    // before the update has begun nothing has been written and the run ends
    // as "not updated". Once the verdict is given the signal changes
    // nothing: the program is about to exit with that verdict.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char c;
            ssize_t unused = ::read(g_signalPipe[0], &c, 1);
            (void)unused;
            if (core.RequestAbort()) {
                std::fputs("\n中断します...\n", stderr);
                core.module().link().abort();
            } else if (!core.UpdateRunning()) {
                std::fputs("\n中断しました。\n", stderr);
                std::fflush(stdout);
                std::_Exit(ExitNotUpdated);
            }
        });
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = onSignal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    if (!options.image.isEmpty() && !core.LoadDroppedFile(options.image))
        return ExitNotUpdated;

    core.search().find();
    if (!core.search().updateEnabled())
        return ExitNotUpdated;

    core.TB_WriteClick();
    return core.LastUpdateSucceeded() ? ExitUpdated : ExitFailed;
}
