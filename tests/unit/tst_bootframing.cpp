// Boot-mode checksum and the four waits, fed by a scripted far end on the
// in-memory link; times are those of the fake clock.

#include "bootrig.h"

#include <QtTest>

#include <cstring>
#include "testmain.h"

namespace {

// Selects which wait a table row exercises. Rows store it as an int, so the enum needs no
// meta-type registration, and the switch in waits() maps it back to a call.
enum WaitKind { Ack, Response, LongResponse, Status };

QByteArray framed(std::uint8_t code, const QByteArray &data)
{
    QByteArray f;
    f.append(char(code));
    f.append(char(data.size()));
    f.append(data);
    f.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(f.constData()), f.size())));
    return f;
}

QByteArray longFramed(std::uint8_t code, const QByteArray &data, std::uint32_t announced)
{
    QByteArray f;
    f.append(char(code));
    f.append(char(announced >> 24));
    f.append(char(announced >> 16));
    f.append(char(announced >> 8));
    f.append(char(announced));
    f.append(data);
    f.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(f.constData()), f.size())));
    return f;
}

// Steps by 7 modulo 256 starting from 3 (3, 10, 17, ...), which passes through all 256 byte values
// before repeating. A lost or shifted byte therefore shows up when the buffers are compared.
QByteArray pattern(int n)
{
    QByteArray d;
    for (int i = 0; i < n; ++i)
        d.append(char(i * 7 + 3));
    return d;
}

} // namespace

// The sums are tested first against fixed numbers, because the frame builders above use the same
// Boot::Checksum and could not reveal a mistake in it. The waits then run from one table, with a
// fresh rig for every row.
class TestBootFraming : public QObject {
    Q_OBJECT
private slots:
    void bootSum_data();
    void bootSum();
    void waits_data();
    void waits();
    void lateAckStaysInRing();
};

void TestBootFraming::bootSum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum");
    // The bytes add up to 0x10F; the low byte 0x0F subtracted from 0x100 gives 0xF1.
    QTest::newRow("device select 8a02") << hexBytes("10 04 38 61 30 32") << 0xF1;
    QTest::newRow("clock mode 0") << hexBytes("11 01 00") << 0xEE;
    // A sum whose low byte is 0 must give 0x00, the point where 0x100 minus the low byte no longer
    // fits in a byte.
    QTest::newRow("sum 0x100") << hexBytes("80 7F 01") << 0x00;
    QTest::newRow("nothing") << QByteArray() << 0x00;
    QTest::newRow("single FF") << hexBytes("FF") << 0x01;
    // The 256 bytes of FF add 0xFF00 and leave the low byte alone, so the head decides: 50 + FF +
    // FC is 0x24B, and 0x100 - 0x4B is 0xB5.
    QTest::newRow("262-byte frame of FF") << (hexBytes("50 FF FC 00 00") + QByteArray(256, char(0xFF))) << 0xB5;
}

void TestBootFraming::bootSum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum);
    QCOMPARE(int(Boot::checksum(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size())),
             sum);
}

