// Device configuration, the image buffer, the embedded image, the CRC and
// the main window's core (log rule, file drop, update command).

#include "core/appcore.h"
#include "core/image/firmwareimage.h"
#include "testview.h"
#include "testfiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

namespace {

// Bit by bit, from the published definition, so the table is checked
// against something that does not share it.
std::uint16_t crcX25Bitwise(const QByteArray &data)
{
    std::uint16_t crc = 0xFFFF;
    for (const char ch : data) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

QByteArray embeddedImageFile()
{
    QFile f(qEnvironmentVariable("ZP4_IMAGE_BIN"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, 0);
    QRandomGenerator rng(seed);
    for (char &ch : b)
        ch = static_cast<char>(rng.bounded(256));
    return b;
}

} // namespace

class TestImage : public QObject {
    Q_OBJECT
private slots:
    void deviceConfig_data();
    void deviceConfig();
    void deviceConfigKeepsOrResizesBuffer();
    void romSizeRoundTripKeepsImage();
    void clearImage();
    void crcCheckValue();
    void embeddedImageFillsDefaultArea();
    void crcWindowLeavesTopSixteenKOut();
    void crcWindowFollowsSmallerArea();
    void crcFollowsEveryChange();

    void appCoreStartsWithDefaults();
    void addLogRule();
    void droppedFile();
    void updateCommandWithoutVerdictShowsStoredError();
};

void TestImage::deviceConfig_data()
{
    QTest::addColumn<int>("cpu");
    QTest::addColumn<int>("rom");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<quint32>("start");
    QTest::newRow("defaults RX231 256K") << 5 << 11 << QByteArray("8a02") << 0xFFFC0000u;
    QTest::newRow("RX630 1M") << 6 << 16 << QByteArray("7505") << 0xFFF00000u;
    QTest::newRow("RX63T 2M") << 7 << 18 << QByteArray("7n05") << 0xFFE00000u;
    QTest::newRow("192K counts as 64K") << 5 << 10 << QByteArray("8a02") << 0xFFFF0000u;
    QTest::newRow("320K counts as 64K") << 6 << 12 << QByteArray("7505") << 0xFFFF0000u;
    QTest::newRow("index -1 counts as 64K") << 7 << -1 << QByteArray("7n05") << 0xFFFF0000u;
    QTest::newRow("4K counts as 64K") << 5 << 0 << QByteArray("8a02") << 0xFFFF0000u;
    QTest::newRow("32K") << 5 << 5 << QByteArray("8a02") << 0xFFFF8000u;
    QTest::newRow("48K") << 5 << 6 << QByteArray("8a02") << 0xFFFF4000u;
    QTest::newRow("96K") << 5 << 8 << QByteArray("8a02") << 0xFFFE8000u;
    QTest::newRow("128K") << 5 << 9 << QByteArray("8a02") << 0xFFFE0000u;
    QTest::newRow("384K") << 5 << 13 << QByteArray("8a02") << 0xFFFA0000u;
    QTest::newRow("512K") << 5 << 14 << QByteArray("8a02") << 0xFFF80000u;
    QTest::newRow("768K") << 5 << 15 << QByteArray("8a02") << 0xFFF40000u;
    QTest::newRow("1.5M") << 5 << 17 << QByteArray("8a02") << 0xFFE80000u;
    QTest::newRow("index 19 counts as 64K") << 5 << 19 << QByteArray("8a02") << 0xFFFF0000u;
}

void TestImage::deviceConfig()
{
    QFETCH(int, cpu);
    QFETCH(int, rom);
    QFETCH(QByteArray, code);
    QFETCH(quint32, start);
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    c.setRomSize(rom);
    QCOMPARE(QByteArray(deviceCodeFor(cpu)), code);
    QCOMPARE(c.areaStart(), start);
    QCOMPARE(c.areaEnd(), 0xFFFFFFFFu);
    QCOMPARE(c.appAreaEnd(), 0xFFFFBFFFu);
    // The buffer grows with the area and never shrinks below the 256K it started with.
    QCOMPARE(c.bytes().size(), qMax(qsizetype(0x100000000ull - start), qsizetype(262144)));
    QCOMPARE(c.areaSize(), qint64(0x100000000ull - start));
}

void TestImage::deviceConfigKeepsOrResizesBuffer()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    QCOMPARE(int(c.bytes().size()), 262144);
    const QByteArray picture = randomBytes(262144, 7);
    c.setBytes(picture);

    // Same ROM size, another MCU: neither size nor content changes.
    c.setRomSize(11);
    QCOMPARE(c.bytes(), picture);
    QVERIFY(c.loaded());

    // A larger ROM: the old bytes keep their offsets, the new ones are erased flash.
    c.setRomSize(18);
    QCOMPARE(int(c.bytes().size()), 0x200000);
    QCOMPARE(c.bytes().left(262144), picture);
    QCOMPARE(c.bytes().mid(262144), QByteArray(0x200000 - 262144, char(0xFF)));
    QCOMPARE(c.crc(), crcX25Bitwise(c.bytes().left(0x200000 - 0x4000)));

    // A smaller one: every byte is kept; the CRC covers the area's window only.
    c.setRomSize(5);
    QCOMPARE(c.bytes().left(262144), picture);
    QCOMPARE(c.crc(), crcX25Bitwise(picture.left(0x4000)));
    QVERIFY(c.loaded());
}

void TestImage::romSizeRoundTripKeepsImage()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    c.loadEmbedded();
    const QByteArray image = c.bytes();
    const std::uint16_t crc = c.crc();
    QVERIFY(image.mid(0x10000, 0x10000) != QByteArray(0x10000, char(0xFF))); // there is something to lose

