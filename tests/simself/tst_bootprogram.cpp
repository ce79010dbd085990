// The boot program's command tables, state checks and error replies, for
// each MCU type, driven byte by byte.
#include "rawhost.h"
#include "testmain.h"

using namespace rawhost;

namespace {
// One simulated module together with the scripted host that talks to it. The tests build a fresh
// one each, so flash contents, lock bits and protocol state do not carry over from one test or
// data row to the next.
struct Rig {
    explicit Rig(devsim::SimConfig c) : sim(c), host(sim) {}
    // The order matters. With port 0 in the configuration the TCP port is known only once the
    // simulator has started, and the host asks for it when it connects. Frames may be sent once
    // isRunning() is true. A false result means one of the three steps failed, and the test should
    // stop there.
    bool up()
    {
        return sim.start() && host.connect() && waitFor([this] { return sim.isRunning(); });
    }
    // Declared before host, which keeps a reference to it: members are destroyed in reverse order,
    // so the host's sockets go while the simulator still exists.
    devsim::DeviceSimulator sim;
    Host host;
};

// A module that begins in its boot program, so a test can start with bit-rate matching. Tests
// built on fastConfig() alone first have to send the 'N' frame to the running application and wait
// for the restart.
devsim::SimConfig bootConfig(int cpuType)
{
    devsim::SimConfig c = fastConfig();
    c.cpuType = cpuType;
    c.startInBootProgram = true;
    return c;
}

// Asks for the boot program's state with 4F. A good answer is five bytes, 5F 02 state error
// checksum, for example 5F 02 11 00 8E. A short, misnumbered or badly summed answer returns 0,
// which is none of the states expected here, so a comparison fails; *error is then left as it was.
std::uint8_t status(Host &h, std::uint8_t *error = nullptr)
{
    const QByteArray r = h.exchange(hex("4F"), 5);
    if (r.size() != 5 || std::uint8_t(r[0]) != 0x5F || r[1] != 2 || withSum(r.left(4)) != r)
        return 0;
    if (error)
        *error = std::uint8_t(r[3]);
    return std::uint8_t(r[2]);
}
} // namespace

// The tests share one picture of the protocol. Matching (00, then 55) leads to state 11, device
// selection to 12 or 13, the bit rate and its confirmation to 1F, and the ID code to 3F, from
// where 43 opens programming (4F) and 48 erasure (5F). A refusal is two bytes, the command with
// bit 7 set and then an error code, so refusals are awaited with a length of 2 and plain
// acknowledgements with 1.
class TstBootProgram : public QObject {
    Q_OBJECT
private slots:
    void setupClimb_data();
    void setupClimb();
    void setupRefusals_data();
    void setupRefusals();
    void idCodeCheck();
    void noIdCodeWanted_data();
    void noIdCodeWanted();
    void badChecksumGets11_data();
    void badChecksumGets11();
    void unknownCommandsGet80();
    void inquiriesRx231();
    void inquiriesAreWellFramedOnEveryType_data();
    void inquiriesAreWellFramedOnEveryType();
    void programmingRules();
    void eraseRules_data();
    void eraseRules();
    void readsSumsAndBlankChecks();
    void lockBits();
    void restartWithoutValidApplicationStaysInBoot();
    void matchingOnlyAtItsSpeeds_data();
    void matchingOnlyAtItsSpeeds();
    void confirmationAtTheOldSpeedIsLost();
};

void TstBootProgram::setupClimb_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::newRow("RX231") << 5;
    QTest::newRow("RX630") << 6;
    QTest::newRow("RX63T") << 7;
}

