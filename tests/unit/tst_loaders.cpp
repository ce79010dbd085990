// Intel HEX and S-record loaders, against files made by an independent tool
// (srec_cat from the srecord package) and against hand-made record cases.

#include "core/appcore.h"
#include "imagefiles.h"
#include "testfiles.h"
#include "testview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

namespace {

// The last address of the area is 0xFFFC0000 + 262144 - 1 = 0xFFFFFFFF, so the area ends exactly
// where 32-bit addresses end. Several rows below depend on that: a record running past the area
// also runs past the top of memory.
constexpr int kArea = 262144; // default 256K user area at 0xFFFC0000
using Spans = QList<QPair<int, int>>;
// The one text a range error may show the user. Faults of form and checksum go to the log and give
// no message, so tests tell the two kinds apart by counting messages.
const QString kRange = QStringLiteral("データが、範囲外です！！");

// The same seed gives the same bytes on each run, so a failing test can be repeated. Tests use
// different seeds, so data left over from another load in the same test cannot pass for the
// expected data.
QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, 0);
    QRandomGenerator rng(seed);
    for (char &ch : b)
        ch = static_cast<char>(rng.bounded(256));
    return b;
}

// An Intel HEX record with its checksum computed here.
QByteArray ihex(int type, int offset, const QByteArray &data)
{
    QByteArray rec;
    rec.append(char(data.size()));
    rec.append(char(offset >> 8));
    rec.append(char(offset & 0xFF));
    rec.append(char(type));
    rec.append(data);
    unsigned sum = 0;
    for (const char ch : rec)
        sum += static_cast<std::uint8_t>(ch);
    // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 is 0x100, which must
    // become 00.
    rec.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ":" + rec.toHex().toUpper();
}

// An S3 record with its checksum.
QByteArray s3(quint32 address, const QByteArray &data, int checksumDelta = 0)
{
    QByteArray rec;
    // The count covers four address bytes, the data and the checksum byte, hence the 5. It is one
    // byte itself, so a record carries at most 250 data bytes.
    rec.append(char(data.size() + 5));
    for (int shift = 24; shift >= 0; shift -= 8)
        rec.append(char((address >> shift) & 0xFF));
    rec.append(data);
    unsigned sum = 0;
    for (const char ch : rec)
        sum += static_cast<std::uint8_t>(ch);
    rec.append(char((~sum + checksumDelta) & 0xFF));
    return "S3" + rec.toHex().toUpper();
}

// srec_cat is on every Linux test machine (a missing tool fails there); a
// Windows machine may well lack it, and then the tests of its files skip.
bool srecCatFound()
{
#ifdef Q_OS_WIN
    return !QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty();
#else
    return true;
#endif
}
// This has to be a macro: QSKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test would run on. The do/while makes it a
// single statement that takes a semicolon.
#define ZP4_NEED_SREC_CAT()                                                                                          \
    do {                                                                                                              \
        if (!srecCatFound())                                                                                          \
            QSKIP("srec_cat (srecord) is not installed: no files from the independent tool");                       \
    } while (false)

// Runs srec_cat on a raw picture placed at `offset`; returns the file text.
QByteArray srecCat(const QTemporaryDir &dir, const QByteArray &raw, quint32 offset, const QStringList &format,
                   const QString &outName)
{
    const QString in = dir.filePath("in.bin");
    const QString out = dir.filePath(outName);
    if (!writeFile(in, raw))
        return {};
    QProcess p;
    // A raw picture starts at address 0, so the offset is also the address of its first byte. The
    // format options come after the output name because srec_cat applies them to the file named
    // before them.
    p.start("srec_cat", QStringList{in, "-binary", "-offset", QStringLiteral("0x%1").arg(offset, 0, 16), "-o", out}
                            + format);
    // waitForFinished() also returns false when the program could not be started. The exit status
    // is tested before the exit code, which means nothing after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "srec_cat failed:" << p.readAllStandardError();
        return {};
    }
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The core loads the built-in image; its file loads tell the view.
struct Fixture {
    TestView view;
    // Members are built in the order they are declared and destroyed in reverse. `view` must stand
    // before `core`, which gets its address, and `c` after `core`, whose image it refers to.
    AppCore core{&view};
    FirmwareImage &c = core.image();
    // The first flag turns on the CRC lines that crcLines() collects. With it off, a load writes
    // no such line, as crcLineOnlyWithDebugDisplay() checks.
    Fixture() { core.setDisplay(DisplayFlags{true, false, false}); }
    QStringList crcLines() const { return view.log.filter(QRegularExpression("^CRC: ")); }
};

} // namespace

// QtTest runs each slot once, or once per row when a slot of the same name ending in _data
// supplies rows. Most tests write a file to a temporary directory, load it through the core, and
// compare the image, the log and the messages. The last ones call the parsers and apply()
// directly, to check what a parse holds before it reaches an image.
class TestLoaders : public QObject {
    Q_OBJECT
private slots:
    void hexToInt_data();
    void hexToInt();

    void s3FromToolReplacesImage();
    void s2FromTool();
    void intelHexFromToolWithExtendedLinearAddress();
    void longRecordsFromTool_data();
    void longRecordsFromTool();

    void records_data();
    void records();
    void noByteInUserAreaFails_data();
    void noByteInUserAreaFails();
    void failedLoadKeepsEarlierFile();
    void placementBoundedByAreaAfterSmallerRomSize();

    void otherExtensionsRefusedSilently_data();
    void otherExtensionsRefusedSilently();
    void unreadableFileLeavesImage_data();
    void unreadableFileLeavesImage();
    void fileAtTheBoundIsRead();
    void rewrittenAddressesCountOnce();
    void crcLineOnlyWithDebugDisplay();
    void garbageNeverCrashes_data();
    void garbageNeverCrashes();
    void parsesAreFunctionsOfTheText();
    void parseHoldsOnlyWhatItPlaces();
    void coveredCountsEachAddressOnce_data();
    void coveredCountsEachAddressOnce();
    void applyTakesOnlyGoodParsesForTheArea();
};