    c.setRomSize(7); // 64K
    QCOMPARE(c.areaStart(), 0xFFFF0000u);
    QCOMPARE(c.crc(), crcX25Bitwise(image.left(0xC000)));
    c.setRomSize(11); // 256K again
    QCOMPARE(c.bytes(), image);
    QCOMPARE(c.crc(), crc);
    QVERIFY(c.loaded());
}

void TestImage::clearImage()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    c.setBytes(QByteArray(c.size(), '\x12'));
    c.clear();
    QCOMPARE(c.bytes(), QByteArray(262144, char(0xFF)));
    QVERIFY(!c.loaded());
}

void TestImage::crcCheckValue()
{
    const QByteArray check("123456789");
    const auto *p = reinterpret_cast<const std::uint8_t *>(check.constData());
    QCOMPARE(static_cast<std::uint16_t>(FirmwareImage::crc16(p, 9) ^ 0xFFFF), std::uint16_t(0x906E));
    QCOMPARE(FirmwareImage::crc16(p, 0), std::uint16_t(0xFFFF));
    const QByteArray random = randomBytes(4096, 11);
    QCOMPARE(static_cast<std::uint16_t>(
                 FirmwareImage::crc16(reinterpret_cast<const std::uint8_t *>(random.constData()), 4096) ^ 0xFFFF),
             crcX25Bitwise(random));
}

void TestImage::embeddedImageFillsDefaultArea()
{
    const QByteArray file = embeddedImageFile();
    QCOMPARE(file.size(), 262144);
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    QVERIFY(!c.loaded());
    c.loadEmbedded();
    QVERIFY(c.loaded());
    QCOMPARE(c.areaStart(), 0xFFFC0000u);
    QCOMPARE(c.bytes(), file);
    QCOMPARE(c.bytes().mid(0x100, 9), QByteArray("VER2.00  "));
    QCOMPARE(c.crc(), crcX25Bitwise(file.left(245760)));
}

void TestImage::crcWindowLeavesTopSixteenKOut()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    c.loadEmbedded();
    const std::uint16_t before = c.crc();
    const int top = 0xFFFFC000 - 0xFFFC0000;
    QRandomGenerator rng(3);
    QByteArray bytes = c.bytes();
    for (int round = 0; round < 8; ++round) {
        for (int i = top; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(rng.bounded(256));
        c.setBytes(bytes);
        QCOMPARE(c.crc(), before);
    }
    // ...while the last byte below it does count.
    bytes[top - 1] = static_cast<char>(bytes.at(top - 1) ^ 0x01);
    c.setBytes(bytes);
    QVERIFY(c.crc() != before);
}

