// The update history as printed and saved (--history and the window's
// history panel): the CSV a spreadsheet opens, the JSON with the true
// texts, the terminal's table with device texts made harmless.

#include "fleet/historyformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include "testmain.h"

namespace {

// Builds one filled-in record with fixed values, so each expected cell can be written out by hand.
// The tests change only the fields they are about and leave the rest as set here. failedPhase
// stays unset, which goes with the verdict OK.
HistoryRecord record()
{
    HistoryRecord r;
    r.id = 7;
    // The start is held in UTC and the station's offset beside it in seconds. The 600 ms are there
    // to show a difference: the started cell keeps them as .600Z, the local time drops them.
    r.started = QDateTime(QDate(2026, 12, 16), QTime(3, 4, 5, 600), Qt::UTC);
    r.utcOffsetSeconds = 9 * 3600;
    r.host = "station-1";
    r.user = "line";
    r.frontEnd = "batch";
    r.address = "192.168.10.200";
    r.port = 10777;
    r.mac = "02-5A-50-34-00-02";
    r.model = "B460";
    r.versionBefore = "VER1.00";
    r.versionAfter = "VER2.00";
    r.imageName = "built-in";
    r.imageCrc = 0xB48F;
    // The hash is held as 32 raw bytes, not as hex. The writers turn it into 64 lower-case digits.
    r.imageSha256 = QByteArray(32, '\xAB');
    r.verdict = "OK";
    // Two decimals on purpose: the CSV is expected to round this to 7.4.
    r.seconds = 7.44;
    r.programVersion = "1.0.8.4";
    return r;
}

// A minimal RFC 4180 reader: the cells of each record.
QList<QStringList> readCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The pair must be tested before the single quote, or its first half would end the
            // cell. Written as "B""460", the cell reads back as B"460.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            // A CR LF ends a record only out here. Inside quotes the branch above has already
            // added both characters to the cell, which is how a line break within a text survives.
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // A last record without its CR LF is not returned, so the row counts in the tests also depend
    // on every record being ended properly.
    return rows;
}

} // namespace

class TstRecordFormat : public QObject {
    Q_OBJECT
private slots:
    void csvCells_data();
    void csvCells();
    void csvRecord();
    void jsonKeepsTrueTexts();
    void tableShowsDeviceTextsSafely();
    void localTime_data();
    void localTime();
    void filterValues_data();
    void filterValues();
};

// The first four rows and the last two come back unchanged, once the reader has undone the
// quoting. The others start with a character that can make a spreadsheet take the cell for a
// formula, and are expected with an apostrophe in front. Only the first character matters: B=460
// gets none.
void TstRecordFormat::csvCells_data()
{
    QTest::addColumn<QString>("model"); // a text cell as the module answered
    QTest::addColumn<QString>("cell");  // as a spreadsheet reads it back
    QTest::newRow("plain") << "B460" << "B460";
    QTest::newRow("comma") << "B4,60" << "B4,60";
    QTest::newRow("quote") << "B\"460" << "B\"460";
    QTest::newRow("line break") << "B4\r\n60" << "B4\r\n60";
    QTest::newRow("formula") << "=HYPERLINK(\"x\")" << "'=HYPERLINK(\"x\")";
    QTest::newRow("plus") << "+1" << "'+1";
    QTest::newRow("minus") << "-2+3" << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    // The apostrophe goes before the tab, not between the tab and the sign.
    QTest::newRow("tab") << "\t=1" << "'\t=1";
    QTest::newRow("formula sign inside") << "B=460" << "B=460";
    QTest::newRow("Japanese") << "読込" << "読込";
}

void TstRecordFormat::csvCells()
{
    QFETCH(QString, model);
    QFETCH(QString, cell);
    HistoryRecord r = record();
    r.model = model;
    r.user = model; // every text cell is treated alike
    const QList<QStringList> rows = readCsv(HistoryFormat::csv({r}));
    QCOMPARE(rows.size(), 2);
    const QStringList &header = rows[0];
    // A comma left unquoted would split its cell and make this row longer than the header.
    QCOMPARE(rows[1].size(), header.size());
    QCOMPARE(rows[1][header.indexOf("model")], cell);
    QCOMPARE(rows[1][header.indexOf("user")], cell);
}

