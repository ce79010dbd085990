// A fleet run's inputs and verdict: the targets file (one address[:port] a
// line, each address part decimal, --scan output accepted, the first bad
// line named by number with only its token quoted, one module on two lines
// named by both, regular files of bounded size only), a file's targets
// merged into a list that has some of them, the exit status the modules'
// verdicts give, and the summary and report with each module's record.

#include "fleet/fleetresult.h"
#include "fleet/targets.h"
#include "testfiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

#include "testmain.h"

// The slots follow a run's data: text to targets, targets into a list, a file to text, then the
// modules' outcomes to an exit status, a table and a JSON report. No module is contacted; the
// outcomes are filled in by hand.
class TestFleetPlan : public QObject {
    Q_OBJECT
private slots:
    void targetLines_data();
    void targetLines();
    void duplicateTargets();
    void mergeTargets();
    void targetsFile_data();
    void targetsFile();
    void exitStatus_data();
    void exitStatus();
    void summaryAndReport();
};

void TestFleetPlan::targetLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("targets"); // empty with an error
    QTest::addColumn<QString>("error");
    // A line without a port takes the default handed to the parser, 10777 throughout these tests.
    QTest::newRow("one") << "10.0.0.5\n" << QStringList{"10.0.0.5:10777"} << "";
    QTest::newRow("port") << "10.0.0.5:9004" << QStringList{"10.0.0.5:9004"} << "";
    QTest::newRow("blanks and comments")
        << "# rack 1\n\n   10.0.0.5   # top\n\t10.0.0.6:9004\r\n#10.0.0.7\n"
        << QStringList{"10.0.0.5:10777", "10.0.0.6:9004"} << "";
    // Only the first field of a line counts, so the MAC address and the other columns of a scan
    // are passed over.
    QTest::newRow("scan output")
        << "192.168.10.200  02-5A-50-34-00-02  XP  6.8\n192.168.10.201  02-5A-50-34-00-03  XP  6.8\n"
        << QStringList{"192.168.10.200:10777", "192.168.10.201:10777"} << "";
    // Text without any target is no error at this level: the parse succeeds with an empty list.
    QTest::newRow("empty") << "# nothing\n\n" << QStringList{} << "";
    // One bad line refuses the whole text, although the line before it is good. Lines are numbered
    // from 1.
    QTest::newRow("three parts") << "10.0.0.5\n10.0.1\n" << QStringList{} << "t.txt:2: not an IPv4 address: 10.0.1";
    QTest::newRow("octet too big") << "10.0.0.256" << QStringList{} << "t.txt:1: not an IPv4 address: 10.0.0.256";
    QTest::newRow("hex address") << "0x0a.0.0.1" << QStringList{} << "t.txt:1: not an IPv4 address: 0x0a.0.0.1";
    QTest::newRow("host name") << "reader-7" << QStringList{} << "t.txt:1: not an IPv4 address: reader-7";
    QTest::newRow("IPv6") << "::1" << QStringList{} << "t.txt:1: not an IPv4 address: ::1";
    QTest::newRow("port zero") << "10.0.0.5:0" << QStringList{} << "t.txt:1: not a TCP port: 0";
    // 65536 is the first value that does not fit a 16-bit port; cut to 16 bits it would become 0.
    QTest::newRow("port too big") << "10.0.0.5:65536" << QStringList{} << "t.txt:1: not a TCP port: 65536";
    // A colon promises a port, so nothing after it is an error and does not fall back to the
    // default.
    QTest::newRow("port empty") << "10.0.0.5:" << QStringList{} << "t.txt:1: not a TCP port: ";
    QTest::newRow("port sign") << "10.0.0.5:+80" << QStringList{} << "t.txt:1: not a TCP port: +80";
    QTest::newRow("path characters") << "../../etc/x" << QStringList{} << "t.txt:1: not an IPv4 address: ../../etc/x";
    // Each part is decimal: a zero-padded list must not send the run to the
    // octal reading (192.168.8.200, 8.0.0.1), and the normal form is kept.
    QTest::newRow("zero-padded")
        << "192.168.010.200\n010.000.000.001:9004\n"
        << QStringList{"192.168.10.200:10777", "10.0.0.1:9004"} << "";
    QTest::newRow("octal-looking 08") << "10.0.0.08" << QStringList{"10.0.0.8:10777"} << "";
    QTest::newRow("four digits") << "10.0.0.0001" << QStringList{} << "t.txt:1: not an IPv4 address: 10.0.0.0001";
    QTest::newRow("unspecified") << "10.0.0.5\n\n0.0.0.0\n" << QStringList{} << "t.txt:3: 0.0.0.0 is not a host address";
    QTest::newRow("broadcast") << "255.255.255.255:9004" << QStringList{}
                               << "t.txt:1: 255.255.255.255 is the broadcast address, not a host";
    QTest::newRow("multicast, padded") << "224.000.000.001" << QStringList{}
                                       << "t.txt:1: 224.0.0.1 is a multicast address, not a host";
    QTest::newRow("last multicast") << "239.255.255.255" << QStringList{}
                                    << "t.txt:1: 239.255.255.255 is a multicast address, not a host";
    QTest::newRow("first after multicast") << "240.0.0.1" << QStringList{"240.0.0.1:10777"} << "";
    // A stray file's line is never echoed whole: only the first field, made
    // harmless and cut.
    QTest::newRow("escape sequence in the token")
        << "\x1b]0;owned\x07\x1b[2J rest of the line" << QStringList{}
        << "t.txt:1: not an IPv4 address: \\x1B]0;owned\\x07\\x1B[2J";
    // The quoted token is cut to 40 characters, 37 of its own and three dots, so the greater part
    // of a long field stays out of the message.
    QTest::newRow("password-file line")
        << "root:$6$Xb3kq7Zr$9wAfLq0Ff0c1mQkJ3v8pXH7u1jY2oNqS4dT5eW6rU7iO8pA9sD0:19700:0:99999:7:::\n"
        << QStringList{} << "t.txt:1: not an IPv4 address: root:$6$Xb3kq7Zr$9wAfLq0Ff0c1mQkJ3v8p...";
    // For a bad port just the part after the colon is quoted, under the same limit of 40.
    QTest::newRow("bad port, cut")
        << "10.0.0.5:" + QString(100, '9') << QStringList{} << "t.txt:1: not a TCP port: " + QString(37, '9') + "...";
    // The length 4 keeps the zeros in the string. They are not taken for blanks, so the line holds
    // a token and is refused instead of being skipped as empty.
    QTest::newRow("NUL bytes") << QString::fromLatin1("\0\0\0\n", 4) << QStringList{}
                               << "t.txt:1: not an IPv4 address: \\x00\\x00\\x00";
    // One module on two lines: both are named. Another port or spelling is
    // the same X-Port, which serves one serial line.
    QTest::newRow("same line twice") << "10.0.0.5\n10.0.0.6\n\n10.0.0.5\n" << QStringList{}
                                     << "t.txt:4: target given twice: 10.0.0.5 (lines 1 and 4)";
    QTest::newRow("twice, another spelling and port")
        << "# rack\n10.0.0.6:9004\n010.000.000.006  02-5A-50-34-00-06\n" << QStringList{}
        << "t.txt:3: target given twice: 10.0.0.6 (lines 2 and 3)";
    QTest::newRow("bad line before a repeat") << "10.0.0.5\nx\n10.0.0.5\n" << QStringList{}
                                              << "t.txt:2: not an IPv4 address: x";
}