// Walks the whole ladder of states by hand, without enterBoot(), so that the state can be read
// between the steps. The path differs by type: the RX231 acknowledges its device code with 46 and
// goes straight to 13, while the others answer 06 and stop at 12 until a clock mode is chosen.
void TstBootProgram::setupClimb()
{
    QFETCH(int, cpuType);
    Rig r(bootConfig(cpuType));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    QCOMPARE(status(h), std::uint8_t(0x11));
    const QByteArray code = cpuType == 5 ? "8a02" : cpuType == 6 ? "7505" : "7n05";
    QCOMPARE(h.exchange(bootFrame(0x10, code), 1), cpuType == 5 ? hex("46") : hex("06"));
    if (cpuType == 5) {
        QCOMPARE(status(h), std::uint8_t(0x13));
        // The rate is given in units of 100 bit/s: 0480 is 1152, hence 115,200. Then come the
        // input frequency (0000), the number of ratios (2) and the ratios 2 and 1. The bytes
        // before the last add up to CF in the low byte, so the checksum is 31.
        QCOMPARE(h.exchange(hex("3F070480000002020131"), 1), hex("06"));
    } else {
        QCOMPARE(status(h), std::uint8_t(0x12));
        // the clock mode inquiry names the mode to select
        const QByteArray modes = h.exchange(hex("21"), 4);
        QCOMPARE(modes, withSum(hex("310100")));
        // The reply is 31 01 00 and a checksum, so the byte at offset 2 is the mode itself, 00,
        // and is sent back as the selection.
        QCOMPARE(h.exchange(bootFrame(0x11, modes.mid(2, 1)), 1), hex("06"));
        QCOMPARE(status(h), std::uint8_t(0x13));
        // Here the input frequency is filled in, in units of 10 kHz: 04B0 is 1200, or 12.00 MHz,
        // with the ratios 4 and 2.
        QCOMPARE(h.exchange(hex("3F07048004B00204027A"), 1), hex("06"));
    }
    // the module now listens at 115,200; the X-Port follows
    QCOMPARE(r.sim.uartBitRate(), 115200);
    // This has to come between the rate's acknowledgement, which still travels at the old speed,
    // and the confirmation 06, which the module expects at the new one. The call closes TCP for
    // the change and connects again afterwards.
    QVERIFY(h.setSpeedCode(0x8));
    QCOMPARE(h.exchange(hex("06"), 1), hex("06"));
    QCOMPARE(status(h), std::uint8_t(0x1F));
    QCOMPARE(h.exchange(hex("40"), 1), hex("16"));
    QCOMPARE(h.exchange(bootFrame(0x60, r.sim.config().idCodeA), 1), cpuType == 5 ? hex("06") : hex("26"));
    QCOMPARE(status(h), std::uint8_t(0x3F));
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    QCOMPARE(status(h), std::uint8_t(0x4F));
    // An address of FFFFFFFF carries no data and ends programming. It brings the module back to
    // the state in which 48 is accepted.
    QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    QCOMPARE(status(h), std::uint8_t(0x5F));
    // The end of erasure takes the form of each type's erase command: a four-byte address of all
    // ones for the RX231, a block number FF for the others. Both lead back to state 3F.
    QCOMPARE(h.exchange(cpuType == 5 ? hex("5904FFFFFFFFA7") : hex("5801FFA8"), 1), hex("06"));
    QCOMPARE(status(h), std::uint8_t(0x3F));
}