void TestBootFraming::waits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");       // expected ack / response code
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("delayMs");    // before the reply
    QTest::addColumn<int>("splitAt");    // > 0: reply in two pieces ...
    QTest::addColumn<int>("restDelayMs"); // ... the second this much later
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("outValue");   // length, or status value; -1 = not checked
    QTest::addColumn<QString>("logLine"); // expected debug line, empty = none
    QTest::addColumn<int>("tookMs");     // fake time the wait took

    const QString none;
    QTest::newRow("ack") << int(Ack) << 0x06 << hexBytes("06") << 0 << -1 << 0 << true << -1 << none << 0;
    QTest::newRow("ack late in time") << int(Ack) << 0x06 << hexBytes("06") << 400 << -1 << 0 << true << -1 << none
                                      << 400;
    // An error reply ends the wait as soon as its code has arrived, not at the time-out, and the
    // code is logged in hexadecimal.
    QTest::newRow("error reply with code") << int(Ack) << 0x06 << hexBytes("86 29") << 0 << -1 << 0 << false << -1
                                           << QStringLiteral("エラーコード: 29") << 0;
    QTest::newRow("error code 80") << int(Ack) << 0x06 << hexBytes("86 80") << 0 << 1 << 300 << false << -1
                                   << QStringLiteral("エラーコード: 80") << 300;
    // After 86 the wait still expects a code byte. None comes, so it lasts the full 1,000 ms and
    // logs nothing.
    QTest::newRow("error reply without code") << int(Ack) << 0x06 << hexBytes("86") << 0 << -1 << 0 << false << -1
                                              << none << 1000;
    // The first byte at 600 ms does not restart the clock: the code would come at 1,200 ms, after
    // the wait has ended.
    QTest::newRow("code after the time-out") << int(Ack) << 0x06 << hexBytes("86 29") << 600 << 1 << 600 << false
                                             << -1 << none << 1000;

    // Unlike the acknowledgement wait, this one gives up at once on an unexpected first byte and
    // logs no error code.
    QTest::newRow("response wrong first byte") << int(Response) << 0x37 << hexBytes("86 29") << 0 << -1 << 0
                                               << false << -1 << none << 0;
    QTest::newRow("response size 0") << int(Response) << 0x31 << hexBytes("31 00 CF") << 0 << -1 << 0 << true << 3
                                     << none << 0;
    QTest::newRow("response write size") << int(Response) << 0x37 << hexBytes("37 02 00 80 47") << 0 << -1 << 0
                                         << true << 5 << none << 0;
    QTest::newRow("response size 200") << int(Response) << 0x30 << framed(0x30, pattern(200)) << 0 << 100 << 200
                                       << true << 203 << none << 200;
    // The largest size one byte can announce, giving 255 + 3 = 258 bytes. Read as a signed char,
    // it would be -1.
    QTest::newRow("response size 255") << int(Response) << 0x30 << framed(0x30, pattern(255)) << 0 << -1 << 0
                                       << true << 258 << none << 0;
    // A frame that arrives whole but fails its checksum still reports its length of 5; only the
    // result is false. Incomplete frames leave the length untouched.
    QTest::newRow("response wrong checksum") << int(Response) << 0x37 << hexBytes("37 02 00 80 48") << 0 << -1 << 0
                                             << false << 5 << none << 0;
    QTest::newRow("response head only") << int(Response) << 0x37 << hexBytes("37 02 00") << 0 << -1 << 0 << false
                                        << -1 << none << 1000;
    // Head at 600 ms and the rest at 1,600 ms: one clock for both phases
    // means the 1,000 ms time-out ends the wait before the rest comes.
    QTest::newRow("one clock for both phases") << int(Response) << 0x37 << hexBytes("37 02 00 80 47") << 600 << 2
                                               << 1000 << false << -1 << none << 1000;

    QTest::newRow("long 262") << int(LongResponse) << 0x52 << longFramed(0x52, pattern(256), 256) << 0 << 3 << 100
                              << true << 262 << none << 100;
    // 1274 data bytes and six more make 1280, the largest frame accepted. The next row is one byte
    // longer and is refused without waiting.
    QTest::newRow("long fills the buffer") << int(LongResponse) << 0x52 << longFramed(0x52, pattern(1274), 1274)
                                           << 0 << -1 << 0 << true << 1280 << none << 0;
    QTest::newRow("long oversize") << int(LongResponse) << 0x52 << longFramed(0x52, pattern(1275), 1275) << 0 << -1
                                   << 0 << false << -1 << none << 0;
    // Adding the six framing bytes to this size wraps to 0 in 32 bits, so a limit check on such a
    // total would let it through.
    QTest::newRow("long huge size") << int(LongResponse) << 0x52 << longFramed(0x52, QByteArray(), 0xFFFFFFFAu) << 0
                                    << -1 << 0 << false << -1 << none << 0;
    QTest::newRow("long wrong code") << int(LongResponse) << 0x52 << hexBytes("86 29 00 00 00") << 0 << -1 << 0
                                     << false << -1 << none << 0;
    // Replaces the correct last byte, 0x26, with 0. The frame is complete, so its length of 16 + 6
    // = 22 is reported along with the failure.
    QTest::newRow("long wrong checksum") << int(LongResponse) << 0x52
                                         << (longFramed(0x52, pattern(16), 16).chopped(1) + char(0x00)) << 0 << -1 << 0
                                         << false << 22 << none << 0;

    QTest::newRow("status 40") << int(Status) << 0 << hexBytes("40") << 0 << -1 << 0 << true << 0x40 << none << 0;
    // F1 announces an error code, and the status handed back is that second byte, 0x2A. In the
    // next row no second byte comes, and F1 itself remains.
    QTest::newRow("status F1 2A") << int(Status) << 0 << hexBytes("F1 2A") << 0 << 1 << 200 << false << 0x2A
                                  << QStringLiteral("エラーコード: 2A") << 200;
    QTest::newRow("status F1 alone") << int(Status) << 0 << hexBytes("F1") << 0 << -1 << 0 << false << 0xF1 << none
                                     << 1000;
    QTest::newRow("status none") << int(Status) << 0 << QByteArray() << 0 << -1 << 0 << false << 0x77 << none << 1000;
}

