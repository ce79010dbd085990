// zp4-devsim: the X-Port and the R/W module behind it, as a process of its own.
#include "devsim.h"
#include "faults.h"
#include "platform/console.h"
#include "platform/staterequest.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// An empty text passes with ok set, so a caller that needs a certain length has to check it, as
// the ID code options do.
QByteArray parseHexBytes(const QString &text, bool *ok)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    // fromHex skips characters that are not hex digits and pads an odd count, so bad input shows
    // only in the length: "ABC" becomes two bytes, and 2 * 2 is not 3.
    const QByteArray b = QByteArray::fromHex(t.toLatin1());
    *ok = b.size() * 2 == t.size();
    return b;
}

// A file name for module `index` of several: "flash.bin" -> "flash-2.bin".
// A model or version text as the module holds it: Latin-1, with \xHH for
// any byte (a control character, a zero byte) and \\ for a backslash, padded
// with blanks or cut to nine characters. False on a bad escape.
bool deviceText(const QString &value, QByteArray *out)
{
    const QByteArray in = value.toLatin1();
    QByteArray text;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            text += in[i];
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\\') {
            text += '\\';
            ++i;
            continue;
        }
        // An escape takes four characters, so the last digit at i + 3 must still lie inside the
        // text; a value ending in "\x4" is refused. The uchar casts matter because isxdigit is
        // undefined for negative values, which Latin-1 characters above 0x7F are where char is
        // signed.
        if (i + 3 >= in.size() || in[i + 1] != 'x' || !std::isxdigit(uchar(in[i + 2]))
            || !std::isxdigit(uchar(in[i + 3])))
            return false;
        // "\x41" becomes the single byte 'A'. Skipping three here and one in the loop header
        // passes the whole escape.
        text += char(in.mid(i + 2, 2).toInt(nullptr, 16));
        i += 3;
    }
    *out = text.leftJustified(9, ' ', true);
    return true;
}

// Gives each module its own file, so that several modules do not write over each other's output.
QString modulePath(const QString &path, int index, int count)
{
    // An empty path means the file was not asked for and must stay empty; a suffix would turn it
    // into a real file name. A single module keeps the name as given.
    if (path.isEmpty() || count == 1)
        return path;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // A dot counts as the start of an extension only inside the last path component and not as its
    // first character. For index 2, "run.1/flash" becomes "run.1/flash-2" and ".state" becomes
    // ".state-2". Without a slash, slash is -1 and the same comparison holds.
    const int at = dot > slash + 1 ? dot : int(path.size());
    return path.left(at) + QStringLiteral("-%1").arg(index) + path.mid(at);
}

// "INDEX:TEXT" of a per-module option; false when INDEX is not a module.
bool splitModuleValue(const QString &value, int count, int *index, QString *text)
{
    // Splits at the first colon, so the text itself may contain more of them.
    const int colon = int(value.indexOf(QLatin1Char(':')));
    bool ok = false;
    *index = colon > 0 ? value.left(colon).toInt(&ok) : -1;
    *text = value.mid(colon + 1);
    // A missing colon, or one in first place, leaves ok false, so the value is refused whatever
    // the text is.
    return ok && *index >= 0 && *index < count;
}

struct Option {
    const char *name;
    const char *help;
    const char *value; // nullptr = flag
};
} // namespace