void TstBootProgram::setupRefusals_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<QByteArray>("before"); // frames that must be acknowledged first
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("state");
    // Selecting the device is the step most rows need first, so both frames are prepared here.
    // Where a row needs two steps, the frames are simply joined and the test takes them apart
    // again.
    const QByteArray sel231 = bootFrame(0x10, "8a02"), sel630 = bootFrame(0x10, "7505");
    QTest::newRow("RX231 refuses the RX630 code") << 5 << QByteArray() << sel630 << hex("9021") << 0x11;
    QTest::newRow("RX630 refuses 8a02") << 6 << QByteArray() << sel231 << hex("9021") << 0x11;
    // fromHex() skips the blank inside the last byte, so the frame still ends in 31 and is well
    // formed. It is refused for coming too early and not for its checksum.
    QTest::newRow("bit rate before device") << 5 << QByteArray() << hex("3F07048000000202013 1")
                                            << hex("BF80") << 0x11;
    QTest::newRow("RX630 bit rate before clock mode") << 6 << sel630 << bootFrame(0x3F, hex("0480054C020402"))
                                                      << hex("BF80") << 0x12;
    QTest::newRow("RX630 clock mode 1") << 6 << sel630 << bootFrame(0x11, hex("01")) << hex("9122") << 0x12;
    // 0090 is 144, or 14,400 bit/s. The rest of the frame is the same as in the accepted RX231
    // setting, so the error 24 can come from the rate alone.
    QTest::newRow("unsupported bit rate") << 5 << sel231 << bootFrame(0x3F, hex("00900000020201"))
                                          << hex("BF24") << 0x13;
    QTest::newRow("ratio 3") << 5 << sel231 << bootFrame(0x3F, hex("04800000020301")) << hex("BF26") << 0x13;
    // 07D0 is 2000, or 20.00 MHz. The clock mode is already selected in this row, so the frame
    // gets as far as the check of its values.
    QTest::newRow("RX630 input 20 MHz") << 6 << sel630 + bootFrame(0x11, hex("00"))
                                        << bootFrame(0x3F, hex("048007D0020402")) << hex("BF25") << 0x13;
    // The input frequency is a valid one, 054C for 13.56 MHz, but the first ratio is 8: 13.56 x 8
    // gives 108.48 MHz. With ratio 4, or 54.24 MHz, enterBoot() has the same setting accepted.
    QTest::newRow("RX630 system clock too fast") << 6 << sel630 + bootFrame(0x11, hex("00"))
                                                 << bootFrame(0x3F, hex("0480054C020802")) << hex("BF27") << 0x13;
    QTest::newRow("state transition too early") << 5 << sel231 << hex("40") << hex("C080") << 0x13;
    QTest::newRow("program selection too early") << 5 << sel231 << hex("43") << hex("C380") << 0x13;
}

void TstBootProgram::setupRefusals()
{
    QFETCH(int, cpuType);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    Rig r(bootConfig(cpuType));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    int at = 0;
    // Splits the joined frames by their own size byte: command, size and checksum add three bytes
    // to the data. A device selection has size 4 and so takes 7 bytes. Both 06 and 46 count as
    // acknowledged, since the RX231 uses the latter for its device code.
    while (at < before.size()) {
        const int len = std::uint8_t(before[at + 1]) + 3;
        const QByteArray ack = h.exchange(before.mid(at, len), 1);
        QVERIFY(ack == hex("06") || ack == hex("46"));
        at += len;
    }
    QCOMPARE(h.exchange(frame, 2), reply);
    std::uint8_t error = 0;
    // A refusal must leave the state where it was, and the status reply must repeat the error code
    // just given, for example 21 after 90 21.
    QCOMPARE(status(h, &error), std::uint8_t(state));
    QCOMPARE(error, std::uint8_t(reply[1]));
    QCOMPARE(r.sim.uartBitRate(), 19200); // nothing switched
}

void TstBootProgram::idCodeCheck()
{
    devsim::SimConfig c = bootConfig(6);
    // With code B as the accepted one, code A serves as a well-formed but wrong code. Two wrong
    // attempts are made before the right one, which must still be taken: a miss neither ends the
    // ID check nor opens the programming commands.
    c.acceptedIdCode = 1; // the module takes ID code B only
    Rig r(c);
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    QCOMPARE(h.exchange(bootFrame(0x10, "7505"), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x11, hex("00")), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x3F, hex("0480054C020402")), 1), hex("06"));
    QVERIFY(h.setSpeedCode(0x8));
    QCOMPARE(h.exchange(hex("06"), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x60, c.idCodeA), 2), hex("E080")); // not asked for yet
    QCOMPARE(h.exchange(hex("40"), 1), hex("16"));
    QCOMPARE(h.exchange(bootFrame(0x60, c.idCodeA), 2), hex("E061"));
    QCOMPARE(h.exchange(bootFrame(0x60, QByteArray(16, char(0xFF))), 2), hex("E061"));
    QCOMPARE(h.exchange(hex("43"), 2), hex("C380")); // still locked out
    QCOMPARE(h.exchange(bootFrame(0x60, c.idCodeB), 1), hex("26"));
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    // the ID code never reaches the trace
    QVERIFY(!r.sim.traceLines().join('\n').contains(QString::fromLatin1(c.idCodeB.toHex().toUpper())));
}