void TestFleetPlan::targetLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, targets);
    QFETCH(QString, error);
    QList<BatchTarget> parsed;
    QString why;
    const bool ok = parseTargetLines(text, QStringLiteral("t.txt"), 10777, &parsed, &why);
    // Success and an empty message must go together; neither may come without the other. The names
    // are compared on success alone, as nothing is asked of the list after a refusal.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(why, error);
    QStringList names;
    for (const BatchTarget &t : parsed)
        names << t.name();
    if (ok)
        QCOMPARE(names, targets);
}

void TestFleetPlan::duplicateTargets()
{
    QList<BatchTarget> list;
    QString why;
    QVERIFY(addTargets(&list, {{"10.0.0.5", 10777}, {"10.0.0.6", 10777}}, &why));
    // One X-Port serves one serial line: another port is the same module.
    QVERIFY(!addTargets(&list, {{"10.0.0.7", 10777}, {"10.0.0.5", 9004}}, &why));
    // Targets added this way come from no file, so the message has no line numbers, unlike that of
    // parseTargetLines.
    QCOMPARE(why, QStringLiteral("target given twice: 10.0.0.5"));

    // Two spellings of one host are one target.
    list.clear();
    // The port in the text wins over the default given in the call, and the host is stored in its
    // normal form.
    BatchTarget padded;
    QVERIFY(parseTarget("010.000.000.005:9004", 10777, &padded, &why));
    QCOMPARE(padded.name(), QStringLiteral("10.0.0.5:9004"));
    QVERIFY(addTargets(&list, {{"10.0.0.5", 10777}}, &why));
    QVERIFY(!addTargets(&list, {padded}, &why));
    QCOMPARE(why, QStringLiteral("target given twice: 10.0.0.5"));
    // These two are built directly, without parseTarget, so the second still holds its padded
    // spelling. The duplicate check must therefore normalize hosts itself and not rely on its
    // callers.
    QVERIFY(!addTargets(&list, {{"10.0.0.6", 1}, {"10.000.0.6", 2}}, &why)); // within one batch too
    QCOMPARE(why, QStringLiteral("target given twice: 10.0.0.6"));
}

