// What a module said, on the terminal and in the report: the summary shows
// only visible ASCII (other bytes as \xNN), the JSON report keeps the true
// text; and the report names the image each module was sent. The CSV
// report carries the same fields safe for a spreadsheet, and the summary
// line counts the verdicts.

#include "fleet/fleetresult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include "testmain.h"

class TestFleetReport : public QObject {
    Q_OBJECT
private slots:
    void deviceTexts_data();
    void deviceTexts();
    void imageSent();
    void csvCells_data();
    void csvCells();
    void csvTable();
    void summaryText_data();
    void summaryText();
};

void TestFleetReport::deviceTexts_data()
{
    QTest::addColumn<QString>("version"); // as the core gives it: one char per byte
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "VER1.00" << "VER1.00";
    QTest::newRow("terminal reset") << QString::fromLatin1("V\x1b" "c1") << "V\\x1Bc1";
    QTest::newRow("title and bell") << QString::fromLatin1("\x1b]0;x\x07") << "\\x1B]0;x\\x07";
    QTest::newRow("CSI as one C1 byte") << QString::fromLatin1("V\x9b" "2J") << "V\\x9B2J";
    QTest::newRow("Latin-1 letter") << QString::fromLatin1("V\xe9") << "V\\xE9";
    QTest::newRow("line break") << QString::fromLatin1("V1\r\nOK") << "V1\\x0D\\x0AOK";
}

void TestFleetReport::deviceTexts()
{
    QFETCH(QString, version);
    QFETCH(QString, shown);
    ModuleOutcome m;
    m.target = {"10.0.0.5", 10777};
    m.verdict = ModuleVerdict::Refused;
    m.model = version;
    m.versionBefore = version;

    const QString table = summaryTable({m});
    QCOMPARE(table.count('\n'), 2); // header and one row, whatever the text
    const QString row = table.split('\n').at(1);
    QVERIFY2(row.contains(shown + "  " + shown + " -> - "), qPrintable(row));
    for (const QChar c : row)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7F, qPrintable(row));

    FleetReport report;
    report.modules = {m};
    const QJsonObject o = QJsonDocument::fromJson(reportJson(report)).object()["modules"].toArray()[0].toObject();
    QCOMPARE(o["model"].toString(), version);
    QCOMPARE(o["versionBefore"].toString(), version);
}

void TestFleetReport::imageSent()
{
    ModuleOutcome sent;
    sent.target = {"10.0.0.5", 10777};
    sent.verdict = ModuleVerdict::Failed;
    sent.imageSent = true;
    sent.imageCrc = 0x0A1B;
    sent.imageSha256 = QByteArray(31, '\0') + '\xff';
    sent.logError = "logs/10.0.0.5_10777.log: not a regular file";
    ModuleOutcome notFound;
    notFound.target = {"10.0.0.6", 10777};
    notFound.verdict = ModuleVerdict::NotFound;
    FleetReport report;
    report.modules = {sent, notFound};
    const QJsonArray modules = QJsonDocument::fromJson(reportJson(report)).object()["modules"].toArray();
    const QJsonObject image = modules[0].toObject()["image"].toObject();
    QCOMPARE(image["crc"].toString(), QString("0A1B"));
    QCOMPARE(image["sha256"].toString(), QString(62, '0') + "ff");
    QCOMPARE(modules[0].toObject()["logError"].toString(), sent.logError);
    QVERIFY(!modules[0].toObject().contains("log"));
    // Nothing was sent to a module that was not found.
    QVERIFY(!modules[1].toObject().contains("image"));
}

void TestFleetReport::csvCells_data()
{
    QTest::addColumn<QString>("text"); // a module's model, as it answered
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "B460" << "B460";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("comma") << "B4,60" << "\"B4,60\"";
    QTest::newRow("quote") << "B\"460" << "\"B\"\"460\"";
    QTest::newRow("line break") << "B4\r\n60" << "\"B4\r\n60\"";
    QTest::newRow("bare LF") << "B4\n60" << "\"B4\n60\"";
    QTest::newRow("formula") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("plus") << "+1" << "'+1";
    QTest::newRow("minus") << "-1+2" << "'-1+2";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("tab first") << "\t=1" << "'\t=1";
    QTest::newRow("CR first") << "\r=1" << "\"'\r=1\"";
    QTest::newRow("formula sign inside") << "B=460" << "B=460";
    QTest::newRow("Japanese") << "書込設定中" << "書込設定中";
}