// Each character takes one hex place whether or not it is a digit: "1G" is 1 * 16 + 0 = 0x10.
// Eight digits fill all 32 bits of the int, so FFFFFFFF comes out as -1 and is no error.
void TestLoaders::hexToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("digits") << "1234" << 0x1234;
    QTest::newRow("lower") << "ff" << 0xFF;
    QTest::newRow("upper") << "AbCd" << 0xABCD;
    QTest::newRow("G counts as 0 but keeps its place") << "1G" << 0x10;
    QTest::newRow("blank") << " 1" << 0x01;
    QTest::newRow("low 8 bits of U+0141 is 'A'") << QString(QChar(0x0141)) << 0x0A;
    QTest::newRow("32 bits") << "FFFFFFFF" << -1;
}

void TestLoaders::hexToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(hexTextToInt(text), value);
}

void TestLoaders::s3FromToolReplacesImage()
{
    ZP4_NEED_SREC_CAT();
    QTemporaryDir dir;
    Fixture f;
    // Whole area, then a partial file: the second load leaves 0xFF elsewhere.
    const QByteArray raw = randomBytes(kArea, 1);
    // The four-byte address length makes the tool write S3 records, which the next check confirms.
    // Without that check the test could pass or fail for a record type it does not mean to cover.
    const QByteArray mot = srecCat(dir, raw, 0xFFFC0000u, {"-Motorola", "-address-length=4"}, "whole.mot");
    QVERIFY(mot.contains("\nS3"));
    const QString path = dir.filePath("whole.mot");
    QVERIFY(f.core.loadImageFile(path));
    QVERIFY(f.c.loaded());
    QCOMPARE(f.c.bytes(), raw);
    QVERIFY(f.view.has(QStringLiteral("プログラムデータ読み込み終了[262144Bytes]")));
    // The CRC is padded with zeros to four digits. Comparing the whole list also proves that one
    // load writes exactly one CRC line.
    QCOMPARE(f.crcLines(), QStringList{QStringLiteral("CRC: %1").arg(f.c.crc(), 4, 16, QChar('0')).toUpper()});
    QVERIFY(f.view.messages.isEmpty());

    const QByteArray part = randomBytes(4096, 2);
    // The upper-case extension is deliberate: the loader must choose its format without regard to
    // case.
    srecCat(dir, part, 0xFFFD0000u, {"-Motorola", "-address-length=4"}, "part.MOT");
    QVERIFY(f.core.loadImageFile(dir.filePath("part.MOT")));
    // An S-record file replaces the image, so whatever it does not place reads 0xFF, even where
    // the first load had put data. The part lands at 0xFFFD0000 - 0xFFFC0000 = 0x10000.
    QByteArray expected(kArea, char(0xFF));
    expected.replace(0x10000, part.size(), part);
    QCOMPARE(f.c.bytes(), expected);
}

void TestLoaders::s2FromTool()
{
    ZP4_NEED_SREC_CAT();
    QTemporaryDir dir;
    const QByteArray raw = randomBytes(kArea, 3);
    const QByteArray mot = srecCat(dir, raw, 0x00FC0000u, {"-Motorola", "-address-length=3"}, "s2.mot");
    QVERIFY(mot.contains("\nS2"));
    {
        // No user area lies below 16 MB, so 24-bit records can only be
        // checked for their parsing by mapping the buffer there.
        Fixture f;
        // 0x00FC0000 to 0x00FFFFFF is also 262144 bytes, so the buffer keeps its size and only the
        // addresses that map to it change.
        f.c.setArea(0x00FC0000u, 0x00FFFFFFu);
        QVERIFY(f.core.loadImageFile(dir.filePath("s2.mot")));
        QCOMPARE(f.c.bytes(), raw);
    }
    {
        // With the real mapping the same file is out of range.
        Fixture f;
        const QByteArray before = f.c.bytes();
        QVERIFY(!f.core.loadImageFile(dir.filePath("s2.mot")));
        // Nearly every record of this file is out of range, yet there is one message, because the
        // parse stops at the first range error.
        QCOMPARE(f.view.messages.size(), 1);
        QCOMPARE(f.view.messages.first().second, kRange);
        QCOMPARE(f.c.bytes(), before);
        QVERIFY(f.c.loaded());
    }
}

void TestLoaders::intelHexFromToolWithExtendedLinearAddress()
{
    ZP4_NEED_SREC_CAT();
    QTemporaryDir dir;
    Fixture f;
    const QByteArray raw = randomBytes(kArea, 4);
    const QByteArray hex = srecCat(dir, raw, 0xFFFC0000u, {"-Intel"}, "whole.hex");
    // An Intel HEX data record has only 16 address bits. The upper 16 come from the last type 04
    // record, here FFFC, so the file has to open with one.
    QVERIFY(hex.startsWith(":02000004FFFC"));
    QVERIFY(f.core.loadImageFile(dir.filePath("whole.hex")));
    QCOMPARE(f.c.bytes(), raw);
    QVERIFY(f.view.messages.isEmpty());

    // A partial file lies over what the buffer holds.
    const QByteArray part = randomBytes(0x1800, 5);
    // 0xFFFEF000 + 0x1800 = 0xFFFF0800, so the tool must write a second type 04 record partway. A
    // loader that kept the first base would put the rest 64K too low.
    srecCat(dir, part, 0xFFFEF000u, {"-Intel"}, "part.Hex"); // crosses a 64K boundary
    QVERIFY(f.core.loadImageFile(dir.filePath("part.Hex")));
    // Unlike an S-record file, a HEX file changes only the bytes it names, so the expected image
    // starts from the earlier load and not from 0xFF.
    QByteArray expected = raw;
    expected.replace(0x2F000, part.size(), part);
    QCOMPARE(f.c.bytes(), expected);
    QVERIFY(f.c.loaded());
}

// The lengths sit where a count byte is easily misread. 129 is 0x81, which is negative in a signed
// char; 255 is the largest HEX count; and 250 data bytes in an S3 record make 250 + 5 = 255, its
// largest count.
void TestLoaders::longRecordsFromTool_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("longest"); // the start of the file's longest records
    QTest::newRow("HEX 129 bytes") << QStringList{"-Intel", "-obs=129"} << "a.hex" << QByteArray(":81");
    QTest::newRow("HEX 255 bytes") << QStringList{"-Intel", "-obs=255"} << "b.hex" << QByteArray(":FF");
    QTest::newRow("S3 250 bytes") << QStringList{"-Motorola", "-address-length=4", "-obs=250"} << "c.mot"
                                  << QByteArray("S3FF");
}

