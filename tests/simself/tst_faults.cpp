// Fault rules: each action does what it says, at the n-th event, once or from
// then on; rules also come from a file.
#include "rawhost.h"
#include <QTemporaryFile>
#include "testmain.h"

using namespace rawhost;
using devsim::EventKind;
using devsim::FaultAction;
using devsim::FaultRule;

namespace {
const QByteArray kRomVersion = hex("02004F02900003E60D");

// Builds a rule that fires once at the nth event of its kind. What code means depends on the
// action: the error code for ErrorReply, the bits to flip for CorruptByte.
FaultRule rule(EventKind e, int nth, FaultAction a, std::uint8_t code = 0, int delayMs = 0, bool repeat = false)
{
    FaultRule r;
    r.event = e;
    r.nth = nth;
    r.action = a;
    r.code = code;
    r.delayMs = delayMs;
    r.repeat = repeat;
    return r;
}

// The module in its boot program, in the programming/erasure state.
bool toCommandState(devsim::DeviceSimulator &sim, Host &h)
{
    // Works only from the running application with the host at its bit rate, since the request is
    // an application command. Any reply code but 0x30 means no restart will follow, so it gives up
    // at once.
    if (h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1) != hex("30"))
        return false;
    // Bit-rate matching needs the boot program, which comes up some time after the reply.
    if (!waitFor([&] { return sim.isRunning() && sim.inBootProgram(); }))
        return false;
    return h.enterBoot(sim.config().cpuType);
}
} // namespace

// Each test builds its own simulator, so rules, event counts and flash changes do not carry over
// from one test to the next.
class TstFaults : public QObject {
    Q_OBJECT
private slots:
    void nthAndRepeat();
    void closeConnection();
    void silent();
    void errorReplyRw();
    void errorReplyBoot();
    void corruptByte();
    void delay();
    void powerCycle();
    void keepOldData();
    void udpActions();
    void tcpConnectFaults();
    void faultFile();
    void faultFileErrors_data();
    void faultFileErrors();
};

void TstFaults::nthAndRepeat()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    // Each kind of event has its own count: the three version reads below do not use up the model
    // name rule, whose first read is still answered.
    sim.addFault(rule(EventKind::RwRomVersion, 2, FaultAction::Silent));
    sim.addFault(rule(EventKind::RwModelName, 2, FaultAction::Silent, 0, 0, true));
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kRomVersion, 17).size(), 17);
    // A silent fault can only be seen by waiting, so the time limit is kept short at 200 ms.
    QVERIFY(h.exchange(kRomVersion, 17, 200).isEmpty());
    QCOMPARE(h.exchange(kRomVersion, 17).size(), 17); // once only
    const QByteArray model = hex("02004F019303E80D");
    QCOMPARE(h.exchange(model, 17).size(), 17);
    QVERIFY(h.exchange(model, 17, 200).isEmpty());
    QVERIFY(h.exchange(model, 17, 200).isEmpty()); // and from then on
    // The repeating rule would silence each later model read; clearing it brings the replies back.
    sim.clearFaults();
    QCOMPARE(h.exchange(model, 17).size(), 17);
}

void TstFaults::closeConnection()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    sim.addFault(rule(EventKind::RwRomVersion, 1, FaultAction::CloseConnection));
    Host h(sim);
    QVERIFY(h.connect());
    h.send(kRomVersion);
    // The close arrives as an event on the host's socket, so it is waited for and not checked at
    // once.
    QVERIFY(waitFor([&] { return !h.connected(); }));
    QVERIFY(h.rx().isEmpty());
    // a new connection is served
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kRomVersion, 17).size(), 17);
    // Counts both connections, the one the rule closed and the one served after it.
    QCOMPARE(sim.tcpConnections(), 2);
}

void TstFaults::silent()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(toCommandState(sim, h));
    // Added once the command state is reached, so the next CRC request is the first one the rule
    // counts.
    sim.addFault(rule(EventKind::BootCrc, 1, FaultAction::Silent));
    QVERIFY(h.exchange(hex("9F"), 3, 200).isEmpty());
    QCOMPARE(h.exchange(hex("9F"), 3).size(), 3);
}

