// zp4-devsim: the X-Port and the R/W module behind it, as a process of its own.
#include "devsim.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalFd[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = char(sig);
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(g_signalFd[0], &c, 1);
}

QByteArray parseHexBytes(const QString &text, bool *ok)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    const QByteArray b = QByteArray::fromHex(t.toLatin1());
    *ok = b.size() * 2 == t.size();
    return b;
}

struct Option {
    const char *name;
    const char *help;
    const char *value; // nullptr = flag
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zp4-devsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZP4_VERSION));
    const devsim::SimConfig defaults;

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulator of the X-Port and the R/W module behind it."));
    const QCommandLineOption helpOption = p.addHelpOption();
    const QCommandLineOption versionOption = p.addVersionOption();
    const Option options[] = {
        {"address", "Loopback address to listen on (default 127.0.0.2).", "ip"},
        {"tcp-port", "X-Port TCP client port (default 10777).", "port"},
        {"udp-port", "X-Port UDP configuration port (default 30718).", "port"},
        {"foreign-address", "Address of UdpForeign replies (default 127.0.0.3).", "ip"},
        {"time-scale", "1 = real serial timing, 0 = no pacing (default 1).", "factor"},
        {"cpu", "MCU type: 5 RX231, 6 RX630, 7 RX63T (or the names).", "type"},
        {"rom-size", "User area size in KB (default 256).", "kb"},
        {"app-bit-rate", "Speed of the application firmware (default 19200).", "bps"},
        {"xport-speed-code", "X-Port serial speed code at start, hex (default 1).", "code"},
        {"prog-guard", "Program-mode guard digits.", "digits"},
        {"id-code-a", "ID code A, 16 bytes hex.", "hex"},
        {"id-code-b", "ID code B, 16 bytes hex.", "hex"},
        {"accept-id-code", "Accepted ID code: A, B or none (default A).", "which"},
        {"no-id-code", "The state transition asks for no ID code.", nullptr},
        {"model", "Model name (9 characters).", "text"},
        {"rom-version", "Version text of the firmware in flash at start.", "text"},
        {"version-offset", "Offset of the version text in an image (default 0x100).", "offset"},
        {"restart-delay", "Restart delay in ms (default 300).", "ms"},
        {"xport-restart", "X-Port serial channel restart after a setup write, in ms (default 600).", "ms"},
        {"program-unit-us", "Device time per 256-byte unit in us (default 2000).", "us"},
        {"erase-block-us", "Device time per erased block in us (default 10000).", "us"},
        {"boot", "Start in the boot program, as after an interrupted update.", nullptr},
        {"faults", "Fault rule file.", "file"},
        {"trace", "JSON-lines trace file.", "file"},
        {"flash-dump", "Write the flash to this file on exit (and on SIGUSR1).", "file"},
        {"state", "Write the module's state as JSON to this file on exit and on SIGUSR1.", "file"},
        {"image", "Raw image (from the user area's start) to preload as the application.", "file"},
        {"summary", "Print the state summary on exit.", nullptr},
    };
    for (const Option &o : options) {
        if (o.value)
            p.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help), QLatin1String(o.value)));
        else
            p.addOption(QCommandLineOption(QLatin1String(o.name), QLatin1String(o.help)));
    }
    // Not process(): a wrong option is a usage error, status 2 like the
    // other failures, and the usage goes with it.
    if (!p.parse(app.arguments()) || !p.positionalArguments().isEmpty()) {
        const QString why = p.errorText().isEmpty()
            ? QStringLiteral("unexpected argument: ") + p.positionalArguments().constFirst()
            : p.errorText();
        std::fprintf(stderr, "zp4-devsim: %s\n\n%s", qPrintable(why), qPrintable(p.helpText()));
        return 2;
    }
    if (p.isSet(helpOption) || p.isSet(QStringLiteral("help-all")))
        p.showHelp(0);
    if (p.isSet(versionOption))
        p.showVersion();

    auto fail = [](const QString &why) {
        std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
        return 2;
    };
    auto toInt = [&](const char *name, int *out) {
        if (!p.isSet(QLatin1String(name)))
            return true;
        bool ok = false;
        const int v = p.value(QLatin1String(name)).toInt(&ok, 0);
        if (ok)
            *out = v;
        return ok;
    };

    devsim::SimConfig c;
    if (p.isSet("address"))
        c.address = QHostAddress(p.value("address"));
    if (p.isSet("foreign-address"))
        c.foreignAddress = QHostAddress(p.value("foreign-address"));
    int tcp = c.tcpPort, udp = c.udpPort, code = c.xportSpeedCode;
    if (!toInt("tcp-port", &tcp) || !toInt("udp-port", &udp) || tcp < 0 || tcp > 65535 || udp < 0 || udp > 65535)
        return fail(QStringLiteral("bad port"));
    c.tcpPort = std::uint16_t(tcp);
    c.udpPort = std::uint16_t(udp);
    if (p.isSet("xport-speed-code")) {
        bool ok = false;
        code = p.value("xport-speed-code").toInt(&ok, 16);
        if (!ok || code < 0 || code > 15)
            return fail(QStringLiteral("bad X-Port speed code"));
        c.xportSpeedCode = std::uint8_t(code);
    }
    if (p.isSet("time-scale")) {
        bool ok = false;
        c.timeScale = p.value("time-scale").toDouble(&ok);
        if (!ok || c.timeScale < 0)
            return fail(QStringLiteral("bad time scale"));
    }
    if (p.isSet("cpu")) {
        const QString v = p.value("cpu").toUpper();
        c.cpuType = v == QLatin1String("RX231") ? 5 : v == QLatin1String("RX630") ? 6 : v == QLatin1String("RX63T") ? 7 : v.toInt();
        if (c.cpuType < 5 || c.cpuType > 7)
            return fail(QStringLiteral("bad cpu type"));
    }
    if (!toInt("rom-size", &c.romSizeKB) || !toInt("app-bit-rate", &c.appBitRate) || !toInt("version-offset", &c.versionOffset)
        || !toInt("restart-delay", &c.restartDelayMs) || !toInt("xport-restart", &c.xportRestartMs)
        || !toInt("program-unit-us", &c.programUnitUs)
        || !toInt("erase-block-us", &c.eraseBlockUs))
        return fail(QStringLiteral("bad number"));
    if (p.isSet("prog-guard")) {
        c.progGuard = p.value("prog-guard").toLatin1();
        static const QRegularExpression nineDigits(QStringLiteral("^[0-9]{9}$"));
        if (!nineDigits.match(QString::fromLatin1(c.progGuard)).hasMatch())
            return fail(QStringLiteral("--prog-guard needs nine decimal digits"));
    }
    for (const char *which : {"id-code-a", "id-code-b"}) {
        if (!p.isSet(which))
            continue;
        bool ok = false;
        const QByteArray b = parseHexBytes(p.value(which), &ok);
        if (!ok || b.size() != 16)
            return fail(QStringLiteral("%1 needs 16 hex bytes").arg(QLatin1String(which)));
        (which[8] == 'a' ? c.idCodeA : c.idCodeB) = b;
    }
    if (p.isSet("accept-id-code")) {
        const QString v = p.value("accept-id-code").toUpper();
        c.acceptedIdCode = v == QLatin1String("A") ? 0 : v == QLatin1String("B") ? 1 : -1;
    }
    c.idCodeRequired = !p.isSet("no-id-code");
    if (p.isSet("model"))
        c.modelName = p.value("model").toLatin1().leftJustified(9, ' ', true);
    if (p.isSet("rom-version"))
        c.romVersion = p.value("rom-version").toLatin1().leftJustified(9, ' ', true);
    c.startInBootProgram = p.isSet("boot");
    c.tracePath = p.value("trace");

    devsim::DeviceSimulator sim(c);
    if (p.isSet("image")) {
        QFile f(p.value("image"));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        sim.loadImage(f.readAll());
    }
    if (p.isSet("faults")) {
        QString error;
        if (!sim.loadFaults(p.value("faults"), &error))
            return fail(error);
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return fail(QStringLiteral("socketpair failed"));
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    const QString dumpPath = p.value("flash-dump"), statePath = p.value("state");
    // The flash dump and the state file, written together so they agree.
    auto writeState = [&] {
        QString why;
        if (!dumpPath.isEmpty() && !sim.writeFlashDump(dumpPath, &why))
            std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
        if (!statePath.isEmpty() && !sim.writeModuleState(statePath, dumpPath, &why))
            std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char ch = 0;
        [[maybe_unused]] const auto n = ::read(g_signalFd[1], &ch, 1);
        if (int(ch) == SIGUSR1) {
            writeState();
            return;
        }
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGUSR1, &sa, nullptr);

    QString error;
    if (!sim.start(&error))
        return fail(error);
    std::printf("zp4-devsim ready tcp %s:%u udp %s:%u\n", qPrintable(c.address.toString()), unsigned(sim.tcpPort()),
                qPrintable(c.address.toString()), unsigned(sim.udpPort()));
    std::fflush(stdout);

    const int rc = app.exec();
    sim.stop();
    writeState();
    if (p.isSet("summary"))
        std::printf("%s", qPrintable(sim.summary()));
    std::fflush(stdout);
    return rc;
}