// Writes a failed and a good update together and looks cells up by header name. The records must
// come out in the order given, not sorted by id: 8 is in rows[1] and 7 in rows[2].
void TstRecordFormat::csvRecord()
{
    HistoryRecord failed = record();
    failed.id = 8;
    failed.verdict = "not found";
    failed.failedPhase = "search";
    failed.versionAfter.clear();
    // imageCrc still holds 0xB48F here. The empty hash alone must blank both the imageCrc and the
    // imageSha256 cell.
    failed.imageSha256.clear(); // nothing was sent
    QByteArray bytes = HistoryFormat::csv({failed, record()});
    QVERIFY(bytes.endsWith("\r\n"));
    // UTF-8 with a byte-order mark, as the fleet report's CSV.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFid,"));
    bytes.remove(0, 3);
    const QList<QStringList> rows = readCsv(bytes);
    QCOMPARE(rows.size(), 3);
    const QStringList &h = rows[0];
    // The header names the JSON's fields, in the fleet report's style.
    QCOMPARE(h, (QStringList{"id", "started", "localTime", "host", "user", "frontEnd", "address", "port", "mac",
                             "model", "versionBefore", "versionAfter", "imageName", "imageCrc", "imageSha256",
                             "verdict", "failedPhase", "seconds", "programVersion"}));
    const QStringList &ok = rows[2];
    QCOMPARE(ok[h.indexOf("id")], QString("7"));
    QCOMPARE(ok[h.indexOf("started")], QString("2026-12-16T03:04:05.600Z"));
    // 03:04:05 UTC plus nine hours, with the offset written behind it.
    QCOMPARE(ok[h.indexOf("localTime")], QString("2026-12-16 12:04:05 +09:00"));
    QCOMPARE(ok[h.indexOf("imageCrc")], QString("B48F"));
    QCOMPARE(ok[h.indexOf("imageSha256")], QString("ab").repeated(32));
    QCOMPARE(ok[h.indexOf("seconds")], QString("7.4"));
    QCOMPARE(ok[h.indexOf("mac")], QString("02-5A-50-34-00-02")); // starts with a digit: untouched
    const QStringList &nf = rows[1];
    QCOMPARE(nf[h.indexOf("verdict")], QString("not found"));
    QCOMPARE(nf[h.indexOf("failedPhase")], QString("search"));
    QCOMPARE(nf[h.indexOf("imageCrc")], QString());
    QCOMPARE(nf[h.indexOf("imageSha256")], QString());
    // No records: the header alone.
    QCOMPARE(readCsv(HistoryFormat::csv({})).size(), 1);
}

// Parses the JSON back and compares with the record, so the escaping may take any valid form as
// long as the text returns intact.
void TstRecordFormat::jsonKeepsTrueTexts()
{
    HistoryRecord r = record();
    // The literal is split because a hex escape takes all the hex digits that follow: without the
    // break, the c would become part of \x1b.
    r.versionBefore = QString::fromLatin1("V\x1b" "c\x01");
    r.model = "=B460";
    r.imageName = "/tmp/\"fw\".mot";
    const QJsonArray a = QJsonDocument::fromJson(HistoryFormat::json({r})).array();
    QCOMPARE(a.size(), 1);
    const QJsonObject o = a[0].toObject();
    QCOMPARE(o["versionBefore"].toString(), r.versionBefore);
    QCOMPARE(o["model"].toString(), QString("=B460")); // no spreadsheet guard in JSON
    // The image's name, CRC and hash sit in an object of their own here, where the CSV has the
    // flat columns imageName, imageCrc and imageSha256.
    QCOMPARE(o["image"].toObject()["name"].toString(), r.imageName);
    QCOMPARE(o["image"].toObject()["crc"].toString(), QString("B48F"));
    QCOMPARE(o["image"].toObject()["sha256"].toString(), QString::fromLatin1(r.imageSha256.toHex()));
    QCOMPARE(o["started"].toString(), QString("2026-12-16T03:04:05.600Z"));
    QCOMPARE(o["utcOffsetSeconds"].toInt(), 9 * 3600);
    QCOMPARE(o["id"].toInteger(), 7);
    QCOMPARE(QJsonDocument::fromJson(HistoryFormat::json({})).array().size(), 0);
}