void TstFaults::errorReplyRw()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    // Here the code replaces the result in byte 2 of a normally framed reply, so the host sees
    // 0x35 where 0x30 would stand.
    sim.addFault(rule(EventKind::RwProgMode, 1, FaultAction::ErrorReply, 0x35));
    Host h(sim);
    QVERIFY(h.connect());
    const QByteArray r = h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6);
    QCOMPARE(r.mid(0, 3), hex("020035"));
    // Still six bytes after another 50 ms: the error stands in for the normal reply and does not
    // come on top of it.
    QVERIFY(h.quietFor(50).size() == 6);
    QVERIFY(!sim.inBootProgram()); // refused: no restart
}

void TstFaults::errorReplyBoot()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(toCommandState(sim, h));
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    const QByteArray before = sim.flash();
    // The rule counts erase commands, so the first two blocks are erased as usual and the third is
    // refused.
    sim.addFault(rule(EventKind::BootEraseBlock, 3, FaultAction::ErrorReply, 0x51));
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFB800u)), 1), hex("06"));
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFB000u)), 1), hex("06"));
    // A boot error is the command with its top bit set, then the code: 0x59 | 0x80 = 0xD9, then
    // 0x51.
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFA800u)), 2), hex("D951"));
    // the refused block is left as it was
    QCOMPARE(sim.flash().mid(0x3A800, 0x800), before.mid(0x3A800, 0x800));
    // The injected code is also kept as the boot program's own error code, as it would be after a
    // real refusal.
    QCOMPARE(sim.bootErrorCode(), std::uint8_t(0x51));
}

void TstFaults::corruptByte()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(toCommandState(sim, h));
    const QByteArray good = h.exchange(hex("9F"), 3);
    // An event number counts from the moment the rule is added: the good CRC read above came
    // earlier, so the next one is number 1.
    sim.addFault(rule(EventKind::BootCrc, 1, FaultAction::CorruptByte, 0x80));
    const QByteArray bad = h.exchange(hex("9F"), 3);
    QCOMPARE(bad.size(), 3);
    QCOMPARE(bad.left(2), good.left(2));
    // The code is XORed into the last byte of the boot reply, here the low CRC byte: 0x12 would
    // become 0x92.
    QCOMPARE(std::uint8_t(bad[2]), std::uint8_t(good[2] ^ 0x80));
    // R/W replies: the reply code is the byte that goes bad
    devsim::DeviceSimulator sim2([] { auto c = fastConfig(); return c; }());
    QVERIFY(sim2.start());
    // No code is given here, yet the reply still has to change: 0x31 is one bit away from the 0x30
    // of an accepted command. A second simulator is used because the first has left its
    // application.
    sim2.addFault(rule(EventKind::RwOperationMode, 1, FaultAction::CorruptByte));
    Host h2(sim2);
    QVERIFY(h2.connect());
    QCOMPARE(h2.exchange(hex("02004E070000000801000003630D"), 7).mid(2, 1), hex("31"));
}

void TstFaults::delay()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    sim.addFault(rule(EventKind::RwRomVersion, 1, FaultAction::Delay, 0, 400));
    Host h(sim);
    QVERIFY(h.connect());
    QElapsedTimer t;
    // Started before the request is sent, so the measured time covers the whole delay.
    t.start();
    h.send(kRomVersion);
    QVERIFY(h.quietFor(250).isEmpty());
    QVERIFY(waitFor([&] { return h.rx().size() >= 17; }));
    // Allows 10 ms below the 400 ms of the rule for timer granularity.
    QVERIFY(t.elapsed() >= 390);
    QCOMPARE(h.rx().mid(5, 9), QByteArray("VER1.00  "));
}