void TstBootProgram::noIdCodeWanted_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("RX231") << 5 << hex("06");
    QTest::newRow("RX630") << 6 << hex("26");
}

void TstBootProgram::noIdCodeWanted()
{
    QFETCH(int, cpuType);
    // This local hides the helper function status(), so the state cannot be asked for by that name
    // in this test. It holds the reply expected to 40: the type's final acknowledgement at once,
    // in place of the 16 that asks for an ID code.
    QFETCH(QByteArray, status);
    devsim::SimConfig c = bootConfig(cpuType);
    c.idCodeRequired = false;
    Rig r(c);
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    // The acknowledgement differs between the types, 46 or 06, while a refusal would normally be
    // two bytes, so the length is what is checked.
    QVERIFY(h.exchange(bootFrame(0x10, cpuType == 5 ? "8a02" : "7505"), 1).size() == 1);
    if (cpuType != 5)
        QCOMPARE(h.exchange(bootFrame(0x11, hex("00")), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x3F, cpuType == 5 ? hex("04800000020201") : hex("0480054C020402")), 1), hex("06"));
    QVERIFY(h.setSpeedCode(0x8));
    QCOMPARE(h.exchange(hex("06"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("40"), 1), status);
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
}

void TstBootProgram::badChecksumGets11_data()
{
    QTest::addColumn<QByteArray>("frame");
    // A program frame has no size byte: the command, a four-byte address, 256 data bytes and the
    // checksum. The other rows do carry a size after the command.
    QTest::newRow("program") << withSum(hex("50FFFC0000") + QByteArray(256, '\x11'));
    QTest::newRow("program end") << hex("50FFFFFFFFB4");
    QTest::newRow("memory read") << hex("520901FFFC000000000100A8");
    QTest::newRow("memory read 0xFF") << hex("FF0901FFFC000000000100FB");
    QTest::newRow("lock bit read") << hex("710401FEFFFF8E");
    QTest::newRow("erase at") << hex("5904FFFFB800ED");
}

