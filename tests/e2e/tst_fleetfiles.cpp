// What a fleet run writes and reads around the updates, against a simulator
// serving several modules on 127.0.0.2.. in the test's own network namespace:
// log files that are links, FIFOs or directories; a report name that is a
// link or a FIFO; an image name that is a FIFO; texts a module sends that would drive the terminal; one
// image for every module even when the file changes during the run; and a
// run that has too few file descriptors for all its modules.

#include "batchrun.h"
#include "childsignals.h"
#include "imagefiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"

#include "testmain.h"

using namespace e2e;

namespace {

QString moduleAddress(int index) { return QStringLiteral("127.0.0.%1").arg(2 + index); }

// One simulator process serving `count` modules from 127.0.0.2, each with
// its flash dump (flash-<i>.bin) written when it stops.
struct Fleet {
    QProcess sim;
    QString dump;

    bool start(int count, const QString &dir, const QStringList &extra = {})
    {
        dump = dir + "/flash.bin";
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(simExe(), QStringList{"--address", moduleAddress(0), "--modules", QString::number(count),
                                        "--time-scale", "0", "--flash-dump", dump}
                                << moduleArgumentsForThisBuild() << extra);
        QByteArray seen;
        while (seen.count("ready") < count && sim.waitForReadyRead(5000))
            seen += sim.readAll();
        return seen.count("ready") == count;
    }
    // Stops the simulator (SIGTERM or Ctrl+C writes the dumps) and gives module i's
    // application window.
    QByteArray flash(int index)
    {
        ChildSignals::stopCleanly(sim, 10000);
        return flashWindow(QString(dump).replace("flash.bin", QStringLiteral("flash-%1.bin").arg(index)));
    }
    ~Fleet()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished();
        }
    }
};

QStringList addresses(int count)
{
    QStringList args;
    for (int i = 0; i < count; ++i)
        args << "--address" << moduleAddress(i);
    return args;
}

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

