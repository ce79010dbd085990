// The zp4-devsim executable: options, the ready line, a clean stop on
// SIGTERM/SIGINT (Windows: Ctrl+Break/Ctrl+C), the preloaded image, the
// trace, the flash dump and the module's state file (on request, SIGUSR1 or
// Windows' state event, and on exit).
#include "childsignals.h"
#include "rawhost.h"
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "testmain.h"

using namespace rawhost;

namespace {
// Returns an empty object when the file is missing or is not yet complete JSON, so a caller can
// poll until the child has written it.
QJsonObject readState(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

class TstExecutable : public QObject {
    Q_OBJECT
private slots:
    void runsAndStopsCleanly_data();
    void runsAndStopsCleanly();
    void badOptionsAreRefused();
};

void TstExecutable::runsAndStopsCleanly_data()
{
    // One row per way of stopping the child; both must end in the same clean exit with the same
    // files written.
    QTest::addColumn<ChildSignals::Request>("request");
    for (const auto request : {ChildSignals::Request::Terminate, ChildSignals::Request::Interrupt})
        QTest::newRow(qPrintable(ChildSignals::name(request))) << request;
}

void TstExecutable::runsAndStopsCleanly()
{
    QFETCH(ChildSignals::Request, request);
    const QString exe = qEnvironmentVariable("ZP4_SIM_EXE");
    if (exe.isEmpty())
        QSKIP("ZP4_SIM_EXE not set (run through CTest)");
    QTemporaryDir dir;
    // Only the application region, 0x3C000 bytes, with no boot program. The text at 0x100 is the
    // version the module must report.
    QByteArray image(0x3C000, char(0xFF));
    image.replace(0, 0x200, QByteArray(0x200, '\x21'));
    image.replace(0x100, 9, "VER3.10  ");
    {
        // The inner scope closes the file, and so flushes it, before the child process opens it.
        QFile f(dir.filePath("image.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    QProcess p;
    // Port 0 lets the system choose free ports, so runs side by side do not collide. The guard
    // digits, model and version differ from the defaults to show that the options take effect.
    p.start(exe, {"--address", "127.0.0.2", "--tcp-port", "0", "--udp-port", "0", "--time-scale", "0",
                  "--cpu", "RX630", "--image", dir.filePath("image.bin"), "--trace", dir.filePath("trace.jsonl"),
                  "--flash-dump", dir.filePath("dump.bin"), "--model", "C999", "--summary",
                  "--state", dir.filePath("state.json"), "--prog-guard", "864297531"});
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForReadyRead(5000));
    const QString ready = QString::fromLatin1(p.readLine()).trimmed();
    // The ready line is the only place where the chosen ports appear. Capture 1 is the TCP port
    // used for the connection below.
    const QRegularExpression re(QStringLiteral("^zp4-devsim ready tcp 127\\.0\\.0\\.2:(\\d+) udp 127\\.0\\.0\\.2:(\\d+)$"));
    const auto m = re.match(ready);
    QVERIFY2(m.hasMatch(), qPrintable(ready));
    QTcpSocket s;
    s.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), quint16(m.captured(1).toUInt()));
    QVERIFY(s.waitForConnected(3000));
    QByteArray rx;
    // Sends one read request and returns the nine text bytes at offset 5 of the 17-byte reply. On
    // a timeout the buffer is short, so the text is empty or cut and the caller's comparison
    // fails.
    auto ask = [&](const QByteArray &frame) {
        rx.clear();
        s.write(frame);
        waitFor([&] {
            // The short wait also drives the socket; without it nothing would arrive while the
            // test polls.
            if (s.bytesAvailable() || s.waitForReadyRead(10))
                rx += s.readAll();
            return rx.size() >= 17;
        });
        return rx.mid(5, 9);
    };
    QCOMPARE(ask(hex("02004F02900003E60D")), QByteArray("VER3.10  "));
    // The model name is padded with spaces to nine characters, so the four of C999 are followed by
    // five spaces.
    QCOMPARE(ask(hex("02004F019303E80D")), QByteArray("C999     "));

    // On request: the application runs the preloaded image.
    const QString statePath = dir.filePath("state.json");
    ZP4_SEND_TO_CHILD(p, ChildSignals::Request::WriteState);
    // The child handles the request in its own time, so the test polls until the file parses.
    QVERIFY(waitFor([&] { return !readState(statePath).isEmpty(); }));
    QJsonObject state = readState(statePath);
    QCOMPARE(state.value("program").toString(), QStringLiteral("application"));
    QCOMPARE(state.value("appValid").toBool(), true);
    QCOMPARE(state.value("version").toString(), QStringLiteral("VER3.10  "));
    // Four upper-case hex digits with leading zeros: a CRC of 0x0A3F would read 0A3F.
    QCOMPARE(state.value("flashCrc").toString(), QStringLiteral("%1").arg(crcX25(image), 4, 16, QLatin1Char('0')).toUpper());
    QCOMPARE(state.value("applicationSha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(state.value("flashDump").toString(), dir.filePath("dump.bin"));
    QVERIFY(QFile::exists(dir.filePath("dump.bin")));
    // Writing the state must not end the process, because the guard checks below use the same
    // connection.
    QVERIFY(p.state() == QProcess::Running);

    // The guard digits given on the command line, not the default ones.
    auto progMode = [&](const char *guard) {
        // Asks for program mode with the given nine digits and returns byte 2 of the six-byte
        // reply: 0x30 for accepted, 0x31 for refused.
        rx.clear();
        s.write(rwFrame('N', QByteArray("\x9B", 1) + guard));
        waitFor([&] {
            if (s.bytesAvailable() || s.waitForReadyRead(10))
                rx += s.readAll();
            return rx.size() >= 6;
        });
        return rx.mid(2, 1);
    };
    // The wrong digits go first. A refusal leaves the application running to answer again, while
    // the right digits restart the module into its boot program.
    QCOMPARE(progMode("135792468"), hex("31"));
    QCOMPARE(progMode("864297531"), hex("30"));
    // The accepted reply comes before the restart is done. Stopping the child at once could record
    // a state other than the one expected below.
    QTest::qWait(100); // the module restarts into its boot program
    ZP4_SEND_TO_CHILD(p, request);
    QVERIFY(p.waitForFinished(5000));
    // A child killed by the signal would show up as a crash exit, so this shows that the request
    // was handled.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The summary counts commands by name; exactly one ROM version read was sent.
    QVERIFY(p.readAll().contains("rw.romVersion 1"));
    // On exit: the boot program waits for bit-rate matching; the image stays valid.
    state = readState(statePath);
    // The file from the earlier request still said application, so these values show that it was
    // rewritten on exit.
    QCOMPARE(state.value("program").toString(), QStringLiteral("boot program"));
    QCOMPARE(state.value("bootStateName").toString(), QStringLiteral("matching the bit rate"));
    QCOMPARE(state.value("appValid").toBool(), true);
    QFile dump(dir.filePath("dump.bin"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray flash = dump.readAll();
    // The dump covers the whole flash, 0x4000 bytes more than the image that was loaded.
    QCOMPARE(flash.size(), 0x40000);
    QCOMPARE(flash.left(0x3C000), image); // the application region; the boot program stays
    QVERIFY(flash.mid(0x3C000) != QByteArray(0x4000, '\xFF'));
    QFile trace(dir.filePath("trace.jsonl"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = trace.readAll().split('\n');
    QVERIFY(lines.size() > 4);
    bool sawRead = false;
    for (const QByteArray &l : lines) {
        // Splitting a text that ends in a newline leaves an empty last entry.
        if (l.isEmpty())
            continue;
        QVERIFY2(l.startsWith("{\"") && l.endsWith("}"), l.constData());
        // Looks for the version request itself: an incoming entry with the name of the command and
        // its bytes in hex.
        if (l.contains("\"cmd\":\"romVersion\"") && l.contains("\"dir\":\"in\"") && l.contains("02004F02900003E60D"))
            sawRead = true;
    }
    QVERIFY(sawRead);
}

void TstExecutable::badOptionsAreRefused()
{
    const QString exe = qEnvironmentVariable("ZP4_SIM_EXE");
    if (exe.isEmpty())
        QSKIP("ZP4_SIM_EXE not set (run through CTest)");
    // Each set has one bad value. The doubled backslashes reach the program as one, so it sees
    // escapes with a single hex digit, an unknown letter and a digit that is not hex. The guard
    // needs nine digits: one value has eight, another ends in a letter.
    for (const QStringList &args : {QStringList{"--cpu", "RX999"}, QStringList{"--time-scale", "-1"},
                                    QStringList{"--id-code-a", "1122"}, QStringList{"--faults", "/nonexistent/faults"},
                                    QStringList{"--prog-guard", "12345678"}, QStringList{"--prog-guard", "12345678X"},
                                    QStringList{"--rom-version", "V\\x1"}, QStringList{"--model", "B\\q460"},
                                    QStringList{"--rom-version", "V\\xG1"}}) {
        QProcess p;
        // Free ports rule out a failure over a port in use, so exit code 2 comes from the option
        // itself. An accepted option would leave the process running and fail the wait.
        p.start(exe, args + QStringList{"--tcp-port", "0", "--udp-port", "0"});
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty()); // no ready line
    }
}

ZP4_TEST_GUILESS_MAIN(TstExecutable)
#include "tst_executable.moc"