void TstBootProgram::badChecksumGets11()
{
    QFETCH(QByteArray, frame);
    Rig r(fastConfig());
    QVERIFY(r.up());
    // The literal is split after \x9B because a hex escape takes in all the hex digits that follow
    // it, and the digits would become part of it. The 10 counts that one byte and the nine digits.
    // The third byte of the reply is the result, '0' when the request is taken.
    QCOMPARE(r.host.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(r.host.enterBoot(5));
    // Program and erase frames belong to states of their own; a program frame outside its state
    // gets error 80, as programmingRules shows. Entering the state first leaves the checksum as
    // the thing wrong with the frame.
    if (frame[0] == 0x50)
        QCOMPARE(r.host.exchange(hex("43"), 1), hex("06"));
    if (frame[0] == 0x59)
        QCOMPARE(r.host.exchange(hex("48"), 1), hex("06"));
    QByteArray bad = frame;
    // Flipping the lowest bit moves the checksum by exactly one, so the damaged frame can never
    // add up by chance: B4 becomes B5.
    bad[bad.size() - 1] = char(bad.back() ^ 0x01);
    // FF is a second form of the memory read 52 and is answered under that command's number, so
    // its error head is D2. The others follow the usual rule, such as 50 to D0 or 71 to F1.
    const std::uint8_t head = std::uint8_t(frame[0]) == 0xFF ? 0xD2 : std::uint8_t(frame[0] | 0x80);
    QCOMPARE(r.host.exchange(bad, 2), QByteArray(1, char(head)) + hex("11"));
    // nothing was done; the good frame is then answered
    const QByteArray good = r.host.exchange(frame, 1);
    QVERIFY(!good.isEmpty());
    // exchange() returned at the first byte, so the wait lets the rest of the reply arrive before
    // it is compared. Only the checksum error is ruled out. Another refusal is fine: the program
    // row addresses flash that has not been erased.
    QVERIFY2(r.host.quietFor(30) != QByteArray(1, char(head)) + hex("11"), good.toHex().constData());
}

void TstBootProgram::unknownCommandsGet80()
{
    Rig r(bootConfig(5));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    // Error heads are formed by setting bit 7, so 01 comes back as 81, while A5 and 9E already
    // have the bit and come back unchanged.
    for (const char *cmd : {"01", "26", "30", "7F", "A5", "9E"})
        QCOMPARE(h.exchange(hex(cmd), 2), QByteArray(1, char(hex(cmd)[0] | 0x80)) + hex("80"));
    // RX231 erases by address: the block-number form is unknown to it
    QCOMPARE(h.exchange(hex("5801FFA8"), 2), hex("D880"));
    std::uint8_t error = 0;
    QCOMPARE(status(h, &error), std::uint8_t(0x11));
    QCOMPARE(error, std::uint8_t(0x80));
}

void TstBootProgram::inquiriesRx231()
{
    Rig r(bootConfig(5));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    struct Case {
        const char *cmd;
        // The blanks in the hex text only group the fields, as fromHex() skips them. The checksum
        // is added in the loop. 4F stands last on purpose of order: its 11 and 00 show that the
        // inquiries before it neither moved the state nor left an error.
        QByteArray body; // response without checksum
    };
    const Case cases[] = {
        {"20", hex("3007 01 09") + "8a02RX231"},
        {"21", hex("310100")},
        {"22", hex("320B 02 0401020408 0401020408")},
        {"23", hex("3309 02 00641518 00640C80")},
        {"24", hex("3409 01 FFFFC000 FFFFFFFF")},
        {"25", hex("3509 01 FFFC0000 FFFFBFFF")},
        {"27", hex("37020100")},
        {"2A", hex("3A0121")},
        {"2B", hex("3B09 01 00100000 00101FFF")},
        {"4F", hex("5F021100")},
    };
    for (const Case &c : cases) {
        QByteArray body = c.body;
        // The size byte written in the table is replaced by the real count. The body has 13 bytes,
        // 4 of header and 9 of text, so the size is 13 - 2 = 11.
        if (c.cmd == QByteArray("20"))
            body[1] = char(body.size() - 2);
        const QByteArray want = withSum(body);
        QCOMPARE(h.exchange(hex(c.cmd), want.size()), want);
    }
}

void TstBootProgram::inquiriesAreWellFramedOnEveryType_data()
{
    setupClimb_data();
}

void TstBootProgram::inquiriesAreWellFramedOnEveryType()
{
    QFETCH(int, cpuType);
    Rig r(bootConfig(cpuType));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    for (std::uint8_t cmd : {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x27, 0x2A, 0x2B, 0x4F}) {
        // Asked twice: the first answer is needed only for its size byte, the second is awaited in
        // full. The total is size + 3, so the RX231's device reply with size 11 is 14 bytes long.
        // A successful inquiry is numbered command + 10 hex, unlike an error, which sets bit 7.
        const QByteArray head = h.exchange(QByteArray(1, char(cmd)), 2);
        QVERIFY(head.size() >= 2);
        const int total = std::uint8_t(head[1]) + 3;
        const QByteArray resp = h.exchange(QByteArray(1, char(cmd)), total);
        QCOMPARE(resp.size(), total);
        QCOMPARE(std::uint8_t(resp[0]), std::uint8_t(cmd + 0x10));
        QCOMPARE(withSum(resp.left(total - 1)), resp);
    }
    const QByteArray dev = h.exchange(hex("20"), 3);
    const QByteArray all = h.exchange(hex("20"), std::uint8_t(dev[1]) + 3);
    // The device code begins at offset 4, after the response code, the size, the device count and
    // the text length.
    QCOMPARE(all.mid(4, 4), QByteArray(cpuType == 5 ? "8a02" : cpuType == 6 ? "7505" : "7n05"));
}

void TstBootProgram::programmingRules()
{
    Rig r(fastConfig());
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(5));
    const QByteArray before = r.sim.flash();
    const QByteArray unit(256, '\x5A');
    // Waits for one byte, which is enough for an acknowledgement. The refusals below call
    // exchange() themselves with a length of 2, so that the error code is compared as well.
    auto prog = [&](std::uint32_t a) { return h.exchange(withSum(hex("50") + be32(a) + unit), 1); };
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    // the old firmware is still there: not erased
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFFC0000u) + unit), 2), hex("D053"));
    // the module's own boot program is out of reach
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFFFC000u) + QByteArray(256, '\xFF')), 2), hex("D053"));
    // misaligned and outside the area
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFFC0080u) + unit), 2), hex("D02A"));
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFF00000u) + unit), 2), hex("D02A"));
    // The refused writes must not have touched a single byte, which the saved image proves.
    QCOMPARE(r.sim.flash(), before);
    QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));
    // erase one block, then that block takes a unit once, but not twice
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    // RX231 blocks here are 800 hex bytes long, so FFFC0800 starts one and FFFC0900 lies inside
    // it. The refusals that follow leave the erase state in force, as the end frame after them is
    // still accepted.
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFC0800u)), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFC0900u)), 2), hex("D92A")); // not a block start
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFC000u)), 2), hex("D951")); // boot program
    QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    QCOMPARE(prog(0xFFFC0800u), hex("06"));
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFFC0800u) + unit), 2), hex("D053"));
    QCOMPARE(prog(0xFFFC0900u), hex("06"));
    QCOMPARE(r.sim.flash().mid(0x800, 256), unit);
    // The block covers offsets 800 to FFF. Two units of 100 hex bytes went to 800 and 900, so A00
    // to FFF, 600 hex bytes, must still be erased; the comparison after this one checks that the
    // erasure did not spill downwards.
    QCOMPARE(r.sim.flash().mid(0xA00, 0x600), QByteArray(0x600, '\xFF'));
    QCOMPARE(r.sim.flash().left(0x800), before.left(0x800));
    // a unit program frame outside the programming state is a command error
    QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));
    QCOMPARE(h.exchange(withSum(hex("50") + be32(0xFFFC0A00u) + unit), 2), hex("D080"));
}

