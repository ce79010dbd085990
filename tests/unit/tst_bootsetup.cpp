// Boot-mode set-up against a scripted far end on the in-memory link: bit-rate matching, the session
// start with its log lines, the state transition and the ID code check.

#include "bootrig.h"

#include "buildconfig.h"

#include <QtTest>
#include "testmain.h"

namespace {

QByteArray idFrame(const std::uint8_t *code)
{
    QByteArray f = hexBytes("60 10");
    f.append(reinterpret_cast<const char *>(code), 16);
    f.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(f.constData()), f.size())));
    return f;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one with
// the same name plus _data. Every test builds its own BootRig, so no script, log or clock reading
// carries over from one row to the next.
class TestBootSetup : public QObject {
    Q_OBJECT
private slots:
    void matchBitRate_data();
    void matchBitRate();
    void matchBitRateSilentDevice();
    void startBootSession_data();
    void startBootSession();
    void checkIdCode_data();
    void checkIdCode();
    void stateTransitionWithoutReply();
    void idCodeMaskedInTransmitLog();
};

// The wire column is the exact byte sequence the host may send: zeros until one is answered with
// 00, then a single 55 that has to be confirmed with E6.
void TestBootSetup::matchBitRate_data()
{
    QTest::addColumn<int>("silentZeros"); // zero bytes the peer ignores first
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<QByteArray>("confirmReply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("first zero answered") << 0 << hexBytes("00") << hexBytes("E6") << true << hexBytes("00 55");
    QTest::newRow("third zero answered") << 2 << hexBytes("00") << hexBytes("E6") << true
                                         << hexBytes("00 00 00 55");
    // 29 ignored zeros and the answered one make 30, which is as many as the host sends to a
    // silent device. An answer to the very last zero must still lead on to the 55.
    QTest::newRow("30th zero answered") << 29 << hexBytes("00") << hexBytes("E6") << true
                                        << (QByteArray(30, 0) + hexBytes("55"));
    // A first reply other than 00 ends the matching at once: neither a further zero nor the 55 may
    // follow.
    QTest::newRow("wrong first reply, no 55") << 0 << hexBytes("13") << QByteArray() << false << hexBytes("00");
    QTest::newRow("wrong confirmation") << 0 << hexBytes("00") << hexBytes("E7") << false << hexBytes("00 55");
    // The 55 goes out once. Without a confirmation it is not repeated and the zeros do not start
    // again.
    QTest::newRow("no confirmation") << 0 << hexBytes("00") << QByteArray() << false << hexBytes("00 55");
}

void TestBootSetup::matchBitRate()
{
    QFETCH(int, silentZeros);
    QFETCH(QByteArray, firstReply);
    QFETCH(QByteArray, confirmReply);
    QFETCH(bool, result);
    QFETCH(QByteArray, wire);

    BootRig rig;
    QVERIFY(rig.open());
    // An empty reply uses up one received byte and answers nothing, so with silentZeros at 2 the
    // third zero is the first to get firstReply.
    for (int i = 0; i < silentZeros; ++i)
        rig.link.expect(1, QByteArray());
    rig.link.expect(1, firstReply);
    // In the row with the wrong first reply this step is not reached, because no second byte is
    // sent. The comparison of the wire shows that, not the script.
    rig.link.expect(1, confirmReply);
    QCOMPARE(rig.boot.matchBitRate(), result);
    rig.link.pause(1000); // anything sent late would show now
    // Both sides are compared as spaced hex text, so a mismatch prints readable bytes.
    QCOMPARE(spacedHex(rig.link.received()), spacedHex(wire));
}

void TestBootSetup::matchBitRateSilentDevice()
{
    // Nobody answers: 30 zero bytes, then the session gives up about
    // 150 ms after the last one, with one line and no speed change.
    BootRig rig;
    QVERIFY(rig.open());
    QVERIFY(!rig.boot.startSession(deviceCodeFor(rig.settings.cpuType), rig.settings));
    const std::uint32_t end = rig.now();
    QCOMPARE(spacedHex(rig.link.received()), spacedHex(QByteArray(30, 0)));
    // 100 ms settling, 30 x 50 ms between the bytes, 150 ms after the last.
    QCOMPARE(rig.link.arrivals().first(), 100u);
    QCOMPARE(int(end - rig.link.arrivals().last()), 150);
    QCOMPARE(rig.log.lines, QStringList{QStringLiteral("NG: ビットレート合わせ込み")});
    QCOMPARE(rig.link.connections(), 1);
}

// The wire column holds the matching bytes and then the frames in the order sent: device selection
// (10), for the RX630 and RX63T the clock mode inquiry (21) and selection (11), and the new bit
// rate (3F). A refusal cuts the sequence short at that step. In the 3F frame, 04 80 is 1152, the
// bit rate divided by 100, followed by the frequency in hundredths of a MHz, the ratio count 02
// and the two ratios.
void TestBootSetup::startBootSession_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<float>("freq");
    QTest::addColumn<int>("bps");
    // Reply to the 7-byte device selection. The RX231 rows acknowledge it with 46, the others with
    // 06.
    QTest::addColumn<QByteArray>("deviceReply");
    QTest::addColumn<QByteArray>("clockReply");    // reply to the clock mode inquiry (not RX231)
    QTest::addColumn<QByteArray>("clockSelReply"); // reply to the clock mode selection
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("log");

    // The error code line for the refused bit rate is not listed here, since the test takes it out
    // before comparing.
    const QStringList rx231Lines = {QStringLiteral("SPEED :115200"), QStringLiteral("FREQ :13.56MHz"),
                                    QStringLiteral("逓倍比１ :2"), QStringLiteral("逓倍比２ :1"),
                                    QStringLiteral("NG: 新ビットレート選択")};
    const QByteArray matched = hexBytes("00 55");
    QTest::newRow("RX231 defaults") << int(CpuRX231) << 13.56f << 115200 << hexBytes("46") << QByteArray()
                                    << QByteArray()
                                    << matched + hexBytes("10 04 38 61 30 32 F1 3F 07 04 80 00 00 02 02 01 31")
                                    << rx231Lines;
    // RX231 sends frequency 0 but logs the setting, grouped by thousands.
    QTest::newRow("RX231 frequency log grouping")
        << int(CpuRX231) << 1234.5f << 115200 << hexBytes("46") << QByteArray() << QByteArray()
        << matched + hexBytes("10 04 38 61 30 32 F1 3F 07 04 80 00 00 02 02 01 31")
        << QStringList{QStringLiteral("SPEED :115200"), QStringLiteral("FREQ :1,234.50MHz"),
                       QStringLiteral("逓倍比１ :2"), QStringLiteral("逓倍比２ :1"),
                       QStringLiteral("NG: 新ビットレート選択")};
    // 12.00 MHz is sent as 1200, hex 04 B0. The clock mode 03 from the inquiry reply 31 01 03
    // comes back in the selection 11 01 03.
    QTest::newRow("RX630 12 MHz") << int(CpuRX630) << 12.0f << 115200 << hexBytes("06") << hexBytes("31 01 03 CB")
                                  << hexBytes("06")
                                  << matched
                                         + hexBytes("10 04 37 35 30 35 1B 21 11 01 03 EB 3F 07 04 80 04 B0 02 04 02 7A")
                                  << QStringList{QStringLiteral("SPEED :115200"), QStringLiteral("FREQ :12.00MHz"),
                                                 QStringLiteral("逓倍比１ :4"), QStringLiteral("逓倍比２ :2"),
                                                 QStringLiteral("NG: 新ビットレート選択")};
    // 9.83 as a float times 100 falls just short of 983, and truncation gives 982, hex 03 D6,
    // while the log still shows 9.83MHz. 115250 / 100 gives 1152, so the log names 115200, the
    // speed really asked for.
    QTest::newRow("RX630 9.83 MHz truncated, 115250 rounded down")
        << int(CpuRX630) << 9.83f << 115250 << hexBytes("06") << hexBytes("31 01 00 CE") << hexBytes("06")
        << matched + hexBytes("10 04 37 35 30 35 1B 21 11 01 00 EE 3F 07 04 80 03 D6 02 04 02 55")
        << QStringList{QStringLiteral("SPEED :115200"), QStringLiteral("FREQ :9.83MHz"), QStringLiteral("逓倍比１ :4"),
                       QStringLiteral("逓倍比２ :2"), QStringLiteral("NG: 新ビットレート選択")};
    // 06 acknowledges the selection on the other devices but counts as a refusal on the RX231, and
    // the byte after it is logged as the error code.
    QTest::newRow("RX231 device refused") << int(CpuRX231) << 13.56f << 115200 << hexBytes("06 00") << QByteArray()
                                          << QByteArray() << matched + hexBytes("10 04 38 61 30 32 F1")
                                          << QStringList{QStringLiteral("エラーコード: 00"),
                                                         QStringLiteral("NG: デバイス選択")};
    QTest::newRow("RX63T clock mode refused")
        << int(CpuRX63T) << 13.56f << 115200 << hexBytes("06") << hexBytes("31 01 01 CD") << hexBytes("91 21")
        << matched + hexBytes("10 04 37 6E 30 35 E2 21 11 01 01 ED")
        << QStringList{QStringLiteral("エラーコード: 21"), QStringLiteral("NG: クロックモード選択")};
    // A failed clock mode inquiry ends the session without any log line, not even the error code
    // 01 from the reply. That differs from a refused selection, which logs two lines.
    QTest::newRow("RX630 clock inquiry fails silently")
        << int(CpuRX630) << 13.56f << 115200 << hexBytes("06") << hexBytes("A1 01") << QByteArray()
        << matched + hexBytes("10 04 37 35 30 35 1B 21") << QStringList();
    // The count byte 00 says that no clock mode follows, so there is nothing to select. The
    // session stops before the 11 frame, and the scripted 06 stays unused.
    QTest::newRow("RX630 clock mode response without data")
        << int(CpuRX630) << 13.56f << 115200 << hexBytes("06") << hexBytes("31 00 CF") << hexBytes("06")
        << matched + hexBytes("10 04 37 35 30 35 1B 21") << QStringList();
}

