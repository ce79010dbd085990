// Boot-mode command frames byte for byte, and the outcome each reply gives,
// against a scripted far end on the in-memory link.

#include "rwrig.h"
#include "core/engine/imageflasher.h"
#include "core/image/firmwareimage.h"

#include <QtTest>
#include <functional>
#include "testmain.h"

using BootOp = std::function<bool(BootProtocol &)>;
Q_DECLARE_METATYPE(BootOp)

namespace {

// The table is built before a row runs, so the lambdas can't hand results back to frames()
// directly; they write them into these file-level variables. frames() resets the buffer and the
// length ahead of each row.
std::uint8_t g_buffer[BootProtocol::FramedBufferSize];
int g_length = -1;
std::uint8_t g_status = 0;

QByteArray unitOf(char fill) { return QByteArray(256, fill); }

// Builds a complete long reply: code 52, the data size in four bytes with the high byte first (00
// 00 01 00 is 256), the data, then the checksum. That is 5 + 256 + 1 = 262 bytes, the size by
// which frames() recognises a long reply. Data byte i has the value i, so a lost or shifted byte
// shows.
QByteArray longReply256()
{
    QByteArray r = hexBytes("52 00 00 01 00");
    for (int i = 0; i < 256; ++i)
        r.append(char(i));
    r.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(r.constData()), r.size())));
    return r;
}

} // namespace

// frames() runs the table of single commands; the other tests cover what a true or false result
// can't show, such as the status left after an error or the log line of a CRC check. Qt Test calls
// a slot ending in _data first, then its partner once per row. Each case builds its own rig, so no
// received bytes or clock time carry over.
class TestBootCommands : public QObject {
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void lockBitStatusValues();
    void readMemoryData();
    void programWithoutDataSendsNothing();
    void checkFlashCrcReplies_data();
    void checkFlashCrcReplies();
};