void TstBootProgram::eraseRules_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<int>("block");
    QTest::addColumn<QByteArray>("reply");
    // Block numbers run downwards from the top of the ROM. Block 4 begins at 3B000 and ends at
    // 3C000, where the boot program starts. Block 8 begins at 34000, and at 4000 hex bytes a
    // block, block 21 is 13 further down: 34000 - 13 x 4000 = 0.
    QTest::addColumn<int>("firstErased"); // offset in the 256 KB area, -1 = nothing
    QTest::addColumn<int>("size");
    QTest::newRow("RX630 block 4") << 6 << 4 << hex("06") << 0x3B000 << 0x1000;
    QTest::newRow("RX630 block 8") << 6 << 8 << hex("06") << 0x34000 << 0x4000;
    QTest::newRow("RX630 block 21") << 6 << 21 << hex("06") << 0x0 << 0x4000;
    // A block below the simulated area exists on this type, so its erasure is acknowledged
    // although the image does not change.
    QTest::newRow("RX630 block 29 lies below 256 KB") << 6 << 29 << hex("06") << -1 << 0;
    QTest::newRow("RX630 block 3 holds the boot program") << 6 << 3 << hex("D851") << -1 << 0;
    QTest::newRow("RX63T block 30 does not exist") << 7 << 30 << hex("D829") << -1 << 0;
}

