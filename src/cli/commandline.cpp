/*
 * Turns the argument list into one mode with its options, or into the Error mode with a one-line
 * reason. Help and version are settled first, then stray and repeated arguments, then scan,
 * history, line, window and batch in that order. The modes before batch refuse by name an option
 * they do not take. printCommandLineResult() settles help, version and errors by printing, and
 * leaves the other modes to the caller. Parsing can also read a targets file, so a fault in that
 * file shows up as a command line error.
 */
#include "cli/commandline.h"

#include "buildconfig.h"
#include "fleet/historyformat.h"
#include "platform/system.h"
#include "core/settings/ipv4address.h"
#include "core/text/displaytext.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

namespace {

// usageText() puts this or the next text in front of kBatchHelp. Here --batch is not optional,
// because without it the window opens.
const char kWindowUsage[] =
    "usage: zp4update [--history-db LOCATION]  open the window\n"
    "       zp4update --line [--history-db LOCATION]  open the line view\n"
    "       zp4update --batch --address A.B.C.D [options]\n"
    "       zp4update --scan [--json]\n"
    "       zp4update --history [filters] [--json|--csv] [--history-db LOCATION]\n"
    "       zp4update --help | --version\n";

// For a build without the window: --batch stands in brackets since parseCommandLine() ends in
// batch mode without it.
const char kBatchOnlyUsage[] =
    "usage: zp4update [--batch] --address A.B.C.D [options]\n"
    "       zp4update --scan [--json]\n"
    "       zp4update --history [filters] [--json|--csv] [--history-db LOCATION]\n"
    "       zp4update --help | --version\n";

// A template for QString::arg(): usageText() fills %1 to %3, so a literal percent sign followed by
// a digit would be taken for a place. It is read as Latin-1, so the text has to stay within that
// set.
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
    "  --json          with --scan or --history: print a JSON array instead\n"
    "Several modules at once (a fleet run):\n"
    "  --address IP[:PORT]  may be given more than once\n"
    "  --targets FILE  one IP[:PORT] a line; '#' starts a comment (--scan output is valid)\n"
    "  --jobs N        updates at once (default: every target, at most 16)\n"
    "  --log-dir DIR   each module's log in DIR/<address>_<port>.log\n"
    "  --report FILE   a JSON report of the run\n"
    "Update history (every attempt is recorded, whatever its verdict):\n"
    "  --history-db LOCATION  a SQLite file or postgresql://user@host[:port]/db\n"
    "                  (default %2; no\n"
    "                  password in the URL: PGPASSWORD or %3)\n"
    "  --history-required  exit 3 when an update was OK but its record was not stored\n"
    "  --history       print the records, newest first (a table; --csv, --json)\n"
    "  --since DATE    with --history: from DATE (yyyy-mm-dd, local) or an ISO date-time\n"
    "  --mac MAC       with --history: only this X-Port (02-5A-50-34-00-02)\n"
    "  --address IP    with --history: only this address\n"
    "  --verdict V     with --history: OK, NG, \"not found\", refused, interrupted, error\n"
    "  --latest        with --history: each MAC's newest record only\n"
    "  --csv           with --history: CSV (UTF-8, header row; a cell starting\n"
    "                  with = + - @ gets a leading ')\n"
    "Diagnostics:\n"
    "  --timing NAME=MS[,NAME=MS...]  replace pauses and time-outs (milliseconds;\n"
    "                  for test rigs only: shorter ones break real updates). Also\n"
    "                  taken by the window. Names and production values:\n"
    "%1\n"
    "  -h, --help      show this help\n"
    "  -v, --version   show the version\n"
    "Exit status: 0 updated, 1 update failed, 2 module not found or refused,\n"
    "bad image or bad arguments. A fleet run: 0 every module updated, 1 any\n"
    "module not updated, 2 bad image, bad arguments or no module found at all.\n"
    "With --history-required, 3: updated, but a history record was not stored.\n"
    "--history: 0 (with or without records), 2 the history cannot be opened.\n";

// Builds a fresh CommandLine, so options already parsed do not travel along with an error.
CommandLine failure(const QString &why)
{
    CommandLine cl;
    cl.mode = CommandLine::Mode::Error;
    cl.error = why;
    return cl;
}

// "yyyy-mm-dd" is the local day's start; a full ISO date-time keeps its
// offset, or is local time without one.
bool parseSince(const QString &text, QDateTime *out)
{
    // The pattern checks only the shape. A day that does not exist, such as 2023-02-30, passes it
    // and is refused by isValid() below.
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (day.match(text).hasMatch()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            return false;
        *out = d.startOfDay().toUTC();
        // The result is in UTC: on a PC at UTC+9, 2023-05-01 has become 2023-04-30 15:00.
        return true;
    }
    // Open at its end, so seconds, fractions and an offset reach fromString(), which judges the
    // rest. With 2023-05-01T08:30+09:00 the result is 2023-04-30 23:30 UTC.
    static const QRegularExpression full(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}"));
    if (!full.match(text).hasMatch())
        return false;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return false;
    *out = t.toUTC();
    return true;
}

} // namespace