void TestBootFraming::waits()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(int, delayMs);
    QFETCH(int, splitAt);
    QFETCH(int, restDelayMs);
    QFETCH(bool, result);
    QFETCH(int, outValue);
    QFETCH(QString, logLine);
    QFETCH(int, tookMs);

    BootRig rig;
    QVERIFY(rig.open());
    // A trigger byte goes out through the ordinary frame path (which empties
    // the ring); the far end answers it while the wait runs.
    rig.link.expect(1, reply, delayMs, splitAt, restDelayMs);
    const std::uint8_t trigger = 0xAA;
    rig.boot.sendFrame(&trigger, 1);

    std::uint8_t buffer[BootProtocol::FramedBufferSize];
    std::memset(buffer, 0xEE, sizeof buffer);
    // Neither -1 here nor 0x77 below is a value the rows expect from a reply, so finding it
    // afterwards shows that the wait did not write to its output.
    int length = -1;
    std::uint8_t status = 0x77;
    // Taken after the trigger is sent, so the measured time covers the wait alone.
    const std::uint32_t start = rig.now();
    bool ok = false;
    switch (kind) {
    case Ack: ok = rig.boot.waitAck(std::uint8_t(code), 1000); break;
    case Response: ok = rig.boot.waitResponse(std::uint8_t(code), 1000, buffer, length); break;
    case LongResponse: ok = rig.boot.waitLongResponse(std::uint8_t(code), 1000, length); break;
    case Status: ok = rig.boot.waitStatusByte(1000, status); break;
    }

    QCOMPARE(ok, result);
    QCOMPARE(int(rig.now() - start), tookMs);
    if (outValue >= 0) {
        if (kind == Status)
            QCOMPARE(int(status), outValue);
        else
            QCOMPARE(length, outValue);
    } else if (kind == Response || kind == LongResponse) {
        QCOMPARE(length, -1); // nothing complete was taken
    }
    // Whatever was complete is in the buffer as received.
    if (kind == Response && length > 0)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), length), reply);
    if (kind == LongResponse && length > 0) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(rig.boot.longResponse()), length), reply);
        // Index 5 is the first data byte, after the code and the four size bytes; every long reply
        // with data here starts with the pattern's 3.
        QCOMPARE(rig.boot.longResponse()[5], std::uint8_t(pattern(1)[0]));
    }
    // Selects the oversize and huge-size rows. The wrong-code row has exactly five bytes, a head
    // with nothing behind it, and stays out.
    if (kind == LongResponse && !result && length < 0 && reply.size() > 5) {
        // Refused on its head: the rest was neither awaited nor taken.
        QCOMPARE(rig.link.ring().readIndex(), 0);
    }
    // Without an expected line only error-code messages are ruled out and other output is allowed;
    // with one, the whole log must consist of that single line.
    if (logLine.isEmpty())
        QVERIFY2(rig.log.lines.filter(QStringLiteral("エラーコード")).isEmpty(), qPrintable(rig.log.lines.join('|')));
    else
        QCOMPARE(rig.log.lines, QStringList{logLine});
}

void TestBootFraming::lateAckStaysInRing()
{
    BootRig rig;
    QVERIFY(rig.open());
    // The reply is due 150 ms after the 1,000 ms wait ends, and the pause of 200 ms below carries
    // the clock past it.
    rig.link.expect(1, hexBytes("06"), 1150);
    const std::uint8_t trigger = 0xAA;
    rig.boot.sendFrame(&trigger, 1);
    QVERIFY(!rig.boot.waitAck(0x06, 1000));
    QCOMPARE(rig.link.ring().count(), 0);
    // The acknowledgement arrives after the wait gave up and stays unread
    // until the next command empties the ring.
    rig.link.pause(200);
    QCOMPARE(rig.link.ring().count(), 1);
    rig.link.expect(1, hexBytes("06"));
    // Without the emptying, the old 06 could be taken as the answer to this command and the real
    // one would be left behind, which the final count of 0 would show.
    QVERIFY(rig.boot.command(0x4D, 0x06));
    QCOMPARE(rig.link.ring().count(), 0);
}

ZP4_TEST_GUILESS_MAIN(TestBootFraming)
#include "tst_bootframing.moc"