void TestLoaders::longRecordsFromTool()
{
    ZP4_NEED_SREC_CAT();
    QFETCH(QStringList, format);
    QFETCH(QString, name);
    QFETCH(QByteArray, longest);
    QTemporaryDir dir;
    Fixture f;
    const QByteArray raw = randomBytes(kArea, 6);
    const QByteArray text = srecCat(dir, raw, 0xFFFC0000u, format, name);
    // Makes sure the tool really wrote records of the wanted length, since shorter ones would load
    // without testing anything new.
    QVERIFY(text.contains("\n" + longest));
    QVERIFY(f.core.loadImageFile(dir.filePath(name)));
    QCOMPARE(f.c.bytes(), raw);
    QCOMPARE(f.c.placedBytes(), qint64(kArea));
    QVERIFY(f.view.messages.isEmpty());
}

// `offset` and `bytes` matter only in rows that expect success, and an empty `note` means that the
// log is not searched. To add a row, give the line number of the first fault in `note`: the text
// is compared with whole log lines.
void TestLoaders::records_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("offset");     // where `bytes` must be after a successful load
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("note");        // a log line a failed load must show
    // The explicit length is the habit to keep here: without it a QByteArray made from a literal
    // ends at the first zero byte, which would cut data such as 00 00 in the rows below.
    const QByteArray abc("\x11\x22\x33", 3);
    const QString form = QStringLiteral("行目: レコードの形式が正しくありません");
    const QString sum = QStringLiteral("行目: チェックサムが一致しません");

    // S-records: buffer is 0xFF except what the file places. A failed load
    // leaves the image as it was.
    QTest::newRow("S3 known record") << "mot" << QByteArray("S308FFFC000011223396\n") << true << 0 << 0 << abc
                                     << QString();
    QTest::newRow("S3 lower-case digits") << "mot" << QByteArray("S308fffc000011223396\n") << true << 0 << 0 << abc
                                          << QString();
    QTest::newRow("S3 blanks around the record") << "mot" << QByteArray(" \tS308FFFC000011223396 \t\n") << true << 0
                                                 << 0 << abc << QString();
    // The right checksum is 96, as in the first row.
    QTest::newRow("S3 wrong checksum") << "mot" << QByteArray("S308FFFC000011223397\n") << false << 0 << 0
                                       << QByteArray() << "NG: 1" + sum;
    QTest::newRow("S3 checksum error, later range error still shown")
        << "mot" << s3(0xFFFC0000u, abc, 1) + "\n" + s3(0xFFFC0010u, abc) + "\n" + s3(0x1000, abc) + "\n"
        << false << 1 << 0 << QByteArray() << "NG: 1" + sum;
    QTest::newRow("S3 line numbers count CR LF, lone CR and LF once each")
        << "mot" << "\r\n\r\n" + s3(0xFFFC0000u, abc) + "\r" + s3(0xFFFC0010u, abc, 1) + "\n" << false << 0 << 0
        << QByteArray() << "NG: 4" + sum;
    // Both records are out of range, and the single message shows that the second was not looked
    // at.
    QTest::newRow("S3 out of range stops parsing")
        << "mot" << s3(0x1000, abc) + "\n" + s3(0x2000, abc) + "\n" << false << 1 << 0 << QByteArray() << QString();
    // A record at 0x000FFF00 is passed over without an error, although it lies outside the area
    // just as 0x1000 does in the row above. Only the second record places bytes.
    QTest::newRow("S3 skip rule") << "mot" << s3(0x000FFF00u, abc) + "\n" + s3(0xFFFC0004u, abc) + "\n" << true << 0
                                  << 4 << abc << QString();
    // The three bytes go to 0xFFFBFFFE, 0xFFFBFFFF and 0xFFFC0000. Only the last is in the area,
    // and the record is refused as a whole, not trimmed.
    QTest::newRow("S3 starting below the area and running into it")
        << "mot" << s3(0xFFFBFFFEu, abc) + "\n" << false << 1 << 0 << QByteArray() << QString();
    // The end address is 0xFFFFFFFE + 4, which wraps round to 2 in 32 bits. A bounds check has to
    // work in a wider type or compare lengths instead of end addresses.
    QTest::newRow("S3 running past the top of memory")
        << "mot" << s3(0xFFFFFFFEu, QByteArray("\x01\x02\x03\x04", 4)) + "\n" << false << 1 << 0 << QByteArray()
        << QString();
    // The other side of that limit: a record ending exactly at the top is good, though its end
    // address already wraps to 0.
    QTest::newRow("S3 last byte of memory") << "mot" << s3(0xFFFFFFFFu, QByteArray("\x5A", 1)) + "\n" << true << 0
                                            << kArea - 1 << QByteArray("\x5A", 1) << QString();
    // The count promises 8 bytes but only 7 follow, because the checksum is missing. That is a
    // fault of form, not of checksum.
    QTest::newRow("S3 line shorter than its count") << "mot" << QByteArray("S308FFFC0000112233\n") << false << 0 << 0
                                                    << QByteArray() << "NG: 1" + form;
    QTest::newRow("S3 line longer than its count")
        << "mot" << s3(0xFFFC0000u, abc) + "\n" + s3(0xFFFC0010u, abc) + "00\n" << false << 0 << 0 << QByteArray()
        << "NG: 2" + form;
    // The first record is complete and correct, but a line may hold only one, so what follows it
    // makes the whole line faulty.
    QTest::newRow("S3 two records run together")
        << "mot" << s3(0xFFFC0000u, abc) + s3(0xFFFC0010u, abc) + "\n" << false << 0 << 0 << QByteArray()
        << "NG: 1" + form;
    QTest::newRow("S3 non-digit that sums right") // 'G' would read as 0
        << "mot" << QByteArray("S308FFFC0000112G3396\n") << false << 0 << 0 << QByteArray() << "NG: 1" + form;
    // A count of 4 covers the address and leaves no room for the checksum. The smallest valid
    // count is 5.
    QTest::newRow("S3 count below address and checksum") << "mot" << QByteArray("S304FFFC0000\n") << false << 0
                                                         << 0 << QByteArray() << "NG: 1" + form;
    QTest::newRow("S3 type only") << "mot" << QByteArray("S3\n") << false << 0 << 0 << QByteArray() << "NG: 1" + form;
    // The second record writes only 0xFFFC0001, so 11 22 33 becomes 11 44 33. Records must be
    // applied in file order.
    QTest::newRow("S3 a later record wins where two overlap")
        << "mot" << s3(0xFFFC0000u, abc) + "\n" + s3(0xFFFC0001u, "\x44") + "\n" << true << 0 << 0
        << QByteArray("\x11\x44\x33", 3) << QString();
    QTest::newRow("other S types and lower case ignored")
        << "mot" << QByteArray("S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F74\n"
                               "s308fffc000011223396\nS5030001FB\n" + s3(0xFFFC0000u, abc) + "\nS70500000000FA\n\n")
        << true << 0 << 0 << abc << QString();

    // Intel HEX: laid over the embedded image.
    const QByteArray ela = ihex(4, 0, QByteArray("\xFF\xFC", 2)) + "\n";
    QTest::newRow("HEX type 04 then data") << "hex" << ela + ihex(0, 0x0010, abc) + "\n" << true << 0 << 0x10 << abc
                                           << QString();
    QTest::newRow("HEX a later record wins where two overlap")
        << "hex" << ela + ihex(0, 0x10, abc) + "\n" + ihex(0, 0x11, "\x44") + "\n" << true << 0 << 0x10
        << QByteArray("\x11\x44\x33", 3) << QString();
    // Before any type 04 or 02 record the base is 0, so this data is meant for address 0x0010, far
    // below the area.
    QTest::newRow("HEX data without a base is out of range")
        << "hex" << ihex(0, 0x0010, abc) + "\n" << false << 1 << 0 << QByteArray() << QString();
    QByteArray badSum = ihex(0, 0, abc);
    // Picks a digit that differs from the one there, whatever it is. Here the checksum 97 turns
    // into 90.
    badSum[badSum.size() - 1] = badSum.endsWith('0') ? '1' : '0';
    QTest::newRow("HEX wrong checksum") << "hex" << ela + badSum + "\n" << false << 0 << 0 << QByteArray()
                                        << "NG: 2" + sum;
    // A line that does not begin with a colon is no record and no fault, which lets people put
    // comments in a file.
    QTest::newRow("HEX blank, comment and CR lines ignored")
        << "hex" << "\r\n# made by hand\r\n" + ela + "\r\n   \r\n" + ihex(0, 0x20, abc) + "\r\n" << true << 0 << 0x20
        << abc << QString();
    // Data after the end record is still placed, so the parser must not stop at type 01.
    QTest::newRow("HEX end record does not end the parse")
        << "hex" << ela + ihex(1, 0, {}) + "\n" + ihex(0, 0x30, abc) + "\n" << true << 0 << 0x30 << abc << QString();
    // A type 02 record replaces the whole base and is not added to it: after segment 0000 the data
    // is meant for address 0 and is out of range.
    QTest::newRow("HEX type 02 clears the upper address bits")
        << "hex" << ela + ihex(2, 0, QByteArray("\x00\x00", 2)) + "\n" + ihex(0, 0, abc) + "\n" << false << 1 << 0
        << QByteArray() << QString();
    // Segment F000 means a base of 0xF000 * 16 = 0xF0000. Adding 0xFF00 gives 0xFFF00, the address
    // passed over in the S3 row for the same rule.
    QTest::newRow("HEX skip rule through a segment")
        << "hex" << ihex(2, 0, QByteArray("\xF0\x00", 2)) + "\n" + ihex(0, 0xFF00, abc) + "\n" + ela
               + ihex(0, 0x40, abc) + "\n"
        << true << 0 << 0x40 << abc << QString();
    // 0xFFFF0000 + 0xFFFD = 0xFFFFFFFD, so the three bytes are the last three of the area.
    QTest::newRow("HEX next 64K page") << "hex" << ihex(4, 0, QByteArray("\xFF\xFF", 2)) + "\n" + ihex(0, 0xFFFD, abc)
                                              + "\n"
                                       << true << 0 << kArea - 3 << abc << QString();
    // One byte too many: 0xFFFFFFFE + 3 ends at 0x100000001, just past the top.
    QTest::newRow("HEX running past the top of memory")
        << "hex" << ihex(4, 0, QByteArray("\xFF\xFF", 2)) + "\n" + ihex(0, 0xFFFE, abc) + "\n" << false << 1 << 0
        << QByteArray() << QString();
    // The count says 0x10 = 16 data bytes, but a single pair of digits follows the type.
    QTest::newRow("HEX data line cut short") << "hex" << ela + ":10000000AB\n" << false << 0 << 0 << QByteArray()
                                             << "NG: 2" + form;
    QTest::newRow("HEX colon alone") << "hex" << ela + ":\n" << false << 0 << 0 << QByteArray() << "NG: 2" + form;
    QTest::newRow("HEX type 04 cut short") << "hex" << QByteArray(":02000004FF\n") << false << 0 << 0 << QByteArray()
                                           << "NG: 1" + form;
    // With a count other than 2 the record is not taken as the base 0xFFFC0000, so the data after
    // it falls outside the area and gives a range message.
    QTest::newRow("HEX type 04 with four bytes")
        << "hex" << ihex(4, 0, QByteArray("\xFF\xFC\x00\x00", 4)) + "\n" + ihex(0, 0x10, abc) + "\n" << false << 1
        << 0 << QByteArray() << QString();
    // The checksum of the type 06 record is right, so the type alone makes it a fault. The good
    // data record after it does not save the load.
    QTest::newRow("HEX unknown record type")
        << "hex" << ela + ihex(6, 0, abc) + "\n" + ihex(0, 0x10, abc) + "\n" << false << 0 << 0 << QByteArray()
        << "NG: 2" + form;
    QTest::newRow("HEX trailing characters") << "hex" << ela + ihex(0, 0x10, abc) + "FF\n" << false << 0 << 0
                                             << QByteArray() << "NG: 2" + form;
    QTest::newRow("HEX 129 data bytes") << "hex" << ela + ihex(0, 0, QByteArray(129, '\x55')) + "\n" << true << 0
                                        << 0 << QByteArray(129, '\x55') << QString();
    QTest::newRow("HEX 255 data bytes") << "hex" << ela + ihex(0, 0x100, QByteArray(255, '\x66')) + "\n" << true << 0
                                        << 0x100 << QByteArray(255, '\x66') << QString();
}