// The first fault found ends the parse, so the order of the checks decides which message the user
// sees. `withWindow` matters in two places: whether --line is accepted, and whether a command line
// without --batch means the window or a batch run.
CommandLine parseCommandLine(const QStringList &args, bool withWindow)
{
    QCommandLineParser p;
    // The descriptions stay empty because the help comes from kBatchHelp, not from the parser. An
    // option declared with a value name takes a value; the others are plain switches.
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
    // The update history and the line view.
    const QCommandLineOption history(QStringLiteral("history"), QString());
    const QCommandLineOption historyDb(QStringLiteral("history-db"), QString(), QStringLiteral("location"));
    const QCommandLineOption historyRequired(QStringLiteral("history-required"), QString());
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("date"));
    const QCommandLineOption mac(QStringLiteral("mac"), QString(), QStringLiteral("mac"));
    const QCommandLineOption verdict(QStringLiteral("verdict"), QString(), QStringLiteral("verdict"));
    const QCommandLineOption latest(QStringLiteral("latest"), QString());
    const QCommandLineOption csv(QStringLiteral("csv"), QString());
    const QCommandLineOption line(QStringLiteral("line"), QString());
    p.addOptions({history, historyDb, historyRequired, since, mac, verdict, latest, csv, line});

    // parse() only reports a failure, where process() would print it and end the program itself.
    // The error text can quote what the user typed, so it is sanitized before it goes to the
    // terminal.
    if (!p.parse(args))
        return failure(DisplayText::sanitize(p.errorText()));
    // Checked before the combinations, so --help together with a misplaced option still shows the
    // help. An unknown option has already failed above. With both --help and --version, the help
    // wins.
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
    // value() would quietly use the last of several values, so a repeat is refused. --address is
    // left out because a batch run may repeat it; --history checks it for itself. A repeated
    // switch changes nothing.
    for (const QString &name : {QStringLiteral("port"), QStringLiteral("image"), QStringLiteral("targets"),
                                QStringLiteral("jobs"), QStringLiteral("log-dir"), QStringLiteral("report"),
                                QStringLiteral("timing"), QStringLiteral("history-db"), QStringLiteral("since"),
                                QStringLiteral("mac"), QStringLiteral("verdict")})
        if (p.values(name).size() > 1)
            return failure(QStringLiteral("--%1 given twice").arg(name));

    // Read before the modes part, since history, line, window and batch all use it. An empty
    // location means the default further on, so one given explicitly as empty is refused here
    // instead of silently selecting the default.
    const QString location = p.value(historyDb);
    if (p.isSet(historyDb) && location.isEmpty())
        return failure(QStringLiteral("--history-db needs a location"));

    // The X-Port search: a mode of its own that takes only --json.
    if (p.isSet(scan) || (p.isSet(json) && !p.isSet(history))) {
        // --json with neither partner also enters this branch, so that it gets a message of its
        // own.
        if (!p.isSet(scan))
            return failure(QStringLiteral("--json needs --scan or --history"));
        // optionNames() gives the names as typed. Only help and version have a short form, and
        // both have returned by now, so comparing the long names is enough. --scan with --history
        // is refused here too.
        for (const QString &name : p.optionNames())
            if (name != QLatin1String("scan") && name != QLatin1String("json"))
                return failure(QStringLiteral("--scan takes no --%1").arg(name));
        CommandLine cl;
        cl.mode = CommandLine::Mode::Scan;
        cl.json = p.isSet(json);
        return cl;
    }

    // The history's filters and formats belong to --history alone.
    if (!p.isSet(history)) {
        // --address is not in this list, since it also serves the batch run. --json without
        // --history or --scan was refused above.
        for (const QString &name : {QStringLiteral("since"), QStringLiteral("mac"), QStringLiteral("verdict"),
                                    QStringLiteral("latest"), QStringLiteral("csv")})
            if (p.isSet(name))
                return failure(QStringLiteral("--%1 needs --history").arg(name));
    } else {
        // A list of what is allowed, so an option added to the parser is refused with --history
        // until it is named here. --history-required and --timing are refused this way.
        const QStringList allowed{QStringLiteral("history"), QStringLiteral("history-db"), QStringLiteral("since"),
                                  QStringLiteral("mac"), QStringLiteral("address"), QStringLiteral("verdict"),
                                  QStringLiteral("latest"), QStringLiteral("json"), QStringLiteral("csv")};
        for (const QString &name : p.optionNames())
            if (!allowed.contains(name))
                return failure(QStringLiteral("--history takes no --%1").arg(name));
        CommandLine cl;
        cl.mode = CommandLine::Mode::History;
        cl.historyDb = location;
        HistoryQueryOptions &h = cl.history;
        // Has to come before the format is chosen, because the choice below would let JSON win
        // without a word.
        if (p.isSet(json) && p.isSet(csv))
            return failure(QStringLiteral("--json and --csv exclude each other"));
        h.format = p.isSet(json) ? HistoryQueryOptions::Format::Json
            : p.isSet(csv)       ? HistoryQueryOptions::Format::Csv
                                 : HistoryQueryOptions::Format::Table;
        // Without --since, h.since stays invalid, which stands for no limit.
        if (p.isSet(since) && !parseSince(p.value(since), &h.since))
            return failure(QStringLiteral("--since needs yyyy-mm-dd or an ISO date-time: ")
                           + DisplayText::shortened(p.value(since), 40));
        if (p.isSet(mac)) {
            // An empty result means the text was not a MAC. It must not pass on, because an empty
            // filter matches any module and a typing error would widen the query instead of
            // failing.
            h.mac = HistoryFormat::normalizedMac(p.value(mac));
            if (h.mac.isEmpty())
                return failure(QStringLiteral("--mac needs twelve hexadecimal digits: ")
                               + DisplayText::shortened(p.value(mac), 40));
        }
        if (p.isSet(address)) {
            // The general check for repeats leaves --address out, and the filter holds a single
            // address.
            if (p.values(address).size() > 1)
                return failure(QStringLiteral("--address given twice"));
            // As with the MAC, an empty result is a fault and not a filter that matches
            // everything.
            h.address = Ipv4::normalized(p.value(address));
            if (h.address.isEmpty())
                return failure(QStringLiteral("not an IPv4 address: ") + DisplayText::shortened(p.value(address), 40));
        }
        if (p.isSet(verdict)) {
            // The name is brought to the form the records are filtered by; an empty result is
            // again refused, as it would stand for any verdict.
            h.verdict = HistoryFormat::verdictName(p.value(verdict));
            if (h.verdict.isEmpty())
                return failure(QStringLiteral("--verdict needs OK, NG, \"not found\", refused, interrupted or error: ")
                               + DisplayText::shortened(p.value(verdict), 40));
        }
        h.latestPerMac = p.isSet(latest);
        return cl;
    }

    // The line view, the window and the batch run share this object. Its mode starts as Window and
    // is changed only where another mode is settled.
    CommandLine cl;
    cl.historyDb = location;
    if (p.isSet(timing)) {
        QString why;
        // The overrides are laid over the production values already in cl.timing, so names that
        // are not listed keep theirs.
        if (!ModuleTiming::applyOverrides(p.value(timing), cl.timing, &why))
            return failure(QStringLiteral("--timing: ") + DisplayText::shortened(why, 80));
    }
    // Comes before the window's check, which would otherwise answer --line with a demand for
    // --batch.
    if (p.isSet(line)) {
        if (!withWindow)
            return failure(QStringLiteral("--line needs the window, which this build has not"));
        // --batch is not in this list either, so --line and --batch exclude each other.
        for (const QString &name : p.optionNames())
            if (name != QLatin1String("line") && name != QLatin1String("timing") && name != QLatin1String("history-db"))
                return failure(QStringLiteral("--line takes no --%1").arg(name));
        cl.mode = CommandLine::Mode::Line;
        return cl;
    }
    if (withWindow && !p.isSet(batch)) {
        // The window takes no options but the diagnostic timing and the
        // history's location: a batch option alone is a mistake, not a
        // request to open the window.
        for (const QString &name : p.optionNames())
            if (name != QLatin1String("timing") && name != QLatin1String("history-db"))
                return failure(QStringLiteral("--%1 needs --batch").arg(name));
        // The mode is still the initial Window; only the timing and the history location were
        // filled in.
        return cl;
    }

    cl.mode = CommandLine::Mode::Batch;
    BatchOptions &o = cl.batch;
    // Has to be settled before the targets are read, because o.port is handed to them as the port
    // for entries that name none. Text that is not a number gives ok = false; 0 and 65536 are
    // numbers but fall outside the range.
    if (p.isSet(port)) {
        bool ok = false;
        o.port = p.value(port).toInt(&ok);
        if (!ok || o.port < 1 || o.port > 65535)
            return failure(QStringLiteral("not a TCP port: ") + DisplayText::shortened(p.value(port), 40));
    }
    // Either source is enough: a targets file alone makes a valid run.
    if (!p.isSet(address) && !p.isSet(targets))
        return failure(QStringLiteral("--address is required"));
    QString why;
    QList<BatchTarget> given;
    for (const QString &a : p.values(address)) {
        BatchTarget t;
        if (!parseTarget(a, o.port, &t, &why))
            return failure(why);
        given.append(t);
    }
    // The targets from --address go in before those of the file. That keeps the promised order and
    // makes the first --address the one copied to o.address below.
    if (!addTargets(&o.targets, given, &why))
        return failure(why);
    if (p.isSet(targets)) {
        QList<BatchTarget> listed;
        // The order inside the condition matters: the targets are added only when the file was
        // read, and `why` holds the reason of whichever step failed.
        if (!readTargetsFile(p.value(targets), o.port, &listed, &why) || !addTargets(&o.targets, listed, &why))
            return failure(why);
        // Checked on the file's own list, so an empty file is an error even when --address
        // supplied a target. Without this, a file with comments only would also leave constFirst()
        // below with nothing to return.
        if (listed.isEmpty())
            return failure(QStringLiteral("no targets in ") + DisplayText::sanitize(p.value(targets)));
    }
    // Without the option o.jobs stays 0, which means every target up to the limit. An explicit
    // --jobs 0 is refused, so that meaning is reached only by leaving the option out.
    if (p.isSet(jobs)) {
        bool ok = false;
        o.jobs = p.value(jobs).toInt(&ok);
        if (!ok || o.jobs < 1 || o.jobs > 64)
            return failure(QStringLiteral("--jobs needs a number from 1 to 64: ") + DisplayText::shortened(p.value(jobs), 40));
    }
    o.logDir = p.value(logDir);
    o.report = p.value(report);
    // An empty name would later read as no log directory or no report, so the request would be
    // lost silently. When both are empty, the message names log-dir.
    if ((p.isSet(logDir) && o.logDir.isEmpty()) || (p.isSet(report) && o.report.isEmpty()))
        return failure(QStringLiteral("--%1 needs a name").arg(p.isSet(logDir) && o.logDir.isEmpty() ? "log-dir" : "report"));
    // The fleet options count by being given, not by their value: one --address with --jobs 1 is a
    // fleet run, and so is a targets file with a single line. Two targets need no further option.
    o.fleet = o.targets.size() > 1 || p.isSet(targets) || p.isSet(jobs) || p.isSet(logDir) || p.isSet(report);
    // The single-module fields repeat the first target. o.port held the value of --port until now
    // and becomes that target's own port, so this has to follow the reading of all targets.
    o.address = o.targets.constFirst().address;
    o.port = o.targets.constFirst().port;
    o.image = p.value(image);
    // An empty name stands for the built-in image, so it must not slip through when a file was
    // asked for.
    if (p.isSet(image) && o.image.isEmpty())
        return failure(QStringLiteral("--image needs a file name"));
    o.rewrite = p.isSet(rewrite);
    o.debug = p.isSet(debug);
    // The block logs are copied even without --debug; the parser does not tie the options
    // together.
    o.txLog = p.isSet(txLog);
    o.rxLog = p.isSet(rxLog);
    o.historyRequired = p.isSet(historyRequired);
    return cl;
}