void TestImage::crcWindowFollowsSmallerArea()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    c.loadEmbedded();
    c.setRomSize(5); // 32K: the window is 16K
    QCOMPARE(c.areaSize(), qint64(0x8000));
    QCOMPARE(c.crc(), crcX25Bitwise(c.bytes().left(0x4000)));
}

// The CRC is worked out once per change: after each kind of change it is
// the CRC of the bytes as they now are, never the one from before.
void TestImage::crcFollowsEveryChange()
{
    TestView view;
    FirmwareImage c(EnvironmentSettings{}.romSize);
    const auto window = [&c] { return c.bytes().left(int(0xFFFFBFFFu - c.areaStart() + 1)); };
    c.setBytes(randomBytes(262144, 11));
    QCOMPARE(c.crc(), crcX25Bitwise(window()));

    // A file's records placed over the image.
    ImageParse own;
    own.ok = true;
    own.area = ImageArea{c.areaStart(), c.areaSize()};
    own.data = QByteArray("\x01\x02\x03\x04", 4);
    own.placements.push_back(ImagePlacement{0x100, 0, 4});
    own.placed = 4;
    QVERIFY(c.apply(own));
    QCOMPARE(c.bytes().mid(0x100, 4), own.data);
    QCOMPARE(c.crc(), crcX25Bitwise(window()));

    c.clear();
    QCOMPARE(c.crc(), crcX25Bitwise(QByteArray(window().size(), char(0xFF))));
    c.setRomSize(5);
    QCOMPARE(c.crc(), crcX25Bitwise(window()));
}

void TestImage::appCoreStartsWithDefaults()
{
    TestView view;
    AppCore core(&view);
    QCOMPARE(core.settings().resWaitTime, 1000);
    QVERIFY(core.settings().cpuProgram);
    QVERIFY(!core.settings().init && !core.settings().initScanMode);
    const float freq = core.environment().freq; // packed record
    QCOMPARE(freq, 1356 / 100.0f);
    // The display flags start all off; the module reads the core's own.
    QVERIFY(!core.display().debug && !core.display().transmit && !core.display().receive);
    QCOMPARE(&core.module().displayFlags(), &core.display());
    QCOMPARE(&core.module().settings(), &core.environment());
    QCOMPARE(QByteArray(core.module().boot().device().code), QByteArray("8a02"));
    QVERIFY(core.image().loaded());
    QCOMPARE(core.image().bytes(), embeddedImageFile());
    QVERIFY(view.log.isEmpty()); // start-up loads silently

    // The settings dialog's OK: the record and the device configuration.
    CoreSettings s = core.settings();
    s.env.cpuType = 6;
    s.env.romSize = 16;
    s.env.teibai1 = 8;
    core.applySettings(s);
    QCOMPARE(QByteArray(core.module().boot().device().code), QByteArray("7505"));
    QCOMPARE(core.image().areaStart(), 0xFFF00000u);
    QCOMPARE(int(core.image().bytes().size()), 0x100000);
}

void TestImage::addLogRule()
{
    TestView view;
    AppCore core(&view);
    core.addLog("hidden", false);
    QVERIFY(view.log.isEmpty());
    core.addLog("shown", true);
    QCOMPARE(view.log, QStringList{"shown"});

    core.setDisplay(DisplayFlags{true, false, false});
    while (view.log.size() < 999)
        core.addLog("x", false);
    core.addLog("line 1000", false);
    QCOMPARE(view.log.size(), 1000);
    QCOMPARE(view.log.last(), QString("line 1000"));
    core.addLog("fresh", false);
    QCOMPARE(view.log, QStringList{"fresh"});
}