void TestBootSetup::startBootSession()
{
    QFETCH(int, cpuType);
    QFETCH(float, freq);
    QFETCH(int, bps);
    QFETCH(QByteArray, deviceReply);
    QFETCH(QByteArray, clockReply);
    QFETCH(QByteArray, clockSelReply);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, log);

    EnvironmentSettings settings;
    settings.freq = freq;
    settings.bpsSpeed = bps;
    BootRig rig(cpuType, settings);
    QVERIFY(rig.open());
    rig.link.expect(1, hexBytes("00"));
    rig.link.expect(1, hexBytes("E6"));
    rig.link.expect(7, deviceReply);
    if (cpuType != CpuRX231) {
        rig.link.expect(1, clockReply);
        rig.link.expect(4, clockSelReply);
    }
    // The new bit rate is refused, so the link keeps its speed.
    rig.link.expect(10, hexBytes("BF 24"));

    QVERIFY(!rig.boot.startSession(deviceCodeFor(rig.settings.cpuType), rig.settings));
    QCOMPARE(spacedHex(rig.link.received()), spacedHex(wire));
    QStringList lines = rig.log.lines;
    lines.removeAll(QStringLiteral("エラーコード: 24")); // the refusal of the new bit rate
    QCOMPARE(lines, log);
    // A device's fixed ratios are for the session: the record keeps the user's.
    QCOMPARE(int(rig.settings.teibai1), int(settings.teibai1));
    QCOMPARE(int(rig.settings.teibai2), int(settings.teibai2));
    QCOMPARE(rig.link.connections(), 1);
}