void TstFaults::powerCycle()
{
    devsim::SimConfig c = fastConfig();
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(toCommandState(sim, h));
    // power lost at the programming selection: the old firmware is valid
    // (nothing erased), so the module comes back in its application
    sim.addFault(rule(EventKind::BootSelectProgram, 1, FaultAction::PowerCycle));
    // Power fails before the answer, so the host gets nothing and not an error.
    QVERIFY(h.exchange(hex("43"), 1, 200).isEmpty());
    QVERIFY(waitFor([&] { return sim.isRunning() && !sim.inBootProgram(); }));
    // The restart puts the module back at 19,200 while the host's side is still at 115,200 from
    // the matching. The speed must be set again before the application can be reached.
    QCOMPARE(sim.uartBitRate(), 19200);
    // with a half-erased flash it comes back in the boot program
    QVERIFY(h.setSpeedCode(0x1));
    QVERIFY(toCommandState(sim, h));
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    // The first block is really erased and the second cuts the power, which leaves an application
    // that is no longer valid.
    sim.addFault(rule(EventKind::BootEraseBlock, 2, FaultAction::PowerCycle));
    QCOMPARE(h.exchange(bootFrame(0x59, be32(0xFFFFB800u)), 1), hex("06"));
    QVERIFY(h.exchange(bootFrame(0x59, be32(0xFFFFB000u)), 1, 200).isEmpty());
    QVERIFY(waitFor([&] { return sim.isRunning(); }));
    QVERIFY(sim.inBootProgram());
    // Not 0x3F, the command state it was in: the boot program has started afresh, and the host
    // would have to match the bit rate again.
    QCOMPARE(sim.bootStateCode(), std::uint8_t(0x11));
}

void TstFaults::udpActions()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    Host h(sim);
    // UDP needs no TCP connection, so this test never calls connect. Each rule fires once and is
    // spent, so the next can again ask for event 1.
    sim.addFault(rule(EventKind::UdpQuery, 1, FaultAction::UdpSilent));
    QVERIFY(h.udp(hex("000000F8"), 300).isEmpty());
    sim.addFault(rule(EventKind::UdpQuery, 1, FaultAction::UdpLate, 0, 400));
    QElapsedTimer t;
    t.start();
    h.udpSend(hex("000000F8"));
    // Nothing may arrive in the first 250 ms; the same reply is then picked up by the second wait.
    QVERIFY(h.udpWait(250).isEmpty());
    QCOMPARE(h.udpWait(1000).size(), 124); // the late reply still comes
    QVERIFY(t.elapsed() >= 390);
    QHostAddress from;
    sim.addFault(rule(EventKind::UdpQuery, 1, FaultAction::UdpForeign));
    const QByteArray foreign = h.udp(hex("000000F8"), 1000, &from);
    QCOMPARE(foreign.size(), 124);
    // The reply has its usual length but comes from another address than the module's, which a
    // host can notice only by checking the sender.
    QCOMPARE(from, QHostAddress(QStringLiteral("127.0.0.3")));
    // a lost setup write leaves the speed as it was
    QByteArray rec = sim.setupRecord();
    // The low four bits of byte 17 hold the speed code. The high four are kept, so 0x41 would
    // become 0x48.
    rec[17] = char((rec[17] & 0xF0) | 0x8);
    sim.addFault(rule(EventKind::UdpWrite, 1, FaultAction::UdpSilent));
    // The write is lost whole: there is no reply and the record is not stored. The same write sent
    // again then takes effect.
    QVERIFY(h.udp(hex("000000FD") + rec, 300).isEmpty());
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x1));
    QVERIFY(!h.udp(hex("000000FD") + rec).isEmpty());
    QCOMPARE(sim.xportSpeedCode(), std::uint8_t(0x8));
}

void TstFaults::tcpConnectFaults()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    sim.addFault(rule(EventKind::TcpConnect, 1, FaultAction::CloseConnection));
    // Both rules count every connection, so the one closed by the first rule is number 1 for this
    // rule too, and the next connection is number 2.
    sim.addFault(rule(EventKind::TcpConnect, 2, FaultAction::Silent));
    Host h(sim);
    // The result is not checked, because the module may close the connection before or after the
    // host sees it open.
    h.connect();
    QVERIFY(waitFor([&] { return !h.connected(); }));
    QVERIFY(h.connect());
    QVERIFY(h.exchange(kRomVersion, 17, 200).isEmpty()); // connected, but deaf
    // The deaf connection stays deaf; only a new one, the third, is outside both rules.
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kRomVersion, 17).size(), 17);
}