// A file's targets taken into a list that holds some of them already (the
// line view): those listed are skipped and counted, in any spelling or
// port; the new ones keep the file's order.
void TestFleetPlan::mergeTargets()
{
    QString why;
    QList<BatchTarget> file;
    QVERIFY(parseTargetLines("10.0.0.9\n010.0.0.1:9004\n10.0.0.3\n10.0.0.2\n", "t.txt", 10777, &file, &why));
    const QList<BatchTarget> listed{{"10.0.0.1", 10777}, {"10.0.0.2", 10800}};
    // The leading :: is needed, because inside the class the slot of the same name hides the free
    // function.
    const TargetsMerge merge = ::mergeTargets(listed, file);
    QCOMPARE(merge.known, 2);
    QStringList added;
    for (const BatchTarget &t : merge.added)
        added << t.name();
    QCOMPARE(added, (QStringList{"10.0.0.9:10777", "10.0.0.3:10777"}));
    // The rest goes in under the duplicate rule without a refusal.
    QList<BatchTarget> all = listed;
    // The merge must leave nothing that addTargets would refuse as a duplicate: 2 listed and 2 new
    // give 4.
    QVERIFY2(addTargets(&all, merge.added, &why), qPrintable(why));
    QCOMPARE(all.size(), 4);

    // Merging a list into itself adds nothing and counts every entry as known, so taking the same
    // file twice does no harm.
    const TargetsMerge none = ::mergeTargets(listed, listed);
    QCOMPARE(none.known, 2);
    QVERIFY(none.added.isEmpty());
    QCOMPARE(::mergeTargets({}, file).added.size(), 4);
}