void TestLoaders::records()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, messages);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, note);
    QTemporaryDir dir;
    Fixture f;
    const bool hex = ext == "hex";
    // Taken before the load, this is the built-in image. It is what a failed load must keep and
    // what a HEX file is laid over.
    const QByteArray before = f.c.bytes();
    const QString path = dir.filePath("case." + ext);
    QVERIFY(writeFile(path, text));

    QCOMPARE(f.core.loadImageFile(path), ok);
    QVERIFY(f.c.loaded()); // a failed load keeps the image it had
    QCOMPARE(f.view.messages.size(), messages);
    for (const auto &m : f.view.messages)
        QCOMPARE(m.second, kRange);
    // One CRC line follows every load here, failed or not.
    QCOMPARE(f.crcLines().size(), 1);
    // contains() compares whole lines, so a wrong line number fails here too.
    if (!note.isEmpty())
        QVERIFY2(f.view.log.contains(note), qPrintable(f.view.log.join('|')));
    if (!ok) {
        QCOMPARE(f.c.bytes(), before);
        return;
    }
    // This is where the two formats part: HEX starts from the earlier image, S-records from a
    // buffer full of 0xFF.
    QByteArray expected = hex ? before : QByteArray(kArea, char(0xFF));
    expected.replace(offset, bytes.size(), bytes);
    QCOMPARE(f.c.bytes(), expected);
}