// A row holds a call, the bytes it must send, the scripted reply and the result expected. Frames
// are written out with their checksum, the two's complement of the byte sum: in hex,
// 10+04+38+61+30+32 is 10F, its low byte 0F, so the frame ends in F1. Building them with the
// production code would hide a mistake in it.
void TestBootCommands::frames_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<BootOp>("op");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");

    const QByteArray ack = hexBytes("06");
    const QByteArray refused = hexBytes("C8 51"); // error reply with its code

    // Cells must be streamed in the order of the addColumn calls. Taking the operation as a BootOp
    // turns each lambda into the column's type; streamed directly, a lambda would have a type of
    // its own and not match the column.
    auto row = [](const char *name, int cpu, BootOp op, const QByteArray &frame, const QByteArray &reply, bool result) {
        QTest::newRow(name) << cpu << op << frame << reply << result;
    };

    // Set-up selections.
    row("select device 8a02 RX231", CpuRX231, [](BootProtocol &c) { return c.selectDevice("8a02"); },
        hexBytes("10 04 38 61 30 32 F1"), hexBytes("46"), true);
    // The accepted reply depends on the device: 46 here, 06 in the RX630 rows, and the other's
    // value counts as a refusal. The extra 00 makes the reply two bytes long, like an error reply
    // with its code.
    row("select device RX231 refuses 06", CpuRX231, [](BootProtocol &c) { return c.selectDevice("8a02"); },
        hexBytes("10 04 38 61 30 32 F1"), hexBytes("06 00"), false);
    row("select device 7505 RX630", CpuRX630, [](BootProtocol &c) { return c.selectDevice("7505"); },
        hexBytes("10 04 37 35 30 35 1B"), ack, true);
    row("select device 7n05 RX63T", CpuRX63T, [](BootProtocol &c) { return c.selectDevice("7n05"); },
        hexBytes("10 04 37 6E 30 35 E2"), ack, true);
    row("select device RX630 refuses 46", CpuRX630, [](BootProtocol &c) { return c.selectDevice("7505"); },
        hexBytes("10 04 37 35 30 35 1B"), hexBytes("46 00"), false);
    row("clock mode 0", CpuRX630, [](BootProtocol &c) { return c.selectClockMode(0); }, hexBytes("11 01 00 EE"),
        ack, true);
    // A refused new bit rate leaves the link alone, so the frame can be
    // checked without a speed change.
    row("new bit rate RX231", CpuRX231, [](BootProtocol &c) { return c.selectNewBitRate(1152, 0, 2, 1); },
        hexBytes("3F 07 04 80 00 00 02 02 01 31"), hexBytes("BF 24"), false);
    // Values of 16 bits go high byte first: 1152 is 04 80 and 1200 is 04 B0. The size 07 counts
    // those four bytes, the 02 that both rows send, and the last two arguments, 4 and 2. The bytes
    // add up to 186 in hex, so the checksum is 7A.
    row("new bit rate RX630 12 MHz", CpuRX630, [](BootProtocol &c) { return c.selectNewBitRate(1152, 1200, 4, 2); },
        hexBytes("3F 07 04 80 04 B0 02 04 02 7A"), hexBytes("BF 24"), false);

    // Programming.
    row("select user boot area", CpuRX630, [](BootProtocol &c) { return c.selectUserBootAreaProgram(); },
        hexBytes("42"), ack, true);
    row("select user area", CpuRX630, [](BootProtocol &c) { return c.selectUserAreaProgram(); }, hexBytes("43"),
        ack, true);
    row("select user area refused", CpuRX630, [](BootProtocol &c) { return c.selectUserAreaProgram(); },
        hexBytes("43"), refused, false);
    // Address FFFFFFFF ends programming: the frame carries only code, address and checksum even
    // though the caller passes a full unit. The 5A filler would show in the received bytes if that
    // data were sent.
    row("program end form", CpuRX630,
        [](BootProtocol &c) {
            static const QByteArray junk = unitOf(0x5A);
            return c.program256(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t *>(junk.constData()));
        },
        hexBytes("50 FF FF FF FF B4"), ack, true);
    // A unit of nothing but FF is still sent whole, not skipped. Its 256 bytes add FF00 to the sum
    // and leave the low byte alone, so the checksum B5 comes from 50+FF+FC = 24B.
    row("program unit of FF", CpuRX630,
        [](BootProtocol &c) {
            static const QByteArray unit = unitOf(char(0xFF));
            return c.program256(0xFFFC0000u, reinterpret_cast<const std::uint8_t *>(unit.constData()));
        },
        hexBytes("50 FF FC 00 00") + unitOf(char(0xFF)) + hexBytes("B5"), ack, true);
    row("program refused", CpuRX630,
        [](BootProtocol &c) {
            static const QByteArray unit = unitOf(0x00);
            return c.program256(0xFFFC0100u, reinterpret_cast<const std::uint8_t *>(unit.constData()));
        },
        hexBytes("50 FF FC 01 00") + unitOf(0x00) + hexBytes("B4"), hexBytes("D0 2A"), false);

    // Erasure.
    row("select erase", CpuRX630, [](BootProtocol &c) { return c.selectErase(); }, hexBytes("48"), ack, true);
    row("erase block 5", CpuRX630, [](BootProtocol &c) { return c.eraseBlock(5); }, hexBytes("58 01 05 A2"), ack,
        true);
    row("erase block end", CpuRX630, [](BootProtocol &c) { return c.eraseBlock(0xFF); }, hexBytes("58 01 FF A8"),
        ack, true);
    row("erase block refused", CpuRX630, [](BootProtocol &c) { return c.eraseBlock(5); }, hexBytes("58 01 05 A2"),
        hexBytes("D8 29"), false);
    row("erase at FFFFB800", CpuRX231, [](BootProtocol &c) { return c.eraseBlockAt(0xFFFFB800u); },
        hexBytes("59 04 FF FF B8 00 ED"), ack, true);
    row("erase at end", CpuRX231, [](BootProtocol &c) { return c.eraseBlockAt(0xFFFFFFFFu); },
        hexBytes("59 04 FF FF FF FF A7"), ack, true);

    // Memory read.
    row("read user boot mode", CpuRX630,
        [](BootProtocol &c) { return c.readMemory(1, 0xFFFC0000u, 256, g_length, true); },
        hexBytes("FF 09 01 FF FC 00 00 00 00 01 00 FB"), longReply256(), true);
    // The last argument picks the first byte: true sends FF as in the row above, false sends 52.
    // The rest of the frame stays the same except for the checksum, which moves from FB to A8, and
    // both forms take a reply that starts with 52.
    row("read plain", CpuRX630, [](BootProtocol &c) { return c.readMemory(1, 0xFFFC0000u, 256, g_length, false); },
        hexBytes("52 09 01 FF FC 00 00 00 00 01 00 A8"), longReply256(), true);
    // Five bytes match the head of a long reply, code and four size bytes, so a call that reads
    // the head first has all it waits for and must fail on the code D2.
    row("read error reply", CpuRX630,
        [](BootProtocol &c) { return c.readMemory(1, 0xFFFC0000u, 256, g_length, false); },
        hexBytes("52 09 01 FF FC 00 00 00 00 01 00 A8"), hexBytes("D2 11 00 00 00"), false);

    // Sums and blank checks.
    row("user boot sum", CpuRX630, [](BootProtocol &c) { return c.inquire(Inquiry::UserBootAreaSum, g_buffer, g_length); },
        hexBytes("4A"), hexBytes("5A 04 00 01 FE 00 A3"), true);
    row("user sum", CpuRX630, [](BootProtocol &c) { return c.inquire(Inquiry::UserAreaSum, g_buffer, g_length); },
        hexBytes("4B"), hexBytes("5B 04 00 01 FE 00 A2"), true);
    row("data sum", CpuRX630, [](BootProtocol &c) { return c.inquire(Inquiry::DataAreaSum, g_buffer, g_length); },
        hexBytes("61"), hexBytes("71 04 00 00 00 10 7B"), true);
    row("user sum bad checksum", CpuRX630, [](BootProtocol &c) { return c.inquire(Inquiry::UserAreaSum, g_buffer, g_length); },
        hexBytes("4B"), hexBytes("5B 04 00 01 FE 00 A3"), false);
    row("user boot blank", CpuRX630, [](BootProtocol &c) { return c.userBootAreaBlankCheck(); }, hexBytes("4C"),
        ack, true);
    row("user blank", CpuRX630, [](BootProtocol &c) { return c.userAreaBlankCheck(); }, hexBytes("4D"), ack, true);
    row("user not blank", CpuRX630, [](BootProtocol &c) { return c.userAreaBlankCheck(); }, hexBytes("4D"),
        hexBytes("CD 52"), false);

    // Lock bits.
    row("lock status", CpuRX630, [](BootProtocol &c) { return c.readLockBitStatus(0xFFFEFFFFu, g_status); },
        hexBytes("71 04 01 FE FF FF 8E"), hexBytes("40"), true);
    row("program lock bit", CpuRX630, [](BootProtocol &c) { return c.programLockBit(0xFFFEFFFFu); },
        hexBytes("77 04 01 FE FF FF 88"), ack, true);
    // Only the low three address bytes are sent, after a leading 01: 12FF8000 becomes 01 FF 80 00.
    row("program lock bit top byte dropped", CpuRX630, [](BootProtocol &c) { return c.programLockBit(0x12FF8000u); },
        hexBytes("77 04 01 FF 80 00 05"), ack, true);
    row("enable lock bit", CpuRX630, [](BootProtocol &c) { return c.enableLockBit(); }, hexBytes("7A"), ack, true);
    row("disable lock bit", CpuRX630, [](BootProtocol &c) { return c.disableLockBit(); }, hexBytes("75"), ack, true);

    // Restart: only the echo counts.
    row("restart echo", CpuRX630, [](BootProtocol &c) { return c.restart(); }, hexBytes("9D"),
        hexBytes("9D"), true);
    row("restart answered 06", CpuRX630, [](BootProtocol &c) { return c.restart(); }, hexBytes("9D"),
        hexBytes("06 00"), false);

    // Inquiries: one byte out, the framed response with its own code back.
    struct Inq {
        const char *name;
        Inquiry which;
        int command, code;
    };
    static const Inq inquiries[] = {
        {"supported devices", Inquiry::SupportedDevices, 0x20, 0x30},
        {"clock modes", Inquiry::ClockModes, 0x21, 0x31},
        {"multiplication ratios", Inquiry::MultiplicationRatios, 0x22, 0x32},
        {"operating frequencies", Inquiry::OperatingFrequencies, 0x23, 0x33},
        {"user boot area", Inquiry::UserBootArea, 0x24, 0x34},
        {"user area", Inquiry::UserArea, 0x25, 0x35},
        {"write size", Inquiry::WriteSize, 0x27, 0x37},
        {"data area availability", Inquiry::DataAreaAvailability, 0x2A, 0x3A},
        {"data area", Inquiry::DataArea, 0x2B, 0x3B},
        {"boot program status", Inquiry::BootProgramStatus, 0x4F, 0x5F},
    };
    for (const Inq &q : inquiries) {
        const BootOp op = [which = q.which](BootProtocol &c) { return c.inquire(which, g_buffer, g_length); };
        const QByteArray frame(1, char(q.command));
        QByteArray good;
        good.append(char(q.code));
        good.append(char(0x01));
        good.append(char(0x21));
        good.append(char(0x100 - ((q.code + 0x01 + 0x21) & 0xFF)));
        row(qPrintable(QStringLiteral("inquire %1").arg(q.name)), CpuRX630, op, frame, good, true);
        // An error reply (code | 0x80, error code) fails on its first two bytes.
        QByteArray error;
        // The command byte gets the top bit, not the response code: command 20 fails with A0 31.
        // No size or checksum follows, so the call must give up after two bytes rather than wait
        // for a frame.
        error.append(char(q.command | 0x80));
        error.append(char(0x31));
        row(qPrintable(QStringLiteral("inquire %1 error reply").arg(q.name)), CpuRX630, op, frame, error, false);
    }
    // A data byte of 00 is still a good response: true means that the frame came in whole, and
    // says nothing about whether a data area exists.
    row("data area availability: none", CpuRX630,
        [](BootProtocol &c) { return c.inquire(Inquiry::DataAreaAvailability, g_buffer, g_length); }, hexBytes("2A"),
        hexBytes("3A 01 00 C5"), true);
    row("boot program status", CpuRX630,
        [](BootProtocol &c) { return c.inquire(Inquiry::BootProgramStatus, g_buffer, g_length); }, hexBytes("4F"),
        hexBytes("5F 02 3F 00 60"), true);
}