void TstBootProgram::eraseRules()
{
    QFETCH(int, cpuType);
    QFETCH(int, block);
    QFETCH(QByteArray, reply);
    QFETCH(int, firstErased);
    QFETCH(int, size);
    devsim::SimConfig c = fastConfig();
    c.cpuType = cpuType;
    Rig r(c);
    QVERIFY(r.up());
    // Filled with a value other than FF, so that each erased byte shows. The same array is edited
    // below into the expected image, which catches a wrong start, a wrong length and any byte lost
    // elsewhere.
    QByteArray all(0x40000, '\x42');
    r.sim.setFlash(all);
    QCOMPARE(r.host.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(r.host.enterBoot(cpuType));
    QCOMPARE(r.host.exchange(hex("48"), 1), hex("06"));
    QCOMPARE(r.host.exchange(bootFrame(0x58, QByteArray(1, char(block))), reply.size()), reply);
    if (firstErased >= 0)
        all.replace(firstErased, size, QByteArray(size, '\xFF'));
    QCOMPARE(r.sim.flash(), all);
}

void TstBootProgram::readsSumsAndBlankChecks()
{
    Rig r(fastConfig());
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(5));
    const QByteArray flash = r.sim.flash();
    for (const char *cmd : {"52", "FF"}) {
        // The nine bytes are the area 01, the start address and the length. The reply is 52, a
        // four-byte length, the data and a checksum: 1 + 4 + 256 + 1 = 262 bytes, for both forms
        // of the command.
        const QByteArray frame = withSum(hex(cmd) + hex("0901") + be32(0xFFFC0100u) + be32(0x100));
        const QByteArray resp = h.exchange(frame, 262);
        QCOMPARE(resp.size(), 262);
        QCOMPARE(resp.left(5), hex("5200000100"));
        QCOMPARE(resp.mid(5, 256), flash.mid(0x100, 256));
        QCOMPARE(withSum(resp.left(261)), resp);
        QCOMPARE(resp.mid(5, 9), QByteArray("VER1.00  "));
    }
    // outside the area, and a size of zero
    QCOMPARE(h.exchange(withSum(hex("FF0901") + be32(0xFFFA0000u) + be32(0x100)), 2), hex("D22A"));
    QCOMPARE(h.exchange(withSum(hex("520901") + be32(0xFFFC0000u) + be32(0)), 2), hex("D22B"));
    auto sum = [](const QByteArray &b) {
        std::uint32_t s = 0;
        for (char c : b)
            s += static_cast<unsigned char>(c);
        return s;
    };
    // The sums are plain byte sums in four bytes, high byte first. 4B covers the first 3C000 hex
    // bytes, the region below the boot program, and 4A the remaining 4000.
    QCOMPARE(h.exchange(hex("4B"), 7), withSum(hex("5B04") + be32(sum(flash.left(0x3C000)))));
    QCOMPARE(h.exchange(hex("4A"), 7), withSum(hex("5A04") + be32(sum(flash.mid(0x3C000)))));
    // The data area is 2000 hex bytes long, 00100000 to 00101FFF in the 2B inquiry. Fully erased,
    // it adds up to 2000 x FF = 1FE000.
    QCOMPARE(h.exchange(hex("61"), 7), withSum(hex("7104") + be32(0x2000u * 0xFF)));
    QCOMPARE(h.exchange(hex("4C"), 2), hex("CC52"));
    QCOMPARE(h.exchange(hex("4D"), 2), hex("CD52"));
    // with the application region erased the user area is blank
    QByteArray blank = flash;
    // The boot program's part stays filled, so the blank check passing afterwards shows that it
    // does not count that part.
    blank.replace(0, 0x3C000, QByteArray(0x3C000, '\xFF'));
    r.sim.setFlash(blank);
    QCOMPARE(h.exchange(hex("4D"), 1), hex("06"));
}

void TstBootProgram::lockBits()
{
    Rig r(fastConfig());
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(5));
    // The frame names the area and the low three bytes of the block's last address: FE FF FF
    // stands for FFFEFFFF, the end of the block that starts at FFFEF800. A reply of 40 means
    // unlocked and 00 locked.
    QCOMPARE(h.exchange(hex("710401FEFFFF8E"), 1), hex("40"));
    QCOMPARE(h.exchange(hex("770401FEFFFF88"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("710401FEFFFF8E"), 1), hex("00"));
    QCOMPARE(h.exchange(hex("710401FEF7FF96"), 1), hex("40")); // the next block down
    QCOMPARE(h.exchange(withSum(hex("710401F00000")), 2), hex("F12A")); // below the ROM
    // a locked block refuses erasure until lock bits are disabled
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    // This is the start of the block locked above through its last address, so the two ways of
    // naming a block must agree for the refusal to come.
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFEF800u)), 2), hex("D951"));
    QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("75"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFEF800u)), 1), hex("06"));
    QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("7A"), 1), hex("06"));
    // Read after the erasure, this separates a lock bit that was cleared from one that was merely
    // disregarded.
    QCOMPARE(h.exchange(hex("710401FEFFFF8E"), 1), hex("40")); // erasure cleared it
}