// Puts into the texts what a terminal would act on, and expects control characters as visible \x
// escapes.
void TstRecordFormat::tableShowsDeviceTextsSafely()
{
    HistoryRecord r = record();
    // ESC ]0; up to BEL is the sequence that sets a terminal's window title.
    r.versionBefore = QString::fromLatin1("VER\x1b]0;x\x07");
    // 0x9B is the one-character form of ESC [ and so needs an escape as well, though it lies above
    // the ASCII control characters.
    r.model = QString::fromLatin1("B4\x9b" "60");
    // U+202E turns the direction of the text after it, which could make the rest of the line read
    // backwards.
    r.host = QString("evil\u202Ehost");
    r.imageName = "a\nb.mot";
    const QString table = HistoryFormat::table({r});
    const QStringList lines = table.split('\n', Qt::SkipEmptyParts);
    // The header and one row. The line break in the image name, printed raw, would make a third
    // line.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("started"));
    QVERIFY2(lines[1].contains("VER\\x1B]0;x\\x07 -> VER2.00"), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains("B4\\x9B60"), qPrintable(lines[1]));
    QVERIFY(!lines[1].contains(QChar(0x202E)));
    QVERIFY(!table.contains(QChar(0x1b)));
    QVERIFY(!table.contains(QChar(0x07)));
    // The columns line up with the header.
    QCOMPARE(lines[1].indexOf("192.168.10.200:10777"), lines[0].indexOf("address"));
    QCOMPARE(HistoryFormat::tableCells(r).size(), HistoryFormat::tableHeader().size());
}

void TstRecordFormat::localTime_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Tokyo") << 9 * 3600 << "2026-12-16 12:04:05 +09:00";
    QTest::newRow("UTC") << 0 << "2026-12-16 03:04:05 +00:00";
    // Five hours back from 03:04:05 crosses midnight, so the date must move along with the time.
    QTest::newRow("west, day before") << -5 * 3600 << "2026-12-15 22:04:05 -05:00";
    // 19800 seconds: the offset's minutes must show as :30 and also be added to the time.
    QTest::newRow("half hour") << 5 * 3600 + 1800 << "2026-12-16 08:34:05 +05:30";
}

// The offset stored in the record decides, not the time zone of the computer running the test, so
// the expected texts hold anywhere.
void TstRecordFormat::localTime()
{
    QFETCH(int, offset);
    QFETCH(QString, shown);
    HistoryRecord r = record();
    r.utcOffsetSeconds = offset;
    QCOMPARE(HistoryFormat::localTime(r), shown);
}

// Twelve hex digits are accepted with dashes, colons, dots or nothing between them and come back
// as upper-case pairs joined by dashes. Anything else gives an empty string.
void TstRecordFormat::filterValues_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("dashes") << "02-5a-50-34-00-02" << "02-5A-50-34-00-02";
    QTest::newRow("colons") << "02:5A:50:34:00:02" << "02-5A-50-34-00-02";
    QTest::newRow("bare") << "025A50340002" << "02-5A-50-34-00-02";
    QTest::newRow("dots") << "025a.5034.0002" << "02-5A-50-34-00-02";
    QTest::newRow("short") << "025A5034000" << "";
    QTest::newRow("long") << "025A503400020" << "";
    QTest::newRow("not hex") << "025A5034000G" << "";
    // Twelve characters, so the count is right. The first two are digits to Unicode but not ASCII
    // hex digits, and that alone must refuse the text.
    QTest::newRow("full-width digits") << QString::fromUtf8("０２5A50340002") << "";
    // An empty input and a refused one give the same result. A caller that must tell them apart
    // has to look at the input.
    QTest::newRow("empty") << "" << "";
}

void TstRecordFormat::filterValues()
{
    QFETCH(QString, mac);
    QFETCH(QString, normalized);
    QCOMPARE(HistoryFormat::normalizedMac(mac), normalized);
}

ZP4_TEST_GUILESS_MAIN(TstRecordFormat)
#include "tst_recordformat.moc"
