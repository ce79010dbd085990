#include "commandline.h"

#include "buildconfig.h"
#include "text/displaytext.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

const char kWindowUsage[] =
    "usage: zp4update                 open the window\n"
    "       zp4update --batch --address A.B.C.D [options]\n"
    "       zp4update --scan [--json]\n"
    "       zp4update --help | --version\n";

const char kBatchOnlyUsage[] =
    "usage: zp4update [--batch] --address A.B.C.D [options]\n"
    "       zp4update --scan [--json]\n"
    "       zp4update --help | --version\n";

const char kBatchHelp[] =
    "\n"
    "Finds the R/W module behind the X-Port at A.B.C.D and rewrites its firmware\n"
    "with the built-in image, or with FILE (.HEX or .MOT).\n"
    "  --batch         run without a window: log on stdout, messages on stderr\n"
    "  --address IP    the X-Port's IPv4 address\n"
    "  --port N        the X-Port's TCP port (default 10777)\n"
    "  --rewrite       the module waits in its boot program after a failed update:\n"
    "                  skip the search and the program-mode command\n"
    "  --image FILE    write FILE instead of the built-in image\n"
    "  --debug         show the debug lines of the log\n"
    "  --tx-log        log every block sent (with --debug)\n"
    "  --rx-log        log every block received (with --debug)\n"
    "  --scan          list the X-Ports on this PC's networks (broadcast query):\n"
    "                  address, MAC, ID, firmware; exit 0 found, 1 none\n"
    "  --json          with --scan: print a JSON array instead\n"
    "Several modules at once (a fleet run):\n"
    "  --address IP[:PORT]  may be given more than once\n"
    "  --targets FILE  one IP[:PORT] a line; '#' starts a comment (--scan output is valid)\n"
    "  --jobs N        updates at once (default: every target, at most 16)\n"
    "  --log-dir DIR   each module's log in DIR/<address>_<port>.log\n"
    "  --report FILE   a JSON report of the run\n"
    "Diagnostics:\n"
    "  --timing NAME=MS[,NAME=MS...]  replace pauses and time-outs (milliseconds;\n"
    "                  for test rigs only: shorter ones break real updates). Also\n"
    "                  taken by the window. Names and production values:\n"
    "%1\n"
    "  -h, --help      show this help\n"
    "  -v, --version   show the version\n"
    "Exit status: 0 updated, 1 update failed, 2 module not found or refused,\n"
    "bad image or bad arguments. A fleet run: 0 every module updated, 1 any\n"
    "module not updated, 2 bad image, bad arguments or no module found at all.\n";

CommandLine failure(const QString &why)
{
    CommandLine cl;
    cl.mode = CommandLine::Mode::Error;
    cl.error = why;
    return cl;
}

} // namespace

