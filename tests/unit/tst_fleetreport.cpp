// What a module said, on the terminal and in the report: the summary shows
// only visible ASCII (other bytes as \xNN), the JSON report keeps the true
// text; and the report names the image each module was sent.

#include "fleetresult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestFleetReport : public QObject {
    Q_OBJECT
private slots:
    void deviceTexts_data();
    void deviceTexts();
    void imageSent();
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

    const QString table = SummaryTable({m});
    QCOMPARE(table.count('\n'), 2); // header and one row, whatever the text
    const QString row = table.split('\n').at(1);
    QVERIFY2(row.contains(shown + "  " + shown + " -> - "), qPrintable(row));
    for (const QChar c : row)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7F, qPrintable(row));

    FleetReport report;
    report.modules = {m};
    const QJsonObject o = QJsonDocument::fromJson(ReportJson(report)).object()["modules"].toArray()[0].toObject();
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
    const QJsonArray modules = QJsonDocument::fromJson(ReportJson(report)).object()["modules"].toArray();
    const QJsonObject image = modules[0].toObject()["image"].toObject();
    QCOMPARE(image["crc"].toString(), QString("0A1B"));
    QCOMPARE(image["sha256"].toString(), QString(62, '0') + "ff");
    QCOMPARE(modules[0].toObject()["logError"].toString(), sent.logError);
    QVERIFY(!modules[0].toObject().contains("log"));
    // Nothing was sent to a module that was not found.
    QVERIFY(!modules[1].toObject().contains("image"));
}

QTEST_APPLESS_MAIN(TestFleetReport)

#include "tst_fleetreport.moc"
