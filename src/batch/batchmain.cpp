#include "batchmain.h"

#include "appcore.h"
#include "batchview.h"
#include "controller/flashwrrxcont.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: zp4update --batch --address A.B.C.D [--port N] [--rewrite] [--image FILE]\n"
    "                 [--debug] [--tx-log] [--rx-log]\n"
    "\n"
    "Finds the R/W module behind the X-Port at A.B.C.D (TCP port N, default 10777)\n"
    "and rewrites its firmware with the built-in image, or with FILE (.HEX or .MOT).\n"
    "  --rewrite   the module waits in its boot program after a failed update:\n"
    "              skip the search and the program-mode command\n"
    "  --debug     show the debug lines of the log\n"
    "  --tx-log    log every block sent (with --debug)\n"
    "  --rx-log    log every block received (with --debug)\n"
    "Exit status: 0 updated, 1 update failed, 2 module not found or refused,\n"
    "bad image or bad arguments.\n";

enum ExitCode { ExitUpdated = 0, ExitFailed = 1, ExitNotUpdated = 2 };

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    ssize_t unused = ::write(g_signalPipe[1], &c, 1);
    (void)unused;
}

struct Options {
    QString address;
    int port = 10777;
    bool rewrite = false;
    QString image;
    bool debug = false, txLog = false, rxLog = false;
};

bool parse(const QStringList &args, Options &o, QString &error)
{
    bool haveAddress = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--batch")) {
        } else if (a == QLatin1String("--address")) {
            if (!value(v))
                return false;
            QHostAddress host;
            if (!host.setAddress(v) || host.protocol() != QAbstractSocket::IPv4Protocol
                || v.count(QLatin1Char('.')) != 3) {
                error = QStringLiteral("not an IPv4 address: ") + v;
                return false;
            }
            o.address = host.toString();
            haveAddress = true;
        } else if (a == QLatin1String("--port")) {
            if (!value(v))
                return false;
            bool ok = false;
            o.port = v.toInt(&ok);
            if (!ok || o.port < 1 || o.port > 65535) {
                error = QStringLiteral("not a TCP port: ") + v;
                return false;
            }
        } else if (a == QLatin1String("--image")) {
            if (!value(o.image))
                return false;
        } else if (a == QLatin1String("--rewrite")) {
            o.rewrite = true;
        } else if (a == QLatin1String("--debug")) {
            o.debug = true;
        } else if (a == QLatin1String("--tx-log")) {
            o.txLog = true;
        } else if (a == QLatin1String("--rx-log")) {
            o.rxLog = true;
        } else {
            error = QStringLiteral("unknown argument: ") + a;
            return false;
        }
    }
    if (!haveAddress) {
        error = QStringLiteral("--address is required");
        return false;
    }
    return true;
}

} // namespace

bool IsBatchCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--batch") == 0)
            return true;
    return false;
}

int RunBatch(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    QString error;
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return ExitUpdated;
    }
    if (!parse(args, options, error)) {
        std::fprintf(stderr, "zp4update: %s\n\n%s", error.toLocal8Bit().constData(), kUsage);
        return ExitNotUpdated;
    }

    BatchView view(options.address, options.port, options.rewrite);
    AppCore core(&view);
    core.fDispDebugInfo = options.debug;
    core.fDispTxInfo = options.txLog;
    core.fDispRecInfo = options.rxLog;
    core.ApplyDisplayFlags();
    TFlashWrRXCont *controller = core.Controller();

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
                if (controller->ClientSocket1)
                    controller->ClientSocket1->abort();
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

    controller->FindRwModule();
    if (!controller->UpdateEnabled)
        return ExitNotUpdated;

    core.TB_WriteClick();
    return core.LastUpdateSucceeded() ? ExitUpdated : ExitFailed;
}
