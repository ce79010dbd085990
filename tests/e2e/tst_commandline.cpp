// The command lines of both executables: --help and --version print and
// exit 0 without a display, wrong options print the usage on stderr and
// exit 2. Run in an environment without a display, where a window would
// abort the program, so a test that passes proves no window was opened.
// Addresses and targets files that name no module are refused before any
// packet is sent; the test runs in a network namespace of its own all the
// same, so that a fault here reaches nothing outside it.

#include "batchrun.h"
#include "buildconfig.h"
#include "processrun.h"
#include "testfiles.h"
#include "testsystem.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

namespace {

using Run = ProcessRun;

// With PATH only: no display, no session bus, nothing the shell had.
Run run(const QString &exe, const QStringList &args)
{
    // The caller's variables are replaced, not added to: RunToEnd gets a pointer to this
    // environment, so it sits in a named local that lives until the run has ended.
    const QProcessEnvironment env = TestSystem::BareEnvironment();
    return RunToEnd(exe, args, &env);
}

// Any name but "app" selects the simulator, so a misspelt name in a row would run the wrong
// program. The paths are read from the test's own environment, since the bare one given to the
// child does not carry them.
QString exeFor(const QString &which)
{
    return QString::fromLocal8Bit(qgetenv(which == "app" ? "ZP4_APP_EXE" : "ZP4_SIM_EXE"));
}

} // namespace

// QtTest pairs each slot with its _data function and runs it once per row. The fixtures are made
// once in initTestCase and shared by all rows, so a row must leave them as they are.
class CommandLineTest : public QObject {
    Q_OBJECT
    // Fixtures that the rows name as "{dir}/...", "{fifo}" and "{device}";
    // "{missing PATH}": the system's reason that PATH is missing.
    QTemporaryDir dir_;
    // Full path of the FIFO inside dir_, known once initTestCase has run.
    QString fifo_;
    // A build without the window (ZP4_BUILD_GUI=OFF) runs in batch mode
    // without --batch; rows about the window's command line are not its own.
    bool withWindow_ = true;

private slots:
    void initTestCase();
    void informational_data();
    void informational();
    void usageErrors_data();
    void usageErrors();
};

// QtTest runs this before the other slots and skips them all if it fails, so the rows can rely on
// the fixtures and on withWindow_.
void CommandLineTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    QString why;
    // An empty path means failure, with the reason left in why.
    fifo_ = TestFiles::makeFifo(dir_.path(), QStringLiteral("fifo"), &why);
    QVERIFY2(!fifo_.isEmpty(), qPrintable(why));
    // True when the file could be opened and took every byte. The QFile closes on return, so its
    // content is on disk before a child opens it.
    auto write = [this](const char *name, const QByteArray &bytes) {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write("bad.txt", "127.0.0.2\n\x1b[31mred\x1b[0m and the secret rest of the line\n"));
    QVERIFY(write("padded.txt", "127.0.0.10\n127.000.000.010:9004\n"));
    // The build says which it is.
    const Run r = run(exeFor("app"), {"--line", "--port", "1"});
    // The member's default holds unless stderr begins with this refusal. Adding --port to --line
    // keeps the probe from opening a window: the row "app line with a batch option" expects a
    // build with a window to refuse such a mix too.
    withWindow_ = !r.err.startsWith("zp4update: --line needs the window, which this build has not");
}

// Values must follow the columns in order and type; QtTest stores a plain string literal as a
// QString. firstLine is a prefix, and its case counts: the program writes "usage:", the simulator
// "Usage:".
void CommandLineTest::informational_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("app --help") << "app" << QStringList{"--help"} << "usage: zp4update";
    QTest::newRow("app -h") << "app" << QStringList{"-h"} << "usage: zp4update";
    QTest::newRow("app --batch --help") << "app" << QStringList{"--batch", "--help"} << "usage: zp4update";
    // Starting from a QString makes the + a string concatenation. The number comes from the
    // build's configuration, so the rows follow a version change.
    QTest::newRow("app --version") << "app" << QStringList{"--version"} << QString("zp4update ") + BuildConfig::ProductVersion;
    QTest::newRow("app -v") << "app" << QStringList{"-v"} << QString("zp4update ") + BuildConfig::ProductVersion;
    QTest::newRow("sim --help") << "sim" << QStringList{"--help"} << "Usage: ";
    QTest::newRow("sim -h") << "sim" << QStringList{"-h"} << "Usage: ";
    QTest::newRow("sim --version") << "sim" << QStringList{"--version"} << QString("zp4-devsim ") + BuildConfig::ProductVersion;
    QTest::newRow("sim -v") << "sim" << QStringList{"-v"} << QString("zp4-devsim ") + BuildConfig::ProductVersion;
}