void TestBootCommands::frames()
{
    QFETCH(int, cpuType);
    QFETCH(BootOp, op);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);

    BootRig rig(cpuType);
    QVERIFY(rig.open());
    rig.link.expect(frame.size(), reply);
    // These variables outlive a row. Without the reset, a length left by an earlier inquiry could
    // set off the reply comparison below for a call that reports none.
    g_length = -1;
    std::memset(g_buffer, 0, sizeof g_buffer);
    const std::uint32_t start = rig.now();
    QCOMPARE(op(rig.boot), result);
    // Replies that are complete, or plainly wrong on their first bytes,
    // are judged without running into the time-out.
    QVERIFY2(rig.now() - start < 900, qPrintable(QString::number(rig.now() - start)));
    QCOMPARE(spacedHex(rig.link.received()), spacedHex(frame));
    if (result && reply.size() > 1 && g_length > 0) {
        // Framed replies arrive whole where the caller reads them.
        const std::uint8_t *where = reply.size() == 262 ? rig.boot.longResponse() : g_buffer;
        // The reported length counts the whole frame with its head and checksum, 7 for a four-byte
        // sum and 262 for the long reply, not the data alone.
        QCOMPARE(g_length, int(reply.size()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(where), g_length), reply);
    }
}

// Pins what the output argument holds after each outcome. A single byte 40 or 00 is the status
// itself. After F1, which is 71 with the top bit set, it holds the error code, or F1 when no code
// follows; with no reply it keeps the caller's value.
void TestBootCommands::lockBitStatusValues()
{
    struct Case {
        QByteArray reply;
        bool result;
        int status;
    };
    // Unlocked, locked, error with code, error whose code never came, no reply.
    const Case cases[] = {{hexBytes("40"), true, 0x40},
                          {hexBytes("00"), true, 0x00},
                          {hexBytes("F1 2A"), false, 0x2A},
                          {hexBytes("F1"), false, 0xF1},
                          {QByteArray(), false, 0x99}};
    for (const Case &c : cases) {
        BootRig rig;
        QVERIFY(rig.open());
        rig.link.expect(7, c.reply);
        std::uint8_t status = 0x99;
        QCOMPARE(rig.boot.readLockBitStatus(0xFFFEFFFFu, status), c.result);
        QCOMPARE(int(status), c.status);
    }
}

