// The R/W application firmware and the X-Port as a raw-byte PC sees them.
#include "rawhost.h"
#include "testmain.h"

using namespace rawhost;

// Sends literal frames over TCP and UDP and compares the replies byte by byte, so the framing is
// checked as well as the values. The table tests use a fresh simulator per row; the others follow
// longer sequences in which the module or the X-Port changes state: the restart into the boot
// program, EEPROM writes and a new line speed.
class TstRwFirmware : public QObject {
    Q_OBJECT
private slots:
    void commandTable_data();
    void commandTable();
    void refusals_data();
    void refusals();
    void programModeRestartsIntoBootProgram();
    void eepromInitialisationRoundTrip();
    void speedMismatchGivesNoValidReply();
    void udpSetupRecordAndIdentity();
};

void TstRwFirmware::commandTable_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // operation mode as the start-up probe sends it: 7-byte acknowledgement
    QTest::newRow("operation mode") << hex("02004E070000000801000003630D")
                                    << rwFrame(0x30, {});
    QTest::newRow("rom version") << hex("02004F02900003E60D")
                                 << rwFrame(0x30, QByteArray("\x90VER1.00  ", 10));
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape \x93.
    QTest::newRow("model name") << hex("02004F019303E80D")
                                << rwFrame(0x30, QByteArray("\x93" "B460     ", 10));
    QTest::newRow("eeprom init") << hex("02004E017103C50D") << rwFrame(0x30, hex("71"));
    // The initialisation is accepted in two forms, 71 alone and 71 followed by 01; both are
    // acknowledged with 71.
    QTest::newRow("eeprom init scan") << hex("02004E02710103C70D") << rwFrame(0x30, hex("71"));
}

void TstRwFirmware::commandTable()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(request, reply.size()), reply);
    // and nothing more follows
    QCOMPARE(h.quietFor(50), reply);
    // Checks the table itself: an acknowledgement without data has seven bytes, 02 00 30 00 03 35
    // 0D, with a zero length byte.
    QVERIFY(reply.size() >= 7);
}

// The expected codes separate three causes: 0x32 for a wrong sum, 0x33 for an unknown command, and
// 0x31 for a known command with values or a length it does not take.
void TstRwFirmware::refusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    QByteArray badSum = hex("02004F02900003E60D");
    // Byte 7 is the sum; E7 instead of E6 makes an otherwise valid request wrong by one.
    badSum[7] = char(0xE7);
    QTest::newRow("bad sum") << badSum << 0x32;
    QTest::newRow("unknown command") << rwFrame('N', hex("55")) << 0x33;
    // the operation mode takes one setting only: flag clear, 0, 0, 8, 0x01, 0x0000
    QTest::newRow("operation mode without 01") << rwFrame('N', hex("00000008020000")) << 0x31;
    QTest::newRow("operation mode with the flag set") << rwFrame('N', hex("10000008010000")) << 0x31;
    QTest::newRow("operation mode, first value 1") << rwFrame('N', hex("00010008010000")) << 0x31;
    QTest::newRow("operation mode, second value 1") << rwFrame('N', hex("00000108010000")) << 0x31;
    QTest::newRow("operation mode, third value 9") << rwFrame('N', hex("00000009010000")) << 0x31;
    QTest::newRow("operation mode, value 0x0100") << rwFrame('N', hex("00000008010100")) << 0x31;
    QTest::newRow("operation mode, value 0x0001") << rwFrame('N', hex("00000008010001")) << 0x31;
    QTest::newRow("operation mode, six bytes") << rwFrame('N', hex("000000080100")) << 0x31;
    QTest::newRow("operation mode, eight bytes") << rwFrame('N', hex("0000000801000000")) << 0x31;
    QTest::newRow("eeprom read of area 5") << rwFrame('O', hex("8305013E")) << 0x31;
    // The frame is consistent in itself, one word announced and two bytes sent, but block 0 takes
    // 20 words.
    QTest::newRow("eeprom block write of the wrong size") << rwFrame('N', hex("83000101") + hex("1122")) << 0x31;
}

void TstRwFirmware::refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    // A refusal here has seven bytes, with a zero length byte; the program mode command's refusal
    // has six.
    const QByteArray r = h.exchange(request, 7);
    QCOMPARE(r, rwFrame(char(code), {}));
    // the module still answers the next good frame
    QCOMPARE(h.exchange(hex("02004F019303E80D"), 17).mid(5, 9), QByteArray("B460     "));
}

// The wrong guard differs in its last digit alone and has to come first, since the right one ends
// the application. Both replies have six bytes, without the length byte that other replies carry.
void TstRwFirmware::programModeRestartsIntoBootProgram()
{
    devsim::SimConfig c = fastConfig();
    c.timeScale = 0.01; // restart delay 300 ms -> 3 ms
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    // wrong guard: refused, module stays in its firmware
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792469", 10)), 6), hex("02003103360D"));
    QVERIFY(!sim.inBootProgram());
    // right guard: 6-byte acknowledgement, then the boot program
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6), hex("02003003350D"));
    QVERIFY(waitFor([&] { return sim.isRunning() && sim.inBootProgram(); }));
    // the guard digits never reach the trace
    QVERIFY(!sim.traceLines().join('\n').contains(QByteArray("135792468").toHex().toUpper()));
    // the boot program matches at 19,200 bit/s
    QCOMPARE(h.exchange(QByteArray(1, '\0'), 1), QByteArray(1, '\0'));
    // The zero byte was echoed during matching; 0x55 then ends it and is answered with 0xE6.
    QCOMPARE(h.exchange(QByteArray(1, char(0x55)), 1), QByteArray(1, char(0xE6)));
    QCOMPARE(sim.uartBitRate(), 19200);
}