// A file may be free of faults and still place nothing. Such a load must fail, or an S-record file
// with no usable data would replace the image with 0xFF throughout. The directory goes away when
// this function returns, so the rows carry the text and not a path.
void TestLoaders::noByteInUserAreaFails_data()
{
    ZP4_NEED_SREC_CAT();
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("text");
    QTemporaryDir dir;
    // The tool writes a picture at address 0 as S1 records, which place nothing.
    const QByteArray atZero = srecCat(dir, randomBytes(4096, 8), 0, {"-Motorola"}, "zero.mot");
    QVERIFY(atZero.contains("\nS1"));
    QTest::newRow("S-records at address 0") << "mot" << atZero;
    QTest::newRow("S-record header and end only") << "mot" << QByteArray("S00600004844521B\nS9030000FC\n");
    // Count 5 is the smallest valid one: address and checksum, no data. The record is well formed
    // but places nothing.
    QTest::newRow("S3 record without data") << "mot" << s3(0xFFFC0000u, {}) + "\n";
    QTest::newRow("empty S-record file") << "mot" << QByteArray();
    QTest::newRow("HEX end record only") << "hex" << QByteArray(":00000001FF\n");
    // The 128 bytes go to 0xFFF00 through 0xFFF7F and are all passed over.
    QTest::newRow("HEX data only where the skip rule applies")
        << "hex" << ihex(2, 0, QByteArray("\xF0\x00", 2)) + "\n" + ihex(0, 0xFF00, randomBytes(128, 9)) + "\n";
    QTest::newRow("HEX data record without data")
        << "hex" << ihex(4, 0, QByteArray("\xFF\xFC", 2)) + "\n" + ihex(0, 0x10, {}) + "\n";
}

// Only the log tells the user why: no range message is shown, since nothing was out of range.
void TestLoaders::noByteInUserAreaFails()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("nothing." + ext);
    QVERIFY(writeFile(path, text));
    Fixture f;
    const QByteArray before = f.c.bytes();
    QVERIFY(!f.core.loadImageFile(path));
    QVERIFY(f.c.loaded());
    QCOMPARE(f.c.bytes(), before);
    QVERIFY(f.view.messages.isEmpty());
    QVERIFY2(f.view.log.contains(QStringLiteral("NG: ユーザ領域に書き込むデータがありません")),
             qPrintable(f.view.log.join('|')));
}

void TestLoaders::failedLoadKeepsEarlierFile()
{
    ZP4_NEED_SREC_CAT();
    // A good file, then bad ones of both formats: the good file's image stays.
    QTemporaryDir dir;
    Fixture f;
    const QByteArray good = randomBytes(kArea, 12);
    srecCat(dir, good, 0xFFFC0000u, {"-Intel", "-obs=255"}, "good.hex");
    QVERIFY(f.core.loadImageFile(dir.filePath("good.hex")));
    QCOMPARE(f.c.fileName(), QStringLiteral("good.hex"));
    const QByteArray abc("\x11\x22\x33", 3);
    // Most of these begin with a good record for the area before the fault. If a loader wrote into
    // the image while it was still parsing, the first bytes would be changed by the time the load
    // failed.
    const QList<QPair<QString, QByteArray>> bad = {
        {"sum.mot", s3(0xFFFC0000u, abc, 1) + "\n"},
        {"range.mot", s3(0xFFFC0000u, abc) + "\n" + s3(0x1000, abc) + "\n"},
        {"nothing.mot", QByteArray("S9030000FC\n")},
        {"range.hex", ihex(4, 0, QByteArray("\xFF\xFC", 2)) + "\n" + ihex(0, 0, abc) + "\n"
                          + ihex(2, 0, QByteArray("\x00\x00", 2)) + "\n" + ihex(0, 0, abc) + "\n"},
        {"cut.hex", ihex(4, 0, QByteArray("\xFF\xFC", 2)) + "\n" + ihex(0, 0, abc) + "\n:1000\n"},
    };
    // All files go through the same Fixture, so a change left by one would also show in the checks
    // after the next.
    for (const auto &[name, text] : bad) {
        QVERIFY(writeFile(dir.filePath(name), text));
        QVERIFY2(!f.core.loadImageFile(dir.filePath(name)), qPrintable(name));
        QVERIFY(f.c.loaded());
        QCOMPARE(f.c.bytes(), good);
        // The name must stay with the image it belongs to: showing a failed file's name beside the
        // earlier bytes would mislead the user.
        QCOMPARE(f.c.fileName(), QStringLiteral("good.hex"));
    }
}