CommandLine ParseCommandLine(const QStringList &args, bool withWindow)
{
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption batch(QStringLiteral("batch"), QString());
    const QCommandLineOption address(QStringLiteral("address"), QString(), QStringLiteral("ip"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("n"));
    const QCommandLineOption image(QStringLiteral("image"), QString(), QStringLiteral("file"));
    const QCommandLineOption rewrite(QStringLiteral("rewrite"), QString());
    const QCommandLineOption debug(QStringLiteral("debug"), QString());
    const QCommandLineOption txLog(QStringLiteral("tx-log"), QString());
    const QCommandLineOption rxLog(QStringLiteral("rx-log"), QString());
    p.addOptions({help, version, batch, address, port, image, rewrite, debug, txLog, rxLog});
    const QCommandLineOption scan(QStringLiteral("scan"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    p.addOptions({scan, json});
    // Fleet runs: several modules at once.
    const QCommandLineOption targets(QStringLiteral("targets"), QString(), QStringLiteral("file"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QString(), QStringLiteral("n"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"), QString(), QStringLiteral("dir"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("file"));
    p.addOptions({targets, jobs, logDir, report});
    // Diagnostics: the timing record (test rigs against a simulator).
    const QCommandLineOption timing(QStringLiteral("timing"), QString(), QStringLiteral("list"));
    p.addOption(timing);
    // The line view: many modules in one window.
    const QCommandLineOption line(QStringLiteral("line"), QString());
    p.addOption(line);

    if (!p.parse(args))
        return failure(DisplayText::sanitize(p.errorText()));
    if (p.isSet(help)) {
        CommandLine cl;
        cl.mode = CommandLine::Mode::Help;
        return cl;
    }
    if (p.isSet(version)) {
        CommandLine cl;
        cl.mode = CommandLine::Mode::Version;
        return cl;
    }
    if (!p.positionalArguments().isEmpty())
        return failure(QStringLiteral("unexpected argument: ") + DisplayText::shortened(p.positionalArguments().constFirst(), 40));
    for (const QString &name : {QStringLiteral("port"), QStringLiteral("image"), QStringLiteral("targets"),
                                QStringLiteral("jobs"), QStringLiteral("log-dir"), QStringLiteral("report"),
                                QStringLiteral("timing")})
        if (p.values(name).size() > 1)
            return failure(QStringLiteral("--%1 given twice").arg(name));

    // The X-Port search: a mode of its own that takes only --json.
    if (p.isSet(scan) || p.isSet(json)) {
        if (!p.isSet(scan))
            return failure(QStringLiteral("--json needs --scan"));
        for (const QString &name : p.optionNames())
            if (name != QLatin1String("scan") && name != QLatin1String("json"))
                return failure(QStringLiteral("--scan takes no --%1").arg(name));
        CommandLine cl;
        cl.mode = CommandLine::Mode::Scan;
        cl.json = p.isSet(json);
        return cl;
    }

    CommandLine cl;
    if (p.isSet(timing)) {
        QString why;
        if (!ModuleTiming::applyOverrides(p.value(timing), cl.timing, &why))
            return failure(QStringLiteral("--timing: ") + DisplayText::shortened(why, 80));
    }
    if (withWindow && !p.isSet(batch)) {
        // The window takes no options but the diagnostic timing: a batch
        // option alone is a mistake, not a request to open the window.
        for (const QString &name : p.optionNames())
            if (name != QLatin1String("timing") && name != QLatin1String("line"))
                return failure(QStringLiteral("--%1 needs --batch").arg(name));
        if (p.isSet(line))
            cl.mode = CommandLine::Mode::Line;
        return cl;
    }
    if (p.isSet(line))
        return failure(withWindow ? QStringLiteral("--line takes no --batch") : QStringLiteral("--line needs the window"));

    cl.mode = CommandLine::Mode::Batch;
    BatchOptions &o = cl.batch;
    if (p.isSet(port)) {
        bool ok = false;
        o.port = p.value(port).toInt(&ok);
        if (!ok || o.port < 1 || o.port > 65535)
            return failure(QStringLiteral("not a TCP port: ") + DisplayText::shortened(p.value(port), 40));
    }
    if (!p.isSet(address) && !p.isSet(targets))
        return failure(QStringLiteral("--address is required"));
    QString why;
    QList<BatchTarget> given;
    for (const QString &a : p.values(address)) {
        BatchTarget t;
        if (!ParseTarget(a, o.port, &t, &why))
            return failure(why);
        given.append(t);
    }
    if (!AddTargets(&o.targets, given, &why))
        return failure(why);
    if (p.isSet(targets)) {
        QList<BatchTarget> listed;
        if (!ReadTargetsFile(p.value(targets), o.port, &listed, &why) || !AddTargets(&o.targets, listed, &why))
            return failure(why);
        if (listed.isEmpty())
            return failure(QStringLiteral("no targets in ") + DisplayText::sanitize(p.value(targets)));
    }
    if (p.isSet(jobs)) {
        bool ok = false;
        o.jobs = p.value(jobs).toInt(&ok);
        if (!ok || o.jobs < 1 || o.jobs > 64)
            return failure(QStringLiteral("--jobs needs a number from 1 to 64: ") + DisplayText::shortened(p.value(jobs), 40));
    }
    o.logDir = p.value(logDir);
    o.report = p.value(report);
    if ((p.isSet(logDir) && o.logDir.isEmpty()) || (p.isSet(report) && o.report.isEmpty()))
        return failure(QStringLiteral("--%1 needs a name").arg(p.isSet(logDir) && o.logDir.isEmpty() ? "log-dir" : "report"));
    o.fleet = o.targets.size() > 1 || p.isSet(targets) || p.isSet(jobs) || p.isSet(logDir) || p.isSet(report);
    o.address = o.targets.constFirst().address;
    o.port = o.targets.constFirst().port;
    o.image = p.value(image);
    if (p.isSet(image) && o.image.isEmpty())
        return failure(QStringLiteral("--image needs a file name"));
    o.rewrite = p.isSet(rewrite);
    o.debug = p.isSet(debug);
    o.txLog = p.isSet(txLog);
    o.rxLog = p.isSet(rxLog);
    return cl;
}

QStringList ArgumentList(int argc, char **argv)
{
    QStringList args;
    // Keeps argv[0], which the parser expects as the first element, and decodes the arguments by
    // the locale's encoding.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QString UsageText(bool withWindow)
{
    // The field list, a few to a line.
    const QString indent(18, QLatin1Char(' '));
    QStringList lines;
    QString line;
    for (const QString &item : ModuleTiming::fieldList().split(QLatin1Char(','))) {
        // Counts the indent, the line so far, a space and the new item against 79 columns: 18 + 50
        // + 1 + 10 = 79 still fits, while an item of 11 starts a new line. An item too long for
        // any line is put on one of its own, since an empty line is not broken.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + item.size() > 79) {
            lines << indent + line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + item;
    }
    // The loop stores a line only when the next item overflows it, so the last one is added here.
    lines << indent + line;
    const QString fields = lines.join(QLatin1Char('\n'));
    // arg() binds to the help text alone; the usage text in front is not searched for
    // placeholders.
    return QString::fromLatin1(withWindow ? kWindowUsage : kBatchOnlyUsage) + QString::fromLatin1(kBatchHelp).arg(fields);
}

QString VersionText()
{
    return QStringLiteral("zp4update %1\n").arg(QLatin1String(BuildConfig::ProductVersion));
}

int PrintCommandLineResult(const CommandLine &cl, bool withWindow)
{
    switch (cl.mode) {
    case CommandLine::Mode::Help:
        std::fputs(UsageText(withWindow).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::Error:
        std::fprintf(stderr, "zp4update: %s\n\n%s", cl.error.toLocal8Bit().constData(),
                     UsageText(withWindow).toLocal8Bit().constData());
        return 2;
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Batch:
    case CommandLine::Mode::Scan:
    case CommandLine::Mode::Line:
        break;
    }
    return -1;
}