void TstBootProgram::restartWithoutValidApplicationStaysInBoot()
{
    devsim::SimConfig c = fastConfig();
    Rig r(c);
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    QVERIFY(waitFor([&] { return r.sim.isRunning() && r.sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(5));
    // one erased block is enough to make the old firmware unusable
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    // The topmost 800-byte (hex) block below the boot program, which starts at FFFFC000. The rest
    // of the old firmware is left in place.
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFB800u)), 1), hex("06"));
    QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
    // The restart command is echoed as 9D and not acknowledged with 06.
    QCOMPARE(h.exchange(hex("9D"), 1), hex("9D"));
    QVERIFY(waitFor([&] { return r.sim.isRunning(); }));
    QVERIFY(r.sim.inBootProgram());
    // The restart drops the negotiated rate. The X-Port does not follow by itself and is still at
    // 115,200, which is why its speed is set back before matching is tried again.
    QCOMPARE(r.sim.uartBitRate(), 19200);
    // and after a power cycle too
    r.sim.powerCycle();
    QVERIFY(waitFor([&] { return r.sim.isRunning(); }));
    QVERIFY(r.sim.inBootProgram());
    // a programming end form after the erasure makes it valid again
    QVERIFY(h.setSpeedCode(0x1));
    QVERIFY(h.enterBoot(5));
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    // The end frame alone, with no data sent before it, is enough for the application to be
    // started at the next restart.
    QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));
    QCOMPARE(h.exchange(hex("9D"), 1), hex("9D"));
    QVERIFY(waitFor([&] { return r.sim.isRunning(); }));
    QVERIFY(!r.sim.inBootProgram());
}

void TstBootProgram::matchingOnlyAtItsSpeeds_data()
{
    // The X-Port's own speed codes, which are not in order of speed: 2, 1, 0 and 8 for the four
    // rates in the rows.
    QTest::addColumn<int>("speedCode");
    QTest::addColumn<bool>("matches");
    QTest::newRow("9600") << 0x2 << true;
    QTest::newRow("19200") << 0x1 << true;
    QTest::newRow("38400") << 0x0 << false;
    QTest::newRow("115200") << 0x8 << false;
}

void TstBootProgram::matchingOnlyAtItsSpeeds()
{
    QFETCH(int, speedCode);
    QFETCH(bool, matches);
    devsim::SimConfig c = bootConfig(5);
    c.xportSpeedCode = std::uint8_t(speedCode);
    Rig r(c);
    QVERIFY(r.up());
    // The short limit keeps down the time of the rows in which no match is expected. Silence and a
    // garbled byte both count as no match.
    const QByteArray reply = r.host.exchange(QByteArray(1, '\0'), 1, 300);
    QCOMPARE(reply == hex("00"), matches);
    if (matches)
        QCOMPARE(r.host.exchange(hex("55"), 1), hex("E6"));
}

void TstBootProgram::confirmationAtTheOldSpeedIsLost()
{
    Rig r(bootConfig(5));
    QVERIFY(r.up());
    Host &h = r.host;
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), hex("00"));
    QCOMPARE(h.exchange(hex("55"), 1), hex("E6"));
    QCOMPARE(h.exchange(bootFrame(0x10, "8a02"), 1), hex("46"));
    QCOMPARE(h.exchange(bootFrame(0x3F, hex("04800000020201")), 1), hex("06"));
    // X-Port left at 19,200: the confirmation arrives garbled, no valid answer
    const QByteArray r1 = h.exchange(hex("06"), 1, 300);
    // Besides going unanswered with 06, the garbled confirmation must not spoil the negotiation:
    // once the X-Port is at 115,200, the same byte is accepted without repeating the earlier
    // steps, and the state becomes 1F.
    QVERIFY(r1 != hex("06"));
    QVERIFY(h.setSpeedCode(0x8));
    QCOMPARE(h.exchange(hex("06"), 1), hex("06"));
    QCOMPARE(status(h), std::uint8_t(0x1F));
}

ZP4_TEST_GUILESS_MAIN(TstBootProgram)
#include "tst_bootprogram.moc"