void TestLoaders::placementBoundedByAreaAfterSmallerRomSize()
{
    // After 256K -> 64K the buffer still holds 256K, but a record may only
    // land inside the 64K area, which still ends at 0xFFFFFFFF.
    QTemporaryDir dir;
    Fixture f;
    f.c.setRomSize(7);
    QCOMPARE(f.c.size(), kArea);
    const QString past = dir.filePath("past.mot");
    // The record starts at offset 0xFFFE of the 64K area and would end at 0x10002. That still fits
    // in the 256K buffer, so a check against the buffer size alone would let it through.
    QVERIFY(writeFile(past, s3(0xFFFFFFFEu, QByteArray("\x01\x02\x03\x04", 4)) + "\n"));
    const QByteArray before = f.c.bytes();
    QVERIFY(!f.core.loadImageFile(past));
    QCOMPARE(f.c.bytes(), before);

    const QString top = dir.filePath("top.mot");
    QVERIFY(writeFile(top, s3(0xFFFFFFFCu, QByteArray("\x01\x02\x03\x04", 4)) + "\n"));
    QVERIFY(f.core.loadImageFile(top));
    QByteArray expected(kArea, char(0xFF));
    // The area now starts at 0xFFFF0000, which maps to the start of the buffer. Address 0xFFFFFFFC
    // is therefore at 0xFFFC, not at 0x3FFFC near the buffer's end.
    expected.replace(0x10000 - 4, 4, QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(f.c.bytes(), expected);
}

// The extension comes from the file name alone. A file called "hex" has none, and a ".hex" in a
// directory name does not count.
void TestLoaders::otherExtensionsRefusedSilently_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("S19") << "image.S19";
    QTest::newRow("bin") << "image.bin";
    QTest::newRow("no extension") << "hex";
    QTest::newRow("hex in the directory name") << "dir.hex/image";
}

void TestLoaders::otherExtensionsRefusedSilently()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
    const QString path = dir.filePath(name);
    // The first line is a good S3 record, so the refusal can come only from the name.
    QVERIFY(writeFile(path, "S308FFFC000011223396\n:02000004FFFCFE\n"));
    Fixture f;
    const QByteArray before = f.c.bytes();
    QVERIFY(!f.core.loadImageFile(path));
    // Not even a CRC line is written, although the Fixture has turned them on.
    QVERIFY(f.view.log.isEmpty());
    QCOMPARE(f.c.bytes(), before);
    QVERIFY(f.c.loaded());
}

// What is no regular file of at most MaxImageFileSize bytes is refused
// before a byte of it is read: a FIFO does not hold the load waiting for a
// writer, a device behind a .hex name is not read without end. The image
// and its flag stay as they were, no CRC line follows, and the log says why.
void TestLoaders::unreadableFileLeavesImage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // {missing}: the system's words
    QTest::newRow("missing") << "missing" << "{missing}";
    QTest::newRow("directory") << "directory" << "not a regular file";
    QTest::newRow("FIFO without a writer") << "fifo" << "not a regular file";
    QTest::newRow("endless device behind a link") << "device" << "not a regular file";
    QTest::newRow("one byte past the bound") << "large" << "larger than 67108864 bytes";
}

void TestLoaders::unreadableFileLeavesImage()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("image.hex");
    QString why;
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("image.hex"));
    } else if (kind == "fifo") {
        path = TestFiles::makeFifo(dir.path(), "image.hex", &why);
        QVERIFY2(!path.isEmpty(), qPrintable(why));
        // Without the .hex extension the load would be refused for its name, and the test would
        // say nothing about pipes.
        if (!path.endsWith(".hex"))
            QSKIP("this system's pipes have names of their own, with no extension");
    } else if (kind == "device") {
        if (!TestFiles::makeSymlink(TestFiles::endlessDevice(), path, &why))
            QSKIP(qPrintable("no link can be made here: " + why));
    } else if (kind == "large") {
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 67108864 + 1 bytes, made by setting the size, so no 64 MB of data has to be written. The
        // file is closed at the end of this block, before the load opens it.
        QVERIFY(big.resize(MaxImageFileSize + 1)); // sparse where the file system can
    }
    // Changes only the "missing" row. The other reasons do not hold the placeholder.
    reason.replace("{missing}", TestFiles::missingReason(path));

    Fixture f;
    f.c.clear(); // no image at all: a failed load must not make one
    const QByteArray before = f.c.bytes();
    QVERIFY(!f.core.loadImageFile(path));
    QCOMPARE(f.c.bytes(), before);
    QVERIFY(!f.c.loaded());
    // Compares the whole log, so a CRC line or any second line would fail as well.
    QCOMPARE(f.view.log, QStringList{"NG: " + reason});
}

// A file of exactly MaxImageFileSize bytes is read whole.
void TestLoaders::fileAtTheBoundIsRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("padded.mot");
    QByteArray text = s3(0xFFFC0000u, "abc") + "\n";
    const QByteArray last = s3(0xFFFC0010u, "Z"); // the file's last bytes are a record
    // The gap between the two records is filled with line ends, which the parser passes over as
    // empty lines. The last record has no line end of its own, so a read that stopped even one
    // byte early would cut its checksum.
    text += QByteArray(qsizetype(MaxImageFileSize) - text.size() - last.size(), '\n');
    text += last;
    QCOMPARE(qint64(text.size()), MaxImageFileSize);
    QVERIFY(writeFile(path, text));
    text.clear();
    Fixture f;
    QVERIFY(f.core.loadImageFile(path));
    QCOMPARE(f.c.bytes().left(3), QByteArray("abc"));
    QCOMPARE(f.c.bytes().at(0x10), 'Z');
}

// The bytes a file placed count each address once, however often it wrote
// it: a file that writes the whole area twice placed 262,144 bytes, as the
// log lines after the load say.
void TestLoaders::rewrittenAddressesCountOnce()
{
    QTemporaryDir dir;
    const QByteArray raw = randomBytes(kArea, 21);
    QByteArray once;
    // 262144 / 32 = 8192 records, each ending where the next begins.
    for (int pos = 0; pos < kArea; pos += 32)
        once += s3(0xFFFC0000u + quint32(pos), raw.mid(pos, 32)) + "\n";
    const QString path = dir.filePath("twice.mot");
    QVERIFY(writeFile(path, once + once));
    Fixture f;
    // The dropped-file path also logs a line with the file name, size and CRC, and both size texts
    // have to agree with placedBytes().
    QVERIFY(f.core.loadDroppedFile(path));
    QCOMPARE(f.c.bytes(), raw);
    QCOMPARE(f.c.placedBytes(), qint64(kArea));
    QVERIFY2(f.view.has(QStringLiteral("プログラムデータ読み込み終了[262144Bytes]")), qPrintable(f.view.log.join('|')));
    QVERIFY(f.view.has(QStringLiteral("読み込んだファイル : twice.mot  [262144Bytes]  CRC: ") + f.c.crcText()));
}