void TestFleetPlan::targetsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // "%1" is the path; empty: read
    QTest::newRow("regular") << "regular" << "";
    QTest::newRow("symlink to a regular file") << "symlink" << "";
    // The limit is inclusive: 1048576 bytes are read, one more is refused.
    QTest::newRow("exactly the largest size") << "largest" << "";
    QTest::newRow("one byte too large") << "too large" << "%1: larger than 1048576 bytes";
    QTest::newRow("endless device") << "device" << "%1: not a regular file";
    // Opening a FIFO for reading normally blocks until a writer comes, so the kind of file has to
    // be settled without waiting on such an open.
    QTest::newRow("FIFO without a writer") << "fifo" << "%1: not a regular file";
    QTest::newRow("directory") << "directory" << "%1: not a regular file";
    QTest::newRow("missing") << "missing" << "%1: {missing}";
    QTest::newRow("bad line") << "bad line" << "%1:2: not an IPv4 address: 10.0.0.x";
    // A path is data and not a format: a %2 in its name must reach the message unchanged, which a
    // second arg call on the finished text could spoil.
    QTest::newRow("bad line, '%' in the name") << "percent name" << "%1:2: not an IPv4 address: 10.0.0.x";
}

void TestFleetPlan::targetsFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString regular = dir.filePath("targets.txt");
    // Succeeds when every byte was taken. The QFile closes as the lambda returns, so the size
    // check after the call sees the complete file.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QString path = regular;
    QByteArray content = "10.0.0.5\n010.0.0.6:9004\n";
    if (kind == "largest" || kind == "too large") {
        // A comment line fills the file up to the size.
        const qint64 size = MaxTargetsFileSize + (kind == "too large" ? 1 : 0);
        // The 2 stands for the # and the line end. With the 24 bytes already there, the largest
        // file gets 1048576 - 24 - 2 = 1048550 times x, and the two targets remain the only ones
        // in it.
        content += '#' + QByteArray(size - content.size() - 2, 'x') + '\n';
    } else if (kind == "bad line" || kind == "percent name") {
        content = "10.0.0.5\n10.0.0.x  and the rest\n";
    }
    if (kind == "percent name")
        path = dir.filePath("50%2 off.txt");
    // The regular file is written for every kind, also where path is then pointed at something
    // else; the symlink needs it as its destination.
    QVERIFY(write(path, content));
    QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
    QString why;
    if (kind == "symlink") {
        path = dir.filePath("link.txt");
        // Where a link cannot be made the row is skipped with the reason, as that says nothing
        // about the reader.
        if (!TestFiles::makeSymlink(regular, path, &why))
            QSKIP(qPrintable(why));
    } else if (kind == "device") {
        path = TestFiles::endlessDevice();
    } else if (kind == "fifo") {
        path = TestFiles::makeFifo(dir.path(), QStringLiteral("fifo"), &why);
        QVERIFY2(!path.isEmpty(), qPrintable(why));
    } else if (kind == "directory") {
        path = dir.path();
    } else if (kind == "missing") {
        path = dir.filePath("none.txt");
    }

    QList<BatchTarget> read;
    // The helpers above may have written into why, and the comparison below expects it to be empty
    // after a good read.
    why.clear();
    const bool ok = readTargetsFile(path, 10777, &read, &why);
    // The system's wording for a missing file is filled in at run time, as the table cannot know
    // it.
    error.replace(QStringLiteral("{missing}"), TestFiles::missingReason(path));
    // arg is kept away from an empty text, since Qt warns when there is no place marker to
    // replace.
    QCOMPARE(why, error.isEmpty() ? QString() : error.arg(path));
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[1].name(), QStringLiteral("10.0.0.6:9004"));
    }
}

void TestFleetPlan::exitStatus_data()
{
    using V = ModuleVerdict;
    QTest::addColumn<QList<ModuleVerdict>>("verdicts");
    QTest::addColumn<int>("status");
    // Status 0 needs every module updated. 1 means that at least one was found or updated but not
    // all succeeded, and 2 that the list gives no sign of any module found.
    QTest::newRow("all updated") << QList<V>{V::Updated, V::Updated} << 0;
    QTest::newRow("one failed") << QList<V>{V::Updated, V::Failed} << 1;
    QTest::newRow("one not found") << QList<V>{V::Updated, V::NotFound} << 1;
    QTest::newRow("one refused") << QList<V>{V::Refused, V::Updated} << 1;
    QTest::newRow("refused only") << QList<V>{V::Refused} << 1; // found, not updated
    QTest::newRow("stopped before its update") << QList<V>{V::Updated, V::Interrupted} << 1;
    QTest::newRow("never started") << QList<V>{V::Updated, V::Pending} << 1;
    QTest::newRow("none found") << QList<V>{V::NotFound, V::NotFound} << 2;
    QTest::newRow("none found, one error") << QList<V>{V::NotFound, V::Error} << 2;
    // An interruption by itself does not prove that a module was found: beside NotFound it gives
    // 2, while beside an updated module, as above, it gives 1.
    QTest::newRow("stopped during the search") << QList<V>{V::Interrupted, V::NotFound} << 2;
}