QJsonObject moduleIn(const QJsonObject &report, const QString &address)
{
    for (const QJsonValue &v : report["modules"].toArray())
        if (v.toObject()["address"].toString() == address)
            return v.toObject();
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user area an S-record file of `window` gives: the window, then blank.
QByteArray areaOf(const QByteArray &window)
{
    return window + QByteArray(0x40000 - window.size(), char(0xFF));
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class FleetFilesTest : public QObject {
    Q_OBJECT
private slots:
    void plantedLogsAndDeviceTexts();
    void reportName_data();
    void reportName();
    void imageName_data();
    void imageName();
    void imageReadOnce();
    void fewDescriptors_data();
    void fewDescriptors();
};

// Log names that are a link to another file, a FIFO, a directory and a
// second name (hard link) of another file: none is written through, each
// module is still updated and keeps its row, and the stderr line and the
// report say why its log is missing. A module whose model holds terminal
// controls shows them escaped on the terminal and in its log, and true in
// the report.
void FleetFilesTest::plantedLogsAndDeviceTexts()
{
    QTemporaryDir dir;
    const QByteArray hostile = "B\x1b" "c\x07\x1b" "[2J"; // reset, bell, clear: the nine-byte field holds it
    Fleet fleet;
    QVERIFY(fleet.start(5, dir.path(), {"--module-model", "3:" + QString::fromLatin1(hostile)}));
    const QString logs = dir.filePath("logs");
    QVERIFY(QDir().mkpath(logs + "/127.0.0.4_10777.log"));
    const QString victim = dir.filePath("victim.txt");
    QVERIFY(writeFile(victim, "precious\n"));
    const QString hardVictim = dir.filePath("hard-victim.txt");
    QVERIFY(writeFile(hardVictim, "precious too\n"));
    // The folder is planted everywhere; the link and the FIFO where the
    // system can make them in a folder (Windows keeps its pipes elsewhere).
    QStringList planted{moduleAddress(2)};
    QString why;
    const bool linked = TestFiles::makeSymlink(victim, logs + "/127.0.0.2_10777.log", &why);
    if (linked)
        planted << moduleAddress(0);
    else
        qInfo("no link planted: %s", qPrintable(why));
    const QString fifo = TestFiles::makeFifo(logs, "127.0.0.3_10777.log", &why);
    if (fifo == logs + "/127.0.0.3_10777.log")
        planted << moduleAddress(1);
    else
        qInfo("no FIFO planted among the logs: %s", qPrintable(fifo.isEmpty() ? why : "this system's pipes live elsewhere"));
    const bool hardLinked = TestFiles::makeHardLink(hardVictim, logs + "/127.0.0.6_10777.log", &why);
    if (hardLinked)
        planted << moduleAddress(4);
    else
        qInfo("no hard link planted: %s", qPrintable(why));

    const BatchResult r = runBatch(addresses(5) + QStringList{"--log-dir", logs, "--report", dir.filePath("r.json")},
                                   120000);
    const QString out = r.out.join('\n');
    QCOMPARE(r.exitCode, 1); // the hostile model is refused
    QCOMPARE(readFile(victim), QByteArray("precious\n"));
    QCOMPARE(readFile(hardVictim), QByteArray("precious too\n"));
    if (linked)
        QVERIFY(QFileInfo(logs + "/127.0.0.2_10777.log").isSymLink());
    if (hardLinked)
        QVERIFY2(r.err.contains(QRegularExpression(QRegularExpression::escape(moduleAddress(4))
                                                   + ":10777: log not written: .*: a hard link")),
                 qPrintable(r.err));
    for (const QString &address : {moduleAddress(0), moduleAddress(1), moduleAddress(2), moduleAddress(4)}) {
        QVERIFY2(out.contains(QRegularExpression("^" + QRegularExpression::escape(address)
                                                 + ":10777 .* OK ", QRegularExpression::MultilineOption)),
                 qPrintable(out));
        if (!planted.contains(address))
            continue;
        QVERIFY2(r.err.contains(address + ":10777: log not written"), qPrintable(r.err));
    }
    const QJsonObject report = readJson(dir.filePath("r.json"));
    for (const QString &address : planted) {
        const QJsonObject m = moduleIn(report, address);
        QCOMPARE(m["verdict"].toString(), QString("OK"));
        QVERIFY(!m["logError"].toString().isEmpty());
        QVERIFY(!m.contains("log"));
    }

    // The hostile model: refused, escaped on the terminal and in its log.
    const QJsonObject refused = moduleIn(report, moduleAddress(3));
    QCOMPARE(refused["verdict"].toString(), QString("refused"));
    QCOMPARE(refused["model"].toString().toLatin1(), hostile);
    const QByteArray log = readFile(logs + "/127.0.0.5_10777.log");
    QVERIFY(!log.isEmpty());
    for (const QByteArray &shown : {out.toUtf8(), r.err.toUtf8(), log}) {
        QVERIFY(!shown.contains('\x1b'));
        QVERIFY(!shown.contains('\x07'));
    }
    QVERIFY2(out.contains("B\\x1Bc\\x07\\x1B[2J"), qPrintable(out));
    QVERIFY2(log.contains("B\\x1Bc\\x07\\x1B[2J"), log.constData());
}

// A report name that is a link or a FIFO is refused before any module is
// contacted (exit 2, at once: a FIFO without a reader does not hold the
// run), and nothing is written through it.
void FleetFilesTest::reportName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("FIFO") << "fifo";
}

void FleetFilesTest::reportName()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    Fleet fleet;
    QVERIFY(fleet.start(2, dir.path()));
    QString report = dir.filePath("r.json");
    const QString victim = dir.filePath("victim.txt");
    QVERIFY(writeFile(victim, "precious\n"));
    QString why;
    if (kind == "link") {
        if (!TestFiles::makeSymlink(victim, report, &why))
            QSKIP(qPrintable("no link can be planted here: " + why));
    } else {
        report = TestFiles::makeFifo(dir.path(), "r.json", &why); // Windows: a named pipe
        QVERIFY2(!report.isEmpty(), qPrintable(why));
    }

    const BatchResult r = runBatch(addresses(2) + QStringList{"--report", report}, 20000);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("not a regular file"), qPrintable(r.err));
    QCOMPARE(readFile(victim), QByteArray("precious\n"));
    QVERIFY(fleet.flash(0) != imageWindow()); // not contacted
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(!left.join(' ').contains(".zp4report"), qPrintable(left.join(' ')));
}

// An image name that is a FIFO is refused at once, before any module is
// contacted, for one module as for a fleet: the load neither waits for a
// writer nor holds the run (exit 2), and the log says why.
void FleetFilesTest::imageName_data()
{
    QTest::addColumn<int>("modules");
    QTest::newRow("one module") << 1;
    QTest::newRow("fleet") << 2;
}

void FleetFilesTest::imageName()
{
    QFETCH(int, modules);
    QTemporaryDir dir;
    QString why;
    const QString image = TestFiles::makeFifo(dir.path(), "firmware.mot", &why); // Windows: a named pipe
    QVERIFY2(!image.isEmpty(), qPrintable(why));
    if (!image.endsWith(".mot"))
        QSKIP("this system's pipes have names of their own, with no extension to load them by");
    Fleet fleet;
    QVERIFY(fleet.start(modules, dir.path()));

    const BatchResult r = runBatch(addresses(modules) + QStringList{"--image", image}, 20000);
    const QString out = r.out.join('\n');
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.contains("NG: not a regular file"), qPrintable(out + r.err));
    QVERIFY2(r.out.contains("NG: Read ROM Data"), qPrintable(out));
    for (int i = 0; i < modules; ++i)
        QVERIFY(fleet.flash(i) != imageWindow()); // not contacted
}