// Works in a fixed order: check the options, build all modules, set up the stop and state
// watchers, start the modules, run the event loop, then stop and write the files. Usage and setup
// errors leave with status 2 before the loop begins.
int main(int argc, char **argv)
{
    Console::prepare(); // the same bytes on every system's console, pipe or file
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zp4-devsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZP4_VERSION));
    const devsim::SimConfig defaults;

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulator of the X-Port and the R/W module behind it."));
    const QCommandLineOption helpOption = p.addHelpOption();
    const QCommandLineOption versionOption = p.addVersionOption();
    // The defaults named in these help texts are only words. The values in force come from
    // SimConfig, and for --modules from count below, so a changed default has to be changed in
    // both places.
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
        {"model", "Model name (9 characters; \\xHH for any byte, \\\\ for a backslash).", "text"},
        {"rom-version", "Version text of the firmware in flash at start (escapes as --model).", "text"},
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
        {"modules", "Serve N modules on consecutive addresses from --address (default 1); "
                    "file names get -INDEX before their extension.", "n"},
        {"module-fault", "A fault rule for one module: INDEX:RULE (as a line of the fault file); repeatable.",
         "index:rule"},
        {"module-model", "Model name of one module: INDEX:TEXT; repeatable.", "index:text"},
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
        // errorText is empty when the parser accepted every option; then a stray positional
        // argument must be what led here, and constFirst has an element to return.
        const QString why = p.errorText().isEmpty()
            ? QStringLiteral("unexpected argument: ") + p.positionalArguments().constFirst()
            : p.errorText();
        std::fprintf(stderr, "zp4-devsim: %s\n\n%s", qPrintable(why), qPrintable(p.helpText()));
        return 2;
    }
    // parse() merely records these options, where process() would act on them. showHelp and
    // showVersion end the program themselves, so nothing below runs after them.
    if (p.isSet(helpOption) || p.isSet(QStringLiteral("help-all")))
        p.showHelp(0);
    if (p.isSet(versionOption))
        p.showVersion();

    // Returns the exit status, so main can leave with "return fail(...)".
    auto fail = [](const QString &why) {
        std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
        return 2;
    };
    // An option that was not given counts as success and leaves *out alone, which is how the
    // SimConfig defaults survive.
    auto toInt = [&](const char *name, int *out) {
        if (!p.isSet(QLatin1String(name)))
            return true;
        bool ok = false;
        // Base 0 takes the base from the prefix: "0x100" is 256, but "010" is octal and gives 8.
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
    // Held as int so that the range is checked before narrowing: 70000 would otherwise turn into
    // port 4464 unnoticed.
    int tcp = c.tcpPort, udp = c.udpPort, code = c.xportSpeedCode;
    if (!toInt("tcp-port", &tcp) || !toInt("udp-port", &udp) || tcp < 0 || tcp > 65535 || udp < 0 || udp > 65535)
        return fail(QStringLiteral("bad port"));
    c.tcpPort = std::uint16_t(tcp);
    c.udpPort = std::uint16_t(udp);
    if (p.isSet("xport-speed-code")) {
        bool ok = false;
        // Always read as hex, without a prefix, unlike the numbers that go through toInt: "A" is
        // code 10, and "10" is 16 and out of range.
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
        // A text that is neither a name nor a number becomes 0, which the range check below
        // refuses.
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
        // The firmware compares the nine bytes after the opcode with this guard, so a guard of any
        // other length could not be matched by any command.
        static const QRegularExpression nineDigits(QStringLiteral("^[0-9]{9}$"));
        if (!nineDigits.match(QString::fromLatin1(c.progGuard)).hasMatch())
            return fail(QStringLiteral("--prog-guard needs nine decimal digits"));
    }
    // Both names differ only in their last character, at index 8, and that character picks the
    // field to fill. A new name in this list has to keep to that pattern.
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
        // Anything other than A or B, "none" included, selects -1.
        c.acceptedIdCode = v == QLatin1String("A") ? 0 : v == QLatin1String("B") ? 1 : -1;
    }
    c.idCodeRequired = !p.isSet("no-id-code");
    if (p.isSet("model") && !deviceText(p.value("model"), &c.modelName))
        return fail(QStringLiteral("--model: bad escape (\\xHH or \\\\)"));
    if (p.isSet("rom-version") && !deviceText(p.value("rom-version"), &c.romVersion))
        return fail(QStringLiteral("--rom-version: bad escape (\\xHH or \\\\)"));
    c.startInBootProgram = p.isSet("boot");
    // value() is empty for an option that was not given, and modulePath keeps an empty path empty.
    c.tracePath = p.value("trace");

    int count = 1;
    if (!toInt("modules", &count) || count < 1 || count > 64)
        return fail(QStringLiteral("--modules needs a number from 1 to 64"));
    if (count > 1 && (c.address.protocol() != QAbstractSocket::IPv4Protocol
                      || c.address.toIPv4Address() + quint32(count - 1) < c.address.toIPv4Address()))
        return fail(QStringLiteral("--modules needs an IPv4 --address with room for every module"));
    // Read once and handed to every module.
    QByteArray image;
    if (p.isSet("image")) {
        QFile f(p.value("image"));
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        image = f.readAll();
    }
    // Every module its own X-Port (address, MAC), state, faults and files.
    std::vector<std::unique_ptr<devsim::DeviceSimulator>> sims;
    for (int i = 0; i < count; ++i) {
        // A fresh copy in each round, so that one module's address, paths and model name do not
        // carry over to the next.
        devsim::SimConfig mc = c;
        if (count > 1) {
            mc.address = QHostAddress(c.address.toIPv4Address() + quint32(i));
            mc.tracePath = modulePath(c.tracePath, i, count);
            // The sender of UdpForeign replies must not sit on another module's address.
            const quint32 first = c.address.toIPv4Address(), foreign = c.foreignAddress.toIPv4Address();
            if (foreign >= first && foreign < first + quint32(count))
                mc.foreignAddress = QHostAddress(first + quint32(count));
        }
        // Every round walks through all values, so an index outside the range is reported even
        // though it belongs to no module. If the option names the same module twice, the later
        // text wins.
        for (const QString &v : p.values("module-model")) {
            int index = 0;
            QString text;
            if (!splitModuleValue(v, count, &index, &text))
                return fail(QStringLiteral("--module-model: no module ") + v.section(QLatin1Char(':'), 0, 0));
            if (index == i && !deviceText(text, &mc.modelName))
                return fail(QStringLiteral("--module-model: bad escape (\\xHH or \\\\)"));
        }
        // mc has to be complete at this point: the address, paths and model name are settled above
        // because the simulator is built from them.
        sims.push_back(std::make_unique<devsim::DeviceSimulator>(mc));
        // Refers to the simulator on the heap, not to the vector's slot, so it would stay valid
        // even if the vector grew.
        devsim::DeviceSimulator &sim = *sims.back();
        if (!image.isEmpty())
            sim.loadImage(image);
        if (p.isSet("faults")) {
            QString error;
            if (!sim.loadFaults(p.value("faults"), &error))
                return fail(error);
        }
        for (const QString &v : p.values("module-fault")) {
            int index = 0;
            QString rule, error;
            devsim::FaultRule fault;
            if (!splitModuleValue(v, count, &index, &rule))
                return fail(QStringLiteral("--module-fault: no module ") + v.section(QLatin1Char(':'), 0, 0));
            // Parsed in every round but added only to the module it names, so a bad rule stops the
            // program already in the first round.
            if (!devsim::detail::parseFaultLine(rule, &fault, &error))
                return fail(QStringLiteral("--module-fault %1: %2").arg(v, error));
            if (index == i)
                sim.addFault(fault);
        }
    }
    const QString dumpPath = p.value("flash-dump"), statePath = p.value("state");
    // The flash dumps and the state files, written together so they agree.
    auto writeState = [&] {
        // A file that cannot be written is reported and the loop goes on, so one failure does not
        // cost the other modules their files. The exit status is not affected.
        for (int i = 0; i < count; ++i) {
            QString why;
            const QString dump = modulePath(dumpPath, i, count), state = modulePath(statePath, i, count);
            // The dump comes before the state file, which is given the dump's path.
            if (!dump.isEmpty() && !sims[i]->writeFlashDump(dump, &why))
                std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
            if (!state.isEmpty() && !sims[i]->writeModuleState(state, dump, &why))
                std::fprintf(stderr, "zp4-devsim: %s\n", qPrintable(why));
        }
    };
    // Stopped (SIGINT, SIGTERM; Ctrl+C, Ctrl+Break on Windows) it ends
    // cleanly and writes its files; asked for its state (SIGUSR1; the event
    // zp4-devsim-state-<pid> on Windows) it writes them and goes on.
    auto *stop = new Console::InterruptWatcher([] { QCoreApplication::quit(); }, &app);
    // Both watchers are in place before the first module starts, so a stop or state request sent
    // on seeing a ready line finds someone listening.
    auto *stateRequest = new StateRequest::Watcher(QStringLiteral("zp4-devsim-state"), writeState, &app);
    if (!stop->isListening() || !stateRequest->isListening())
        return fail(QStringLiteral("cannot listen for the stop and state requests"));

    // A module that cannot start ends the whole program, even if earlier ones have already printed
    // their ready lines.
    for (auto &sim : sims) {
        QString error;
        if (!sim->start(&error))
            return fail(error);
        const QString address = sim->config().address.toString();
        std::printf("zp4-devsim ready tcp %s:%u udp %s:%u\n", qPrintable(address), unsigned(sim->tcpPort()),
                    qPrintable(address), unsigned(sim->udpPort()));
    }
    // Into a pipe or file, stdout is normally buffered in blocks; without the flush a program
    // waiting for the ready lines might not see them while the event loop runs.
    std::fflush(stdout);

    const int rc = app.exec();
    // All modules are stopped before the final files are written. The vector still owns them, so
    // writeState and the summary can go on reading them.
    for (auto &sim : sims)
        sim->stop();
    writeState();
    if (p.isSet("summary"))
        for (auto &sim : sims)
            std::printf("%s", qPrintable(sim->summary()));
    std::fflush(stdout);
    return rc;
}