void TestBootCommands::readMemoryData()
{
    BootRig rig;
    QVERIFY(rig.open());
    // Delivered in three pieces, as a slow serial line would.
    rig.link.expect(12, longReply256(), 0, 100, 150);
    int length = 0;
    QVERIFY(rig.boot.readMemory(1, 0xFFFC0000u, 256, length, true));
    QCOMPARE(length, 262);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(rig.boot.longResponse()[5 + i]), i);
}

// Without data for an ordinary address the call must fail before the first byte goes out, since
// part of a frame can't be taken back once sent.
void TestBootCommands::programWithoutDataSendsNothing()
{
    BootRig rig;
    QVERIFY(rig.open());
    QVERIFY(!rig.boot.program256(0xFFFC0000u, nullptr));
    rig.link.pause(50);
    QVERIFY(rig.link.received().isEmpty());
}

void TestBootCommands::checkFlashCrcReplies_data()
{
    // A reply of "9F" followed by `crcXor` applied to the image's CRC, or the
    // given bytes as they are; sent `delayMs` after the command.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crcXor");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("ok");
    // Kept apart from the result because the CRC line also appears when a well-formed reply holds
    // the wrong CRC.
    QTest::addColumn<bool>("logged");
    QTest::newRow("matching CRC") << QByteArray() << 0 << 0 << true << true;
    QTest::newRow("another CRC") << QByteArray() << 1 << 0 << false << true;
    QTest::newRow("not a CRC reply") << hexBytes("06 12 34") << 0 << 0 << false << false;
    QTest::newRow("error reply") << hexBytes("BF 51") << 0 << 0 << false << false;
    QTest::newRow("one byte short") << hexBytes("9F 12") << 0 << 0 << false << false;
    QTest::newRow("after the time-out") << QByteArray() << 0 << 1300 << false << false;
}