// The status column is the answer to the state transition command 40. 16 asks for an ID code; the
// status that means none is needed is 26 on the RX630 and 06 on the RX231, and the same byte then
// acknowledges an ID frame.
void TestBootSetup::checkIdCode_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<bool>("cpuProg");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("firstIdReply");
    QTest::addColumn<QByteArray>("secondIdReply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("wire");

    const QByteArray a = idFrame(BuildConfig::IdCodeA);
    const QByteArray b = idFrame(BuildConfig::IdCodeB);
    const QByteArray refused = hexBytes("E0 61");
    const QByteArray st = hexBytes("40");
    QTest::newRow("no ID code needed") << int(CpuRX630) << true << hexBytes("26") << QByteArray() << QByteArray()
                                       << true << st;
    QTest::newRow("A accepted") << int(CpuRX630) << true << hexBytes("16") << hexBytes("26") << QByteArray() << true
                                << st + a;
    QTest::newRow("A refused, B accepted") << int(CpuRX630) << true << hexBytes("16") << refused << hexBytes("26")
                                           << true << st + a + b;
    // cpuProg picks the code tried first: A when true, B when false. The other one follows only
    // after a refusal.
    QTest::newRow("cpuProg false: B first") << int(CpuRX63T) << false << hexBytes("16") << refused << hexBytes("26")
                                            << true << st + b + a;
    QTest::newRow("both refused") << int(CpuRX630) << true << hexBytes("16") << refused << refused << false
                                  << st + a + b;
    // 06 would do for the RX231 but not here, so both codes are tried and the check fails.
    QTest::newRow("RX630 ack 06 is a refusal") << int(CpuRX630) << true << hexBytes("16") << hexBytes("06 00")
                                               << hexBytes("06 00") << false << st + a + b;
    QTest::newRow("RX231 status 06") << int(CpuRX231) << true << hexBytes("06") << QByteArray() << QByteArray()
                                     << true << st;
    QTest::newRow("RX231 status 26 fails") << int(CpuRX231) << true << hexBytes("26") << QByteArray() << QByteArray()
                                           << false << st;
    QTest::newRow("RX231 ID ack 06") << int(CpuRX231) << true << hexBytes("16") << hexBytes("06") << QByteArray()
                                     << true << st + a;
    // A status that is none of the known ones fails without an ID frame being sent, so no code
    // leaves the host.
    QTest::newRow("unknown status") << int(CpuRX630) << true << hexBytes("C0") << QByteArray() << QByteArray()
                                    << false << st;
}