void CommandLineTest::informational()
{
    QFETCH(QString, exe);
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    const Run r = run(exeFor(exe), args);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.section('\n', 0, 0).startsWith(firstLine), qPrintable(r.out));
    QVERIFY(r.out.endsWith('\n'));
    // The whole of stderr must be empty, so even a library's warning about the bare environment
    // fails the row.
    QCOMPARE(r.err, QString());
}

// Here why is the complete first line of stderr, not a prefix. Placeholders in braces may stand in
// args and why; usageErrors fills them in before the run.
void CommandLineTest::usageErrors_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("window"); // a row about the window's command line
    QTest::newRow("app unknown") << "app" << QStringList{"--fast"} << "zp4update: Unknown option 'fast'." << false;
    QTest::newRow("app unknown short") << "app" << QStringList{"-x"} << "zp4update: Unknown option 'x'." << false;
    QTest::newRow("app missing value")
        << "app" << QStringList{"--batch", "--address"} << "zp4update: Missing value after '--address'." << false;
    QTest::newRow("app positional") << "app" << QStringList{"firmware.hex"} << "zp4update: unexpected argument: firmware.hex" << false;
    // The literal must end after \x07, or a following "a" would be read as another hexadecimal
    // digit. The expected text is cut to 40 characters, counted after escaping: 12 for
    // \x1B]0;x\x07, 25 letters and 3 dots.
    QTest::newRow("app positional with an escape sequence")
        << "app" << QStringList{"\x1b]0;x\x07" + QString(60, 'a')}
        << "zp4update: unexpected argument: \\x1B]0;x\\x07" + QString(25, 'a') + "..." << false;
    QTest::newRow("app batch option alone")
        << "app" << QStringList{"--address", "127.0.0.2"} << "zp4update: --address needs --batch" << true;
    // A target is its address alone: giving a port the second time does not make it a second one.
    QTest::newRow("app same address twice")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--address", "127.0.0.2:10778"}
        << "zp4update: target given twice: 127.0.0.2" << false;
    QTest::newRow("app two ports")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--port", "1", "--port", "2"}
        << "zp4update: --port given twice" << false;
    QTest::newRow("app bad jobs")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--jobs", "0"}
        << "zp4update: --jobs needs a number from 1 to 64: 0" << false;
    // The system words the reason for a missing file, so the row holds a placeholder in place of
    // fixed text.
    QTest::newRow("app missing targets file")
        << "app" << QStringList{"--batch", "--targets", "/nonexistent/targets.txt"}
        << "zp4update: /nonexistent/targets.txt: {missing /nonexistent/targets.txt}" << false;
    // The value is present but empty, so the parser's "Missing value" does not apply and the
    // option's own check must refuse it.
    QTest::newRow("app empty image")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--image", ""}
        << "zp4update: --image needs a file name" << false;
    QTest::newRow("app json without scan") << "app" << QStringList{"--json"} << "zp4update: --json needs --scan or --history" << false;
    QTest::newRow("app scan with batch options")
        << "app" << QStringList{"--scan", "--address", "10.0.0.1"} << "zp4update: --scan takes no --address" << false;
    // Each part of an address is decimal: 127.0.0.010 is 127.0.0.10, so
    // these name one module twice (the octal reading made them two).
    QTest::newRow("app zero-padded address twice")
        << "app" << QStringList{"--batch", "--address", "127.0.0.10", "--address", "127.0.0.010:9004"}
        << "zp4update: target given twice: 127.0.0.10" << false;
    QTest::newRow("app zero-padded address twice in a file")
        << "app" << QStringList{"--batch", "--targets", "{dir}/padded.txt"}
        << "zp4update: {dir}/padded.txt:2: target given twice: 127.0.0.10 (lines 1 and 2)" << false;
    QTest::newRow("app unspecified address")
        << "app" << QStringList{"--batch", "--address", "0.0.0.0"} << "zp4update: 0.0.0.0 is not a host address" << false;
    QTest::newRow("app broadcast address")
        << "app" << QStringList{"--batch", "--address", "255.255.255.255"}
        << "zp4update: 255.255.255.255 is the broadcast address, not a host" << false;
    // One good address does not let the run start. The message shows the address as understood,
    // without padding and port.
    QTest::newRow("app multicast address")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--address", "239.000.000.001:9004"}
        << "zp4update: 239.0.0.1 is a multicast address, not a host" << false;
    // Reading this to its end would not finish, so the kind of file has to be checked before its
    // content.
    QTest::newRow("app targets file endless")
        << "app" << QStringList{"--batch", "--targets", "{device}"} << "zp4update: {device}: not a regular file" << false;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; a
    // program that just opened it would hang.
    QTest::newRow("app targets file a FIFO")
        << "app" << QStringList{"--batch", "--targets", "{fifo}"} << "zp4update: {fifo}: not a regular file" << false;
    QTest::newRow("app targets file a directory")
        << "app" << QStringList{"--batch", "--targets", "{dir}"} << "zp4update: {dir}: not a regular file" << false;
    QTest::newRow("app targets file with an escape sequence")
        << "app" << QStringList{"--batch", "--targets", "{dir}/bad.txt"}
        << "zp4update: {dir}/bad.txt:2: not an IPv4 address: \\x1B[31mred\\x1B[0m" << false;
    QTest::newRow("sim unknown") << "sim" << QStringList{"--fast"} << "zp4-devsim: Unknown option 'fast'." << false;
    QTest::newRow("sim missing value") << "sim" << QStringList{"--tcp-port"} << "zp4-devsim: Missing value after '--tcp-port'." << false;
    QTest::newRow("sim positional") << "sim" << QStringList{"extra"} << "zp4-devsim: unexpected argument: extra" << false;
    // The diagnostic timing: refused before anything is contacted, in the
    // window's mode as in batch mode.
    QTest::newRow("app timing unknown name")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--timing", "resWait=20"}
        << "zp4update: --timing: unknown timing \"resWait\"" << false;
    QTest::newRow("app timing bad value")
        << "app" << QStringList{"--timing", "linkTimeout=-5"}
        << "zp4update: --timing: bad value \"-5\" for timing \"linkTimeout\" (0 to 600000 ms)" << false;
    // Each value is acceptable by itself, so the repetition is what gets refused.
    QTest::newRow("app timing twice")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--timing", "resWaitTime=1", "--timing", "resWaitTime=2"}
        << "zp4update: --timing given twice" << false;
    QTest::newRow("app timing with scan")
        << "app" << QStringList{"--scan", "--timing", "resWaitTime=1"} << "zp4update: --scan takes no --timing" << false;
    // The history: its filters and formats belong to --history, whose
    // values are checked before the history is opened.
    QTest::newRow("app history with a batch option")
        << "app" << QStringList{"--history", "--port", "1"} << "zp4update: --history takes no --port" << false;
    QTest::newRow("app history with scan") << "app" << QStringList{"--scan", "--history"} << "zp4update: --scan takes no --history" << false;
    QTest::newRow("app history two formats")
        << "app" << QStringList{"--history", "--json", "--csv"} << "zp4update: --json and --csv exclude each other" << false;
    QTest::newRow("app history since a word")
        << "app" << QStringList{"--history", "--since", "yesterday"}
        << "zp4update: --since needs yyyy-mm-dd or an ISO date-time: yesterday" << false;
    // The shape is right but February 2026 has 28 days, so matching the pattern is not enough.
    QTest::newRow("app history since no such day")
        << "app" << QStringList{"--history", "--since", "2026-02-30"}
        << "zp4update: --since needs yyyy-mm-dd or an ISO date-time: 2026-02-30" << false;
    QTest::newRow("app history since a date without dashes")
        << "app" << QStringList{"--history", "--since", "20260101"}
        << "zp4update: --since needs yyyy-mm-dd or an ISO date-time: 20260101" << false;
    // Five pairs make ten digits, two short; the next row has all twelve places but a G in the
    // last.
    QTest::newRow("app history short MAC")
        << "app" << QStringList{"--history", "--mac", "02-5A-50-34-00"}
        << "zp4update: --mac needs twelve hexadecimal digits: 02-5A-50-34-00" << false;
    QTest::newRow("app history MAC not hexadecimal")
        << "app" << QStringList{"--history", "--mac", "02-5A-50-34-00-0G"}
        << "zp4update: --mac needs twelve hexadecimal digits: 02-5A-50-34-00-0G" << false;
    QTest::newRow("app history bad address")
        << "app" << QStringList{"--history", "--address", "127.0.0.256"} << "zp4update: not an IPv4 address: 127.0.0.256" << false;
    // Batch mode takes several addresses as targets, but as a history filter the option may stand
    // once.
    QTest::newRow("app history two addresses")
        << "app" << QStringList{"--history", "--address", "127.0.0.2", "--address", "127.0.0.3"}
        << "zp4update: --address given twice" << false;
    QTest::newRow("app history unknown verdict")
        << "app" << QStringList{"--history", "--verdict", "good"}
        << "zp4update: --verdict needs OK, NG, \"not found\", refused, interrupted or error: good" << false;
    QTest::newRow("app history location twice")
        << "app" << QStringList{"--history", "--history-db", "a", "--history-db", "b"} << "zp4update: --history-db given twice" << false;
    QTest::newRow("app history empty location")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--history-db", ""}
        << "zp4update: --history-db needs a location" << false;
    QTest::newRow("app since without history")
        << "app" << QStringList{"--since", "2026-01-01"} << "zp4update: --since needs --history" << false;
    QTest::newRow("app latest with batch")
        << "app" << QStringList{"--batch", "--address", "127.0.0.2", "--latest"} << "zp4update: --latest needs --history" << false;
    // Marked as a window row because a build without the window is in batch mode already and has
    // no cause for this complaint.
    QTest::newRow("app history required without batch")
        << "app" << QStringList{"--history-required"} << "zp4update: --history-required needs --batch" << true;
    QTest::newRow("app line with a batch option")
        << "app" << QStringList{"--line", "--address", "127.0.0.2"} << "zp4update: --line takes no --address" << true;
    // Printed raw, this sequence would clear the terminal.
    QTest::newRow("app escape sequence in a filter")
        << "app" << QStringList{"--history", "--mac", "\x1b[2J"}
        << "zp4update: --mac needs twelve hexadecimal digits: \\x1B[2J" << false;
}