void TestFleetReport::csvCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    ModuleOutcome m;
    m.target = {"10.0.0.5", 10777};
    m.verdict = ModuleVerdict::Refused;
    m.model = text;
    FleetReport report;
    report.modules = {m};
    const QByteArray csv = reportCsv(report);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QString body = QString::fromUtf8(csv.mid(3));
    const QString header = "address,port,mac,model,versionBefore,versionAfter,verdict,failedPhase,seconds,"
                           "imageCrc,imageSha256,advice,log,logError,recorded,recordError\r\n";
    QCOMPARE(body, header + "10.0.0.5,10777,," + cell + ",,,refused,,0.0,,,,,,false,\r\n");
}

void TestFleetReport::csvTable()
{
    ModuleOutcome sent;
    sent.target = {"10.0.0.5", 10777};
    sent.verdict = ModuleVerdict::Failed;
    sent.mac = "02-5A-50-34-00-05";
    sent.model = "B460";
    sent.versionBefore = "VER1.00";
    sent.failedPhase = "write";
    sent.advice = QStringList{"LANケーブルを確認してください。", "もう一度, 書き込んでください。"};
    sent.seconds = 12.345;
    sent.imageSent = true;
    sent.imageCrc = 0x0A1B;
    sent.imageSha256 = QByteArray(31, '\0') + '\xff';
    sent.logFile = "logs/10.0.0.5_10777.log";
    sent.recording = ModuleOutcome::Recording::NotStored;
    sent.recordError = "the record was not stored in h.sqlite: disk I/O error";
    ModuleOutcome refused;
    refused.target = {"10.0.0.6", 10778};
    refused.verdict = ModuleVerdict::Pending;
    refused.logError = "logs/10.0.0.6_10778.log: not a regular file";
    FleetReport report;
    report.modules = {sent, refused};
    const QStringList lines = QString::fromUtf8(reportCsv(report).mid(3)).split("\r\n");
    QCOMPARE(lines.size(), 4); // header, two modules, the empty rest after the last CRLF
    QCOMPARE(lines.at(3), QString());
    QCOMPARE(lines.at(1), "10.0.0.5,10777,02-5A-50-34-00-05,B460,VER1.00,,NG,write,12.3,0A1B," + QString(62, '0')
                              + "ff,\"LANケーブルを確認してください。 / もう一度, 書き込んでください。\","
                                "logs/10.0.0.5_10777.log,,false,the record was not stored in h.sqlite: disk I/O error");
    QCOMPARE(lines.at(2),
             QString("10.0.0.6,10778,,,,,not started,,0.0,,,,,logs/10.0.0.6_10778.log: not a regular file,false,"));
    // No modules: the header alone.
    QCOMPARE(reportCsv(FleetReport()).count("\r\n"), 1);
}

void TestFleetReport::summaryText_data()
{
    QTest::addColumn<QList<int>>("verdicts"); // ModuleVerdict values, one a module
    QTest::addColumn<QString>("text");
    using V = ModuleVerdict;
    QTest::newRow("none") << QList<int>{} << "";
    QTest::newRow("all OK") << QList<int>{int(V::Updated), int(V::Updated)} << "OK 2";
    QTest::newRow("OK and NG") << QList<int>{int(V::Failed), int(V::Updated), int(V::Updated)} << "OK 2 / NG 1";
    QTest::newRow("every kind, fixed order")
        << QList<int>{int(V::Pending), int(V::Interrupted), int(V::Error), int(V::Refused), int(V::NotFound),
                      int(V::Failed), int(V::Updated), int(V::Pending)}
        << "OK 1 / NG 1 / not found 1 / refused 1 / error 1 / interrupted 1 / not started 2";
    QTest::newRow("stopped run") << QList<int>{int(V::Interrupted), int(V::Pending), int(V::Pending)}
                                 << "interrupted 1 / not started 2";
}

void TestFleetReport::summaryText()
{
    QFETCH(QList<int>, verdicts);
    QFETCH(QString, text);
    QList<ModuleOutcome> modules;
    for (int v : verdicts) {
        ModuleOutcome m;
        m.verdict = ModuleVerdict(v);
        modules << m;
    }
    QCOMPARE(reportSummaryText(modules), text);
}

ZP4_TEST_APPLESS_MAIN(TestFleetReport)

#include "tst_fleetreport.moc"