void TestImage::droppedFile()
{
    QTemporaryDir dir;
    TestView view;
    AppCore core(&view);
    const FirmwareImage *c = &core.image();
    const QByteArray image = c->bytes();

    const auto crcText = [c] { return QStringLiteral("%1").arg(c->crc(), 4, 16, QChar('0')).toUpper(); };
    const QString builtInCrc = crcText();
    const auto write = [&dir](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };

    // Unreadable: why, NG, image and flag as they were, and the log says
    // which image stays.
    QVERIFY(!core.loadDroppedFile(dir.filePath("missing.mot")));
    QCOMPARE(view.log, (QStringList{"NG: " + TestFiles::missingReason(dir.filePath("missing.mot")), "NG: Read ROM Data",
                                    "前のＲＯＭデータ（内蔵データ  CRC: " + builtInCrc + "）をそのまま使用します"}));
    QCOMPARE(core.droppedFile(), dir.filePath("missing.mot"));
    QCOMPARE(c->bytes(), image);
    QVERIFY(c->loaded());

    // A good S-record file: its name, the bytes it placed and the new CRC.
    write("good.Mot", "S308FFFC000011223396\r\nS308FFFC1000445566ED\r\n");
    view.log.clear();
    QVERIFY(core.loadDroppedFile(dir.filePath("good.Mot")));
    QCOMPARE(c->bytes().left(4), QByteArray("\x11\x22\x33\xFF", 4));
    const QString goodCrc = crcText();
    QVERIFY(goodCrc != builtInCrc);
    QCOMPARE(view.log, (QStringList{"OK: Read ROM Data", "読み込んだファイル : good.Mot  [6Bytes]  CRC: " + goodCrc}));

    // A file with nothing for the user area: the good file's image stays.
    write("empty.hex", ":00000001FF\n");
    view.log.clear();
    QVERIFY(!core.loadDroppedFile(dir.filePath("empty.hex")));
    QVERIFY(c->loaded());
    QCOMPARE(view.log, (QStringList{"NG: ユーザ領域に書き込むデータがありません", "NG: Read ROM Data",
                                    "前のＲＯＭデータ（good.Mot  CRC: " + goodCrc + "）をそのまま使用します"}));

    // A name with control characters (a terminal reset, a line break; no
    // Windows name holds either: DEL and a direction override there) shows
    // them as escapes, in the loaded line and in the line of the kept image;
    // the image keeps the true name.
#ifdef Q_OS_WIN
    const QString hostile = QStringLiteral("a\x7f" "c\u202Eb.mot");
    const QString shownName = QStringLiteral("a\\x7Fc\\u{202E}b.mot");
#else
    const QString hostile = QStringLiteral("a\x1b" "c\nb.mot");
    const QString shownName = QStringLiteral("a\\x1Bc\\x0Ab.mot");
#endif
    write(hostile, "S308FFFC000011223396\r\n");
    view.log.clear();
    QVERIFY(core.loadDroppedFile(dir.filePath(hostile)));
    QCOMPARE(view.log.last(), "読み込んだファイル : " + shownName + "  [3Bytes]  CRC: " + crcText());
    QCOMPARE(c->fileName(), hostile);
    view.log.clear();
    QVERIFY(!core.loadDroppedFile(dir.filePath("empty.hex")));
    QCOMPARE(view.log.last(), "前のＲＯＭデータ（" + shownName + "  CRC: " + crcText() + "）をそのまま使用します");

    // Without any image a failed load says there is none.
    core.image().clear();
    view.log.clear();
    QVERIFY(!core.loadDroppedFile(dir.filePath("empty.hex")));
    QCOMPARE(view.log.last(), QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"));
    QVERIFY(!c->loaded());

    // An empty path loads and logs nothing.
    view.log.clear();
    QVERIFY(!core.loadDroppedFile(QString()));
    QVERIFY(view.log.isEmpty());
}

void TestImage::updateCommandWithoutVerdictShowsStoredError()
{
    TestView view;
    AppCore core(&view);
    core.search().setVerdict(false, "R/Wモジュールが見つかりませんでした。");
    core.startUpdate();
    QCOMPARE(view.messages.size(), 1);
    QCOMPARE(view.messages.first().first, MessageKind::Error);
    QCOMPARE(view.messages.first().second, QString("R/Wモジュールが見つかりませんでした。"));
    QVERIFY(!core.updateRunning());
}

ZP4_TEST_GUILESS_MAIN(TestImage)
#include "tst_image.moc"