void TestBootCommands::checkFlashCrcReplies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crcXor);
    QFETCH(int, delayMs);
    QFETCH(bool, ok);
    QFETCH(bool, logged);
    RwRig rig(CpuRX231); // the module's view shows the CRC line
    FirmwareImage image(rig.settings.romSize);
    image.setBytes(QByteArray(image.size(), char(0x5A)));
    QByteArray reply = bytes;
    if (reply.isEmpty()) {
        // The xor is done in int, so the cast brings the result back to 16 bits before it is
        // split, high byte first.
        const std::uint16_t crc = std::uint16_t(image.crc() ^ crcXor);
        reply = hexBytes("9F");
        reply.append(char(crc >> 8)).append(char(crc & 0xFF));
    }
    QVERIFY(rig.open());
    rig.peer->expect(1, reply, delayMs);
    QCOMPARE(ImageFlasher(rig.module->boot(), image, &rig.view).checkFlashCrc(), ok);
    QCOMPARE(rig.peer->received(), hexBytes("9F"));
    const QString line = QStringLiteral("CRC Data: 0x") + QString::fromLatin1(reply.mid(1, 2).toHex().toUpper());
    // Comparing the whole log also demands that nothing else is written: one line for a complete
    // CRC reply, none otherwise.
    QCOMPARE(rig.view.log, logged ? QStringList{line} : QStringList{});
}

ZP4_TEST_GUILESS_MAIN(TestBootCommands)
#include "tst_bootcommands.moc"