void TestBootSetup::checkIdCode()
{
    QFETCH(int, cpuType);
    QFETCH(bool, cpuProg);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, firstIdReply);
    QFETCH(QByteArray, secondIdReply);
    QFETCH(bool, result);
    QFETCH(QByteArray, wire);

    BootRig rig(cpuType);
    QVERIFY(rig.open());
    rig.link.expect(1, status);
    // Rows that end at the status, or after the first code, leave the remaining 19-byte steps
    // unused.
    rig.link.expect(19, firstIdReply);
    rig.link.expect(19, secondIdReply);
    QCOMPARE(rig.boot.checkIdCode(cpuProg), result);
    QCOMPARE(spacedHex(rig.link.received()), spacedHex(wire));
    // The NG line has to be there on failure and absent on success, including a success with the
    // second code.
    QCOMPARE(rig.log.has(QStringLiteral("NG: ID コードチェック")), !result);
}

void TestBootSetup::stateTransitionWithoutReply()
{
    BootRig rig;
    QVERIFY(rig.open());
    // Starts as a non-zero value so that the 0 checked below must have been written by the call.
    std::uint8_t status = 0x55;
    const std::uint32_t start = rig.now();
    QVERIFY(!rig.boot.enterProgEraseState(status));
    QCOMPARE(int(rig.now() - start), 1000);
    QCOMPARE(int(status), 0);
    QCOMPARE(spacedHex(rig.link.received()), QByteArray("40"));
}

// Checks that masking touches the log alone: the link still receives the real frame while the log
// shows stars.
void TestBootSetup::idCodeMaskedInTransmitLog()
{
    BootRig rig;
    rig.log.tx = true;
    QVERIFY(rig.open());
    rig.link.expect(19, hexBytes("26"));
    QVERIFY(rig.boot.sendIdCode(BuildConfig::IdCodeA));
    const QByteArray frame = idFrame(BuildConfig::IdCodeA);
    QCOMPARE(rig.link.received(), frame); // the device gets the real code
    // The sum goes with the code: it would give the code's byte sum away.
    const QString masked = QStringLiteral("TX: 60 10 ") + QStringLiteral("** ").repeated(17);
    QCOMPARE(rig.log.lines, QStringList{masked});

    // The whole ID check, both codes tried: neither code nor either frame's
    // sum shows.
    rig.log.lines.clear();
    rig.link.expect(1, hexBytes("16"));
    // Refusing the first code makes the check send the second, so both frames pass through the
    // log.
    rig.link.expect(19, hexBytes("E0 61"));
    rig.link.expect(19, hexBytes("26"));
    QVERIFY(rig.boot.checkIdCode(true));
    QCOMPARE(rig.log.lines.filter(QStringLiteral("TX: 60 ")), (QStringList{masked, masked}));
    QCOMPARE(rig.log.lines.filter(QStringLiteral("TX: ")).size(), 3); // the state transition and both codes

    // The engineering menu's all-FF frame is no secret and is shown as sent.
    rig.log.lines.clear();
    const std::uint8_t ff[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    rig.link.expect(19, hexBytes("26"));
    QVERIFY(rig.boot.sendIdCode(ff, false));
    QCOMPARE(rig.log.lines.size(), 1);
    // The sum shown is real: 60 + 10 + 16 x FF is hex 1060, its low byte is 60, and 100 - 60 gives
    // A0.
    QCOMPARE(rig.log.lines.first(),
             QStringLiteral("TX: 60 10 ") + QStringLiteral("FF ").repeated(16) + QStringLiteral("A0 "));
}

ZP4_TEST_GUILESS_MAIN(TestBootSetup)
#include "tst_bootsetup.moc"