// Fills in the row's placeholders, runs the program and checks stderr line by line. args and why
// are copies made by QFETCH, so changing them leaves the table alone.
void CommandLineTest::usageErrors()
{
    QFETCH(QString, exe);
    QFETCH(QStringList, args);
    QFETCH(QString, why);
    QFETCH(bool, window);
    if (window && !withWindow_)
        QSKIP("this build has no window: it runs in batch mode without --batch");
    // The first pair is spelled out because it alone fixes the list's element type. This loop must
    // precede the one for {missing ...}: that pattern ends at the first closing brace, so a {dir}
    // still inside it would cut the path short.
    for (const auto &[name, value] : {std::pair<QString, QString>{"{dir}", dir_.path()},
                                      {"{fifo}", fifo_},
                                      {"{device}", TestFiles::endlessDevice()}}) {
        args.replaceInStrings(name, value);
        why.replace(name, value);
    }
    static const QRegularExpression missing(QStringLiteral("\\{missing ([^}]*)\\}"));
    // Each replacement shifts the text behind it, so the search starts afresh until no placeholder
    // is left. For "/nonexistent/targets.txt: {missing /nonexistent/targets.txt}" the path before
    // the colon stays and the braces with their content become the reason.
    for (QRegularExpressionMatch m = missing.match(why); m.hasMatch(); m = missing.match(why))
        why.replace(m.capturedStart(), m.capturedLength(), TestFiles::missingReason(m.captured(1)));
    const Run r = run(exeFor(exe), args);
    QCOMPARE(r.exitCode, 2);
    // The usage text belongs on stdout when asked for by --help, but not after an error.
    QCOMPARE(r.out, QString());
    const QStringList lines = r.err.split('\n');
    // value() gives an empty string past the end, so a short stderr fails a check instead of
    // crashing the test. The expected layout is the reason, an empty line, then the usage; if the
    // empty line were missing altogether, the check of the third line would catch it.
    QCOMPARE(lines.value(0), why);
    QCOMPARE(lines.value(1), QString());
    // Case is ignored because the two programs capitalise the word differently.
    QVERIFY2(lines.value(2).startsWith("usage: ", Qt::CaseInsensitive), qPrintable(r.err));
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    // Has to stay ahead of the application object, which may start threads or open sockets of its
    // own.
    e2e::EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    CommandLineTest test;
    // Passing the arguments on lets one row be run by name, such as usageErrors:"app bad jobs".
    // The result is zero when nothing failed and becomes the exit status.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_commandline.moc"