void TstRwFirmware::eepromInitialisationRoundTrip()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    // Reads one area whole: 0x3E is 62 words, or 124 bytes. The reply has 134 bytes: seven up to
    // the data, the 124, and three of trailer. Anything unexpected gives an empty array.
    auto read = [&](std::uint8_t area) {
        const QByteArray r = h.exchange(rwFrame('O', QByteArray(1, char(0x83)) + char(area) + hex("013E")), 134);
        if (r.size() != 134 || r[2] != 0x30 || std::uint8_t(r[4]) != 0x83 || r[5] != 0x01 || r[6] != 0x3E)
            return QByteArray();
        return r.mid(7, 124);
    };
    const QByteArray factory = read(0xFE), working = read(0xFF);
    // A failed read is empty, and two empty arrays would compare equal, so the size is checked
    // before the contents are used.
    QCOMPARE(factory.size(), 124);
    QCOMPARE(working, sim.eeprom());
    QVERIFY(factory != working);
    QCOMPARE(h.exchange(hex("02004E017103C50D"), 8), rwFrame(0x30, hex("71")));
    const QByteArray fresh = read(0xFE);
    QVERIFY(fresh != factory);
    QCOMPARE(read(0xFF), fresh); // initialisation resets both copies
    // writes to area 0xFF read back from 0xFE
    QByteArray f2 = factory;
    // One changed byte tells the written data from the factory copy read earlier.
    f2[0] = char(0xAB);
    // The area numbers cross over: a write to 0xFF changes the copy that is read as 0xFE, and the
    // copy read as 0xFF stays as it was.
    QCOMPARE(h.exchange(rwFrame('N', hex("83FF013E") + f2), 8), rwFrame(0x30, hex("83")));
    QCOMPARE(read(0xFE), f2);
    QCOMPARE(read(0xFF), fresh);
    // writes to blocks 0-3 read back from 0xFF
    const int offset[4] = {0, 40, 60, 76}, words[4] = {20, 10, 8, 24};
    for (int b = 0; b < 4; ++b) {
        const QByteArray part = working.mid(offset[b], 2 * words[b]);
        QCOMPARE(h.exchange(rwFrame('N', QByteArray(1, char(0x83)) + char(b) + char(1) + char(words[b]) + part), 8),
                 rwFrame(0x30, hex("83")));
    }
    QCOMPARE(read(0xFF), working);
    // The block writes reach the working copy alone; the data written through area 0xFF earlier is
    // still there.
    QCOMPARE(read(0xFE), f2);
}

void TstRwFirmware::speedMismatchGivesNoValidReply()
{
    devsim::SimConfig c = fastConfig();
    c.xportSpeedCode = 0x0; // X-Port at 38,400, module at 19,200
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(h.quietFor(0).isEmpty());
    const QByteArray r = h.exchange(hex("02004F02900003E60D"), 17, 300);
    // Bytes sent at the wrong speed may arrive as garbage or not at all, so the test accepts
    // either and rules out just a full reply with code 0x30.
    QVERIFY2(r.size() < 17 || r[2] != 0x30, r.toHex().constData());
    // at the right speed it answers
    QVERIFY(h.setSpeedCode(0x1));
    // Just the X-Port's speed was changed; the module was neither restarted nor set up again.
    QCOMPARE(h.exchange(hex("02004F02900003E60D"), 17).mid(5, 9), QByteArray("VER1.00  "));
    // module at 115,200 behind an X-Port at 115,200: answers too
}

void TstRwFirmware::udpSetupRecordAndIdentity()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    const QByteArray setup = h.udp(hex("000000F8"));
    QCOMPARE(setup.size(), 124);
    // The reply is a four-byte header and the 120-byte record, so byte 21 here is record byte 17,
    // whose low half holds the speed code. 0x1 is 19,200 bit/s.
    QCOMPARE(setup[21] & 0x0F, 0x1);
    QByteArray rec = setup.mid(4);
    rec[17] = char((rec[17] & 0xF0) | 0x8);
    const QByteArray ack = h.udp(hex("000000FD") + rec);
    QCOMPARE(ack.size(), 4);
    QCOMPARE(std::uint8_t(ack[3]), std::uint8_t(0xFB));
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x8));
    // The record is kept exactly as sent, including the bytes the test did not change.
    QCOMPARE(sim.lastSetupWrite(), rec);
    const QByteArray id = h.udp(hex("000000F6"));
    QCOMPARE(id.size(), 30);
    QCOMPARE(std::uint8_t(id[3]), std::uint8_t(0xF7));
    // garbage datagrams: no answer
    QVERIFY(h.udp(hex("0102"), 200).isEmpty());
    // A correct query with one extra byte gets no answer, so the length has to match too.
    QVERIFY(h.udp(hex("000000F8AA"), 200).isEmpty());
}

ZP4_TEST_GUILESS_MAIN(TstRwFirmware)
#include "tst_rwfirmware.moc"