// Turning the display off silences the log for good and bad loads alike. The range error of the
// bad file goes to the messages, so the log stays empty there too.
void TestLoaders::crcLineOnlyWithDebugDisplay()
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mot");
    const QString bad = dir.filePath("bad.hex");
    QVERIFY(writeFile(good, "S308FFFC000011223396\n"));
    QVERIFY(writeFile(bad, ihex(0, 0x10, "abc") + "\n")); // no base: out of range

    Fixture f;
    f.core.setDisplay(DisplayFlags{false, false, false});
    QVERIFY(f.core.loadImageFile(good));
    QVERIFY(!f.core.loadImageFile(bad));
    QVERIFY(f.view.log.isEmpty());

    // After a failed load the line shows the CRC of the image kept.
    f.core.setDisplay(DisplayFlags{true, false, false});
    QVERIFY(!f.core.loadImageFile(bad));
    // The CRC covers the first 245760 bytes, 16384 fewer than the buffer holds. All of them are
    // 0xFF except the three that the good file placed.
    QByteArray kept(245760, char(0xFF));
    kept.replace(0, 3, "\x11\x22\x33");
    // The result of crc16() is inverted before it is shown, so the expected value needs the same
    // step.
    const std::uint16_t keptCrc = static_cast<std::uint16_t>(
        FirmwareImage::crc16(reinterpret_cast<const std::uint8_t *>(kept.constData()), kept.size()) ^ 0xFFFF);
    QCOMPARE(f.view.log, QStringList{QStringLiteral("CRC: %1").arg(keptCrc, 4, 16, QChar('0')).toUpper()});
}

void TestLoaders::garbageNeverCrashes_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("text");
    const QByteArray noise = randomBytes(4 << 20, 9);
    // Record-shaped noise reaches deeper into the parsers than raw noise.
    QByteArray shaped;
    QRandomGenerator rng(10);
    // Mostly hex digits, with a few characters that start records or break them. The draw below
    // uses sizeof minus 1 to leave out the terminating zero.
    const char digits[] = "0123456789ABCDEFabcdefXS3:";
    while (shaped.size() < (3 << 20)) {
        shaped += rng.bounded(2) ? ":" : "S3";
        const int len = rng.bounded(600);
        for (int i = 0; i < len; ++i)
            shaped += digits[rng.bounded(int(sizeof digits - 1))];
        // About one line in three ends in a lone CR, so both line ends are exercised.
        shaped += rng.bounded(3) ? "\n" : "\r";
    }
    QByteArray oneLine(3 << 20, 'F');
    oneLine.prepend(":");
    QTest::newRow("noise hex") << "hex" << noise;
    QTest::newRow("noise mot") << "mot" << noise;
    QTest::newRow("record-shaped hex") << "hex" << shaped;
    QTest::newRow("record-shaped mot") << "mot" << shaped;
    QTest::newRow("one huge line hex") << "hex" << oneLine;
    QTest::newRow("one huge line mot") << "mot" << "S3" + oneLine;
}

// Garbage might by chance hold a good file, so the result itself is not fixed. What must hold
// either way is that the image stays loaded and keeps its size, that a failure changes no byte,
// and that there is at most one message.
void TestLoaders::garbageNeverCrashes()
{
    QFETCH(QString, ext);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("garbage." + ext);
    QVERIFY(writeFile(path, text));
    Fixture f;
    const QByteArray before = f.c.bytes();
    const bool ok = f.core.loadImageFile(path);
    QVERIFY(f.c.loaded());
    QCOMPARE(int(f.c.bytes().size()), kArea);
    if (!ok)
        QVERIFY(f.c.bytes() == before);
    QVERIFY(f.view.messages.size() <= 1);
    QCOMPARE(f.crcLines().size(), 1);
}

// The parsers alone: text in, placements or findings out, no image touched.
void TestLoaders::parsesAreFunctionsOfTheText()
{
    // The start address and the size in bytes: a 64K area from 0xFFFF0000 to 0xFFFFFFFF.
    const ImageArea area{0xFFFF0000u, 0x10000};

    ImageParse p = parseIntelHex(ihex(4, 0, QByteArray::fromHex("FFFF")) + "\n" + ihex(0, 0x0010, "ABC"), area);
    QVERIFY(p.ok);
    // The flag tells apply() which format rule to follow. A HEX parse leaves it false, because it
    // is laid over the image.
    QVERIFY(!p.replacesImage);
    QCOMPARE(p.placed, 3);
    QCOMPARE(p.placements.size(), std::size_t(1));
    // `offset` is the place in the area, while `from` is the place in the parse's own `data`. The
    // two are unrelated: here 0x10 and the start of the data.
    QCOMPARE(p.placements.front().offset, 0x10);
    QCOMPARE(p.data.mid(p.placements.front().from, p.placements.front().length), QByteArray("ABC"));

    p = parseSRecord(s3(0xFFFEFFFFu, "xy"), area);
    QVERIFY(!p.ok);
    QVERIFY(p.outOfRange); // runs into the area from below
    QVERIFY(p.placements.empty());

    p = parseSRecord(s3(0xFFFF0000u, "ok") + "\r\n" + s3(0xFFFF0002u, "no", 1), area);
    QVERIFY(!p.ok);
    QVERIFY(!p.outOfRange);
    QCOMPARE(p.firstFault, QStringLiteral("NG: 2行目: チェックサムが一致しません"));

    p = parseSRecord("S0030000FC", area);
    QVERIFY(!p.ok);
    // `empty` is how a caller tells "nothing to place" from a fault, since `ok` is false in both
    // cases.
    QVERIFY(p.empty);
    QVERIFY(p.firstFault.isEmpty());
}