void TestFleetPlan::exitStatus()
{
    QFETCH(QList<ModuleVerdict>, verdicts);
    QFETCH(int, status);
    QList<ModuleOutcome> modules;
    for (ModuleVerdict v : verdicts) {
        ModuleOutcome m;
        // Nothing but the verdict is set, so the status must not depend on the other fields.
        m.verdict = v;
        modules << m;
    }
    QCOMPARE(fleetExitStatus(modules), status);
}

void TestFleetPlan::summaryAndReport()
{
    ModuleOutcome ok;
    ok.target = {"10.0.0.5", 10777};
    ok.verdict = ModuleVerdict::Updated;
    ok.mac = "02-5A-50-34-00-02";
    ok.model = "B460";
    ok.versionBefore = "VER1.00";
    ok.versionAfter = "VER2.00";
    ok.seconds = 19.34;
    ok.recording = ModuleOutcome::Recording::Stored;
    // The other outcomes start as copies of the good one, so each row differs just in the fields
    // set after its copy. This failed module keeps Recording::Stored: a failure can have its
    // record too.
    ModuleOutcome ng = ok;
    ng.target = {"10.0.0.6", 9004};
    ng.verdict = ModuleVerdict::Failed;
    ng.versionAfter.clear();
    ng.failedPhase = "write";
    ng.advice = QStringList{"advice 1", "advice 2"};
    // Updated, but its record was refused: the summary and the report say so.
    ModuleOutcome unrecorded = ok;
    unrecorded.target = {"10.0.0.7", 10777};
    unrecorded.recording = ModuleOutcome::Recording::NotStored;
    unrecorded.recordError = "the record was not stored in h.sqlite: database is locked";
    // Left at its defaults apart from the target, this stands for a module whose turn did not
    // come; it must read as not started with 0.0 seconds.
    ModuleOutcome notStarted;
    notStarted.target = {"10.0.0.8", 10777};

    // The header and four modules make 5 lines; empty parts are dropped so that a line end after
    // the last row does not count.
    const QStringList table = summaryTable({ok, ng, unrecorded, notStarted}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(table.size(), 5);
    QVERIFY(table[0].startsWith("address"));
    QVERIFY(table[0].endsWith("recorded"));
    // The default port is written out, and 19.34 seconds are shown with one decimal as 19.3.
    QVERIFY2(table[1].contains(QRegularExpression(
                 "^10\\.0\\.0\\.5:10777 +02-5A-50-34-00-02 +B460 +VER1\\.00 -> VER2\\.00 +OK +- +19\\.3 +yes$")),
             qPrintable(table[1]));
    QVERIFY2(table[2].contains(QRegularExpression("VER1\\.00 -> - +NG +write +19\\.3 +yes$")), qPrintable(table[2]));
    QVERIFY2(table[3].contains(QRegularExpression(" OK +- +19\\.3 +no$")), qPrintable(table[3]));
    // The last column has three states: yes, no for a record that was refused, and - where there
    // was nothing to record.
    QVERIFY2(table[4].contains(QRegularExpression(" not started +- +0\\.0 +-$")), qPrintable(table[4]));
    // The columns line up.
    QCOMPARE(table[1].indexOf("02-5A"), table[0].indexOf("MAC"));
    // Searching from the end finds the entry of the last column, so this checks the alignment
    // after all the columns of varying width.
    QCOMPARE(table[3].lastIndexOf("no"), table[0].indexOf("recorded"));
    // The last count overlaps the others: the unrecorded module is also one of the 2 OK, so the
    // first three add up to the 4 modules. The module that did not start is not counted as
    // unrecorded.
    QCOMPARE(reportSummaryText({ok, ng, unrecorded, notStarted}), QString("OK 2 / NG 1 / not started 1 / not recorded 1"));

    FleetReport report;
    report.programVersion = "1.2.3.4";
    report.imageSource = "built-in";
    report.imageCrc = 0x0A1B;
    report.started = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // 12:04:25 at +09:00 is 03:04:25 UTC, 20 seconds after the start, although the clock times lie
    // nine hours apart.
    report.finished = QDateTime(QDate(2026, 1, 2), QTime(12, 4, 25), QTimeZone(9 * 3600));
    report.exitStatus = 1;
    report.modules = {ok, ng, unrecorded, notStarted};
    const QJsonObject root = QJsonDocument::fromJson(reportJson(report)).object();
    QCOMPARE(root["version"].toString(), QString("1.2.3.4"));
    // The CRC is a string of four hex digits, so the leading zero of 0x0A1B survives; a JSON
    // number would lose it.
    QCOMPARE(root["image"].toObject()["crc"].toString(), QString("0A1B"));
    // Times carry their offset from UTC, as the history's do.
    QCOMPARE(root["started"].toString(), QString("2026-01-02T03:04:05.000+00:00"));
    QCOMPARE(root["finished"].toString(), QString("2026-01-02T12:04:25.000+09:00"));
    // QDateTime compares instants and not clock readings, so this holds only if the offset was
    // written and read back correctly.
    QCOMPARE(QDateTime::fromString(root["finished"].toString(), Qt::ISODateWithMs), report.started.addSecs(20));
    const QJsonArray modules = root["modules"].toArray();
    QCOMPARE(modules.size(), 4);
    QCOMPARE(modules[1].toObject()["verdict"].toString(), QString("NG"));
    QCOMPARE(modules[1].toObject()["failedPhase"].toString(), QString("write"));
    QCOMPARE(modules[1].toObject()["port"].toInt(), 9004);
    QCOMPARE(modules[1].toObject()["advice"].toArray().size(), 2);
    QCOMPARE(modules[0].toObject()["versionAfter"].toString(), QString("VER2.00"));
    // Compared as a JSON value, so a missing key or the string "true" would fail where toBool or
    // toString might hide it.
    QCOMPARE(modules[0].toObject()["recorded"], QJsonValue(true));
    // Without an error the key is absent, not empty. It is what separates a refused record from a
    // module that did not start, as recorded is false for both.
    QVERIFY(!modules[0].toObject().contains("recordError"));
    QCOMPARE(modules[2].toObject()["recorded"], QJsonValue(false));
    QCOMPARE(modules[2].toObject()["recordError"].toString(), unrecorded.recordError);
    QCOMPARE(modules[3].toObject()["recorded"], QJsonValue(false)); // never started: nothing to record
    QVERIFY(!modules[3].toObject().contains("recordError"));

    // A time in the station's own zone, as a run takes it, names its offset.
    report.started = QDateTime::currentDateTime();
    const QString started = QJsonDocument::fromJson(reportJson(report)).object()["started"].toString();
    // The offset must be spelled out with its sign, also in a zone equal to UTC, where a bare Z
    // would not match. Three digits of milliseconds are required, so the instant read back below
    // can be equal to the last millisecond.
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$").match(started).hasMatch(),
             qPrintable(started));
    QCOMPARE(QDateTime::fromString(started, Qt::ISODateWithMs).toMSecsSinceEpoch(), report.started.toMSecsSinceEpoch());
}

ZP4_TEST_GUILESS_MAIN(TestFleetPlan)
#include "tst_fleetplan.moc"