QStringList argumentList(int argc, char **argv)
{
    return System::commandLineArguments(argc, argv);
}

// Wraps the timing names into lines for %1 and joins the three parts of the help. The wrapped
// lines get 18 spaces, in line with the description column of kBatchHelp.
QString usageText(bool withWindow)
{
    // The field list, a few to a line.
    const QString indent(18, QLatin1Char(' '));
    QStringList lines;
    QString line;
    for (const QString &item : ModuleTiming::fieldList().split(QLatin1Char(','))) {
        // Keeps a line within 79 columns, counting the indent and the space before the new item.
        // With 50 characters collected, an item of 10 gives 18 + 50 + 1 + 10 = 79 and still fits;
        // one of 11 starts a new line. An item too long for any line is kept whole, since an empty
        // line is never broken.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + item.size() > 79) {
            lines << indent + line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + item;
    }
    // The loop stores a line only when the next item does not fit, so the last one is still
    // waiting here.
    lines << indent + line;
    const QString fields = lines.join(QLatin1Char('\n'));
    // The places in the system's own notation (one pass: they hold '%' on Windows).
    return QString::fromLatin1(withWindow ? kWindowUsage : kBatchOnlyUsage)
           + QString::fromLatin1(kBatchHelp)
                 .arg(fields, System::defaultHistoryPathText(), System::postgresPasswordFileText());
}

QString versionText()
{
    // Carries its own newline, because fputs() adds none.
    return QStringLiteral("zp4update %1\n").arg(QLatin1String(BuildConfig::ProductVersion));
}

// The -1 lies outside the exit statuses, so the caller can tell a mode that still has to run from
// one that is finished.
int printCommandLineResult(const CommandLine &cl, bool withWindow)
{
    switch (cl.mode) {
    case CommandLine::Mode::Help:
        std::fputs(usageText(withWindow).toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(versionText().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Error:
        // The message goes in as an argument and not as the format, so a percent sign typed by the
        // user is printed as it stands. The temporary byte arrays live until the end of the whole
        // call, which keeps both pointers valid.
        std::fprintf(stderr, "zp4update: %s\n\n%s", cl.error.toUtf8().constData(),
                     usageText(withWindow).toUtf8().constData());
        return 2;
    // Named one by one without a default, so a compiler that checks switches over enums can point
    // out a mode added later.
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Line:
    case CommandLine::Mode::Batch:
    case CommandLine::Mode::Scan:
    case CommandLine::Mode::History:
        break;
    }
    return -1;
}