// A parse holds the placed bytes and where they go, never an image: a
// whole-area file's records that follow each other make one placement, and
// records that jump or go back make their own, in file order.
void TestLoaders::parseHoldsOnlyWhatItPlaces()
{
    const ImageArea area{0xFFFC0000u, kArea};
    QByteArray text;
    const QByteArray raw = randomBytes(kArea, 13);
    for (int pos = 0; pos < kArea; pos += 64)
        text += s3(0xFFFC0000u + quint32(pos), raw.mid(pos, 64)) + "\n";
    ImageParse p = parseSRecord(text, area);
    QVERIFY(p.ok);
    QCOMPARE(p.placed, qint64(kArea));
    // 262144 / 64 = 4096 records join into one placement, because each starts where the one before
    // it ended.
    QCOMPARE(p.placements.size(), std::size_t(1));
    QCOMPARE(p.data, raw);

    // Three bytes in a 256K area: nothing near the area's size is held.
    p = parseSRecord(s3(0xFFFC0010u, "abc") + "\n" + s3(0xFFFC0000u, "xy") + "\n" + s3(0xFFFC0002u, "z") + "\n"
                         + s3(0xFFFC0011u, "Q"),
                     area);
    QVERIFY(p.ok);
    QVERIFY(p.data.capacity() < 4096);
    QCOMPARE(p.data, QByteArray("abcxyzQ"));
    const std::vector<std::pair<qint64, qint64>> where{{0x10, 3}, {0, 3}, {0x11, 1}};
    QCOMPARE(p.placements.size(), where.size());
    for (std::size_t i = 0; i < where.size(); ++i) {
        QCOMPARE(p.placements[i].offset, where[i].first);
        QCOMPARE(p.placements[i].length, where[i].second);
    }
    // Seven bytes carried, six addresses: 0x11 was written twice.
    QCOMPARE(p.placed, 7);
    QCOMPARE(p.covered, 6);
}

// The addresses a parse names, each once, for records that overlap in
// every way: the same span again, one inside another, one reaching into
// the next, and spans that only touch.
void TestLoaders::coveredCountsEachAddressOnce_data()
{
    QTest::addColumn<Spans>("records"); // offset, length
    QTest::addColumn<int>("covered");
    using R = Spans;
    QTest::newRow("one record") << R{{0, 16}} << 16;
    QTest::newRow("the same record three times") << R{{0, 16}, {0, 16}, {0, 16}} << 16;
    QTest::newRow("inside an earlier one") << R{{0, 32}, {8, 4}} << 32;
    QTest::newRow("around an earlier one") << R{{8, 4}, {0, 32}} << 32;
    QTest::newRow("reaching into the next") << R{{0, 16}, {8, 16}} << 24;
    QTest::newRow("touching, out of order") << R{{16, 16}, {0, 16}} << 32;
    // The third record covers 2 to 101 and so bridges the gap between 0 to 3 and 100 to 103. The
    // result is one span from 0 to 103, which is 104 addresses and not 4 + 4 + 100.
    QTest::newRow("apart, then across both") << R{{0, 4}, {100, 4}, {2, 100}} << 104;
    QTest::newRow("the last byte of the area twice") << R{{kArea - 2, 2}, {kArea - 1, 1}} << 2;
}

void TestLoaders::coveredCountsEachAddressOnce()
{
    // The alias is needed here: QFETCH is a macro and would take the comma in QPair<int, int> as
    // the end of an argument.
    QFETCH(Spans, records);
    QFETCH(int, covered);
    QByteArray text;
    qint64 carried = 0;
    for (const auto &[offset, length] : records) {
        text += s3(0xFFFC0000u + quint32(offset), QByteArray(length, 'x')) + "\n";
        carried += length;
    }
    const ImageParse p = parseSRecord(text, ImageArea{0xFFFC0000u, kArea});
    QVERIFY(p.ok);
    // `placed` adds up the lengths of all records, overlaps included, while `covered` counts
    // addresses. Only the second is what placedBytes() reports after a load.
    QCOMPARE(p.placed, carried);
    QCOMPARE(p.covered, qint64(covered));
}

// Only a good parse for the image's own area reaches the image; the rest
// leave every byte and the count of placed bytes as they were.
void TestLoaders::applyTakesOnlyGoodParsesForTheArea()
{
    FirmwareImage c(EnvironmentSettings().romSize);
    const QByteArray picture = randomBytes(kArea, 14);
    c.setBytes(picture);
    const QByteArray good = s3(0xFFFC0000u, "abc");

    // The second line claims 255 bytes and has none, so the parse fails after the first record has
    // already been placed.
    ImageParse bad = c.parseSRecord(good + "\nS3FF");
    QVERIFY(!bad.ok);
    QVERIFY(!bad.placements.empty()); // what it placed before the fault is kept for diagnosis...
    QVERIFY(!c.apply(bad));           // ...but never applied
    QCOMPARE(c.bytes(), picture);

    // Same start but only 64K long. The three bytes would fit the image's area just as well, so
    // apply() has to compare the areas and cannot rely on the placements being in bounds.
    ImageParse other = parseSRecord(good, ImageArea{0xFFFC0000u, 0x10000});
    QVERIFY(other.ok);
    QVERIFY(!c.apply(other)); // made for another area
    QCOMPARE(c.bytes(), picture);

    // The parse still says `ok` and names the right area, so apply() must check each placement
    // itself, against the area and against the length of `data`. It has to do so before it writes
    // anything, because the first placement is good and the image must not change.
    ImageParse forged = c.parseSRecord(good);
    forged.placements.push_back(ImagePlacement{kArea - 1, 0, 2}); // one byte past the area
    QVERIFY(!c.apply(forged));
    QCOMPARE(c.bytes(), picture);
    // Reads from index 2 for 2 bytes, but `data` holds only the 3 bytes of "abc".
    forged.placements.back() = ImagePlacement{0, 2, 2}; // past the parse's own data
    QVERIFY(!c.apply(forged));
    QCOMPARE(c.bytes(), picture);
    // setBytes() counted the whole picture as placed, and none of the refused parses may change
    // that count.
    QCOMPARE(c.placedBytes(), qint64(kArea));

    QVERIFY(c.apply(c.parseSRecord(good)));
    // An S-record parse replaces the image, so nothing of `picture` is left outside the three
    // placed bytes.
    QByteArray expected(kArea, char(0xFF));
    expected.replace(0, 3, "abc");
    QCOMPARE(c.bytes(), expected);
    QCOMPARE(c.placedBytes(), 3);
}

// The class has Q_OBJECT and is declared in a .cpp file, so the moc output has to be included
// here, after the class, or the program would not link.
ZP4_TEST_GUILESS_MAIN(TestLoaders)
#include "tst_loaders.moc"