// The image file is read once: rewritten while the first of two modules
// (one at a time) is being updated, the second still gets the first
// image, and the report names what each module got.
void FleetFilesTest::imageReadOnce()
{
    QTemporaryDir dir;
    const QByteArray windowA = imageWindow();
    QVERIFY(windowA.size() == 0x3C000);
    QByteArray windowB = windowA;
    for (int i = 0x1000; i < 0x1100; ++i)
        windowB[i] = char(~windowB[i]);
    const QString image = dir.filePath("firmware.mot");
    QVERIFY(writeFile(image, sRecordFile(windowA)));

    Fleet fleet;
    QVERIFY(fleet.start(2, dir.path()));
    QProcess p;
    p.setReadChannel(QProcess::StandardError);
    p.start(appExe(), QStringList{"--batch"} + shortTimingArgs() + QStringList{"--jobs", "1", "--image", image, "--report", dir.filePath("r.json")}
                          + addresses(2));
    // The first module's first progress line: it has begun, the second has not.
    QByteArray err;
    while (!err.contains(moduleAddress(0).toLatin1() + ":10777") && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    QVERIFY2(err.contains(moduleAddress(0).toLatin1()), err.constData());
    QVERIFY2(!err.contains(moduleAddress(1).toLatin1() + ":10777 "), err.constData());
    QVERIFY(writeFile(image, sRecordFile(windowB)));
    QVERIFY(p.waitForFinished(120000));
    err += p.readAllStandardError();
    QVERIFY2(p.exitCode() == 0, err.constData());

    QCOMPARE(fleet.flash(0), windowA);
    QCOMPARE(fleet.flash(1), windowA);
    const QJsonObject report = readJson(dir.filePath("r.json"));
    const QString sha = sha256Hex(areaOf(windowA));
    QCOMPARE(report["image"].toObject()["sha256"].toString(), sha);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject sent = moduleIn(report, moduleAddress(i))["image"].toObject();
        QCOMPARE(sent["sha256"].toString(), sha);
        QCOMPARE(sent["crc"].toString(), report["image"].toObject()["crc"].toString());
    }
}

// More modules than the descriptor limit lets run at once: the run ends
// with a summary and a report, every module has a verdict, and none is OK
// unless its flash holds the image. With too few descriptors for even one
// module, every module says why it was not contacted.
void FleetFilesTest::fewDescriptors_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("someUpdated");
    QTest::newRow("room for a few at a time") << 48 << true;
    QTest::newRow("room for none") << 20 << false;
}

void FleetFilesTest::fewDescriptors()
{
    QFETCH(int, limit);
    QFETCH(bool, someUpdated);
#ifdef Q_OS_WIN
    QSKIP("Windows gives a process no descriptor limit to run it under (the run is bounded by --jobs there)");
#endif
    const int count = 12;
    QTemporaryDir dir;
    Fleet fleet;
    QVERIFY(fleet.start(count, dir.path()));
    QProcess p;
    p.start("/bin/sh", QStringList{"-c", QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(limit), appExe(),
                                   "--batch", "--log-dir", dir.filePath("logs"), "--report", dir.filePath("r.json")}
                           + shortTimingArgs() + addresses(count));
    QVERIFY(p.waitForFinished(300000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(err.right(2000)));
    QCOMPARE(p.exitCode(), someUpdated ? 0 : 2);

    const QJsonObject report = readJson(dir.filePath("r.json"));
    QCOMPARE(report["modules"].toArray().size(), count);
    const QByteArray image = imageWindow();
    int updated = 0;
    for (int i = 0; i < count; ++i) {
        const QJsonObject m = moduleIn(report, moduleAddress(i));
        QVERIFY2(out.contains(QRegularExpression("^" + QRegularExpression::escape(moduleAddress(i)) + ":10777 ",
                                                 QRegularExpression::MultilineOption)),
                 qPrintable(out));
        if (m["verdict"].toString() == "OK") {
            ++updated;
            QCOMPARE(fleet.flash(i), image);
        } else {
            QVERIFY(!m["advice"].toArray().isEmpty());
        }
    }
    if (someUpdated) {
        QCOMPARE(updated, count);
    } else {
        QCOMPARE(updated, 0);
        QVERIFY2(err.count("not contacted: too many open files") == count, qPrintable(err));
        QCOMPARE(QDir(dir.filePath("logs")).entryList(QDir::Files).size(), 0);
    }
}

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    FleetFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fleetfiles.moc"