void TstFaults::keepOldData()
{
    devsim::DeviceSimulator sim(fastConfig());
    QVERIFY(sim.start());
    sim.addFault(rule(EventKind::RwEeprom, 1, FaultAction::KeepOldData));
    Host h(sim);
    QVERIFY(h.connect());
    const QByteArray before = sim.eeprom();
    // Forty bytes are 20 words, the 0x14 in the frame below.
    const QByteArray words(40, '\x5A');
    // The length is given explicitly because the header contains a zero byte, which would end a
    // plain string.
    const QByteArray block0 = rwFrame('N', QByteArray("\x83\x00\x01\x14", 4) + words);
    QCOMPARE(h.exchange(block0, 8).mid(2, 1), hex("30")); // acknowledged
    QCOMPARE(sim.eeprom(), before);                       // but not stored
    // The same write again, now without the rule, shows that the frame was good and only the
    // storing had been left out.
    QCOMPARE(h.exchange(block0, 8).mid(2, 1), hex("30"));
    QCOMPARE(sim.eeprom().left(40), words); // once only
    // A write the module refuses is still refused under the rule.
    sim.addFault(rule(EventKind::RwEeprom, 1, FaultAction::KeepOldData));
    // A two-word write is refused with 0x31. The rule must not turn that refusal into an
    // acknowledgement.
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x83\x00\x01\x02\x01\x02\x03\x04", 8)), 8).mid(2, 1), hex("31"));
}

void TstFaults::faultFile()
{
    QTemporaryFile f;
    QVERIFY(f.open());
    // Shows what the format allows: comments on their own line or after a rule, blank lines, names
    // in any case, a hex code, and a delay in milliseconds.
    f.write("# lose the second ROM version read\n"
            "RwRomVersion 2 silent\n"
            "\n"
            "BootCrc 1 CorruptByte code=FF   # every bit of the last byte\n"
            "udpquery 1 udplate delay=10 repeat\n");
    // Closing flushes the text for loadFaults to read; the file itself stays until f goes out of
    // scope.
    f.close();
    devsim::DeviceSimulator sim(fastConfig());
    QString error;
    QVERIFY2(sim.loadFaults(f.fileName(), &error), qPrintable(error));
    QVERIFY(sim.start());
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(kRomVersion, 17).size(), 17);
    QVERIFY(h.exchange(kRomVersion, 17, 200).isEmpty());
    QVERIFY(toCommandState(sim, h)); // its UDP queries come 10 ms late, still in time
    const QByteArray r = h.exchange(hex("9F"), 3);
    // The code FF flips all bits of the last byte, the low half of the CRC: 0x3C would arrive as
    // 0xC3.
    QCOMPARE(std::uint8_t(r[2]), std::uint8_t((sim.flashCrc() & 0xFF) ^ 0xFF));
    // The late replies do not disturb the host, so the trace is where the third rule can be seen
    // to have worked.
    QVERIFY(sim.traceLines().join('\n').contains("10 ms late"));
}

void TstFaults::faultFileErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown event") << QByteArray("Nothing 1 silent\n") << "unknown event";
    // Events are numbered from 1, so a count of 0 is refused.
    QTest::newRow("bad count") << QByteArray("BootCrc 0 silent\n") << "bad count";
    QTest::newRow("unknown action") << QByteArray("BootCrc 1 explode\n") << "unknown action";
    // The code has to fit in one byte, and 1FF does not.
    QTest::newRow("bad code") << QByteArray("BootCrc 1 ErrorReply code=1FF\n") << "bad code";
    QTest::newRow("too short") << QByteArray("BootCrc 1\n") << "expected";
}

void TstFaults::faultFileErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryFile f;
    QVERIFY(f.open());
    f.write("BootCrc 1 silent\n" + text);
    f.close();
    devsim::DeviceSimulator sim(fastConfig());
    QString error;
    QVERIFY(!sim.loadFaults(f.fileName(), &error));
    QVERIFY2(error.contains(message) && error.contains(":2:"), qPrintable(error));
    // nothing of a bad file is taken, not even its good first line
    QVERIFY(sim.start());
    // If the good first line had been kept, the CRC request at the end would get no reply.
    Host h(sim);
    QVERIFY(h.connect());
    QVERIFY(toCommandState(sim, h));
    QCOMPARE(h.exchange(hex("9F"), 3).size(), 3);
}

ZP4_TEST_GUILESS_MAIN(TstFaults)
#include "tst_faults.moc"
