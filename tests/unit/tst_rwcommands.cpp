// R/W command frames and EEPROM commands on the in-memory link against a
// scripted far end: frames byte for byte, reply lengths, reply codes, time-outs,
// and the guard digits kept out of every log line.

#include "core/appcore.h"
#include "rwrig.h"
#include "buildconfig.h"
#include "core/search/modulesearch.h"

#include <QtTest>
#include <functional>
#include "testmain.h"

namespace {

// Closes a reply frame: ETX, the sum of everything before it, CR.
QByteArray withTrailer(QByteArray r)
{
    // ETX goes in before the loop because the sum covers it. The CR is added afterwards and is not
    // counted.
    r.append(char(0x03));
    unsigned sum = 0;
    for (const char ch : r)
        sum += static_cast<std::uint8_t>(ch);
    // Only the low eight bits are sent. For code 0x30 and the text "VER1.00  " the bytes add up to
    // 0x2BB, so the frame carries BB.
    r.append(char(sum & 0xFF));
    r.append(char(0x0D));
    return r;
}

// Reply of the R/W firmware: 02 00 <code> <len> <data...> 03 <sum> 0D; the
// program reads the code and, for text replies, bytes 5..13 of a whole frame.
QByteArray textReply(std::uint8_t code, const QByteArray &nine)
{
    // The text must be exactly nine bytes. It then fills bytes 5 to 13, with ETX at 14, the sum at
    // 15 and CR at 16; textReplySums_data changes bytes by these positions.
    QByteArray r = hexBytes("02 00");
    r.append(char(code));
    // The length counts the 0x90 and the nine text bytes, but neither the header nor the trailer.
    r.append(char(0x0A));
    r.append(char(0x90));
    r.append(nine);
    return withTrailer(r); // 17 bytes
}

// A bare acknowledgement: everything but STX, the code and the CR stays zero, including the place
// of the sum. The commands answered with it are therefore judged by the code and the number of
// bytes, and a test that wants a time-out just asks for a shorter one.
QByteArray codeReply(std::uint8_t code, int length)
{
    QByteArray r(length, '\0');
    r[0] = 0x02;
    r[2] = char(code);
    r[length - 1] = 0x0D;
    return r;
}

// Builds the expected frame from the configured guard digits, so the test need not spell them out.
// The length 0A counts the 9B and nine digits, and the whole frame is 17 bytes, the number the
// tests wait for before they reply.
QByteArray progModeFrame()
{
    QByteArray f = hexBytes("02 00 4E 0A 9B") + QByteArray(BuildConfig::ProgGuard) + hexBytes("03");
    unsigned sum = 0;
    for (const char ch : f)
        sum += static_cast<std::uint8_t>(ch);
    return f + QByteArray(1, char(sum & 0xFF)) + hexBytes("0D");
}

// Words 0..61 of an EEPROM read reply for `count` words.
QByteArray eepromReadReply(std::uint8_t count, const QByteArray &words, std::uint8_t code = 0x30,
                           std::uint8_t echo = 0x83)
{
    // The words start at byte 7, after the echo, a 01 and the count. The sum is a fixed 00, so a
    // read that succeeds on this reply has not insisted on a right sum.
    QByteArray r = hexBytes("02 00");
    r.append(char(code));
    // Counts the echo, the 01, the count itself and two bytes for each word: 127 for 62 words. The
    // caller must pass words of just that size, as nothing here checks it.
    r.append(char(2 * count + 3));
    r.append(char(echo));
    r.append(char(0x01));
    r.append(char(count));
    r.append(words);
    r.append(hexBytes("03 00 0D"));
    return r; // 2 * count + 10 bytes
}

} // namespace

// Each test scripts the far end first, with the number of request bytes to wait for and the reply
// to give, and then runs the command. Replies are used in the order scripted, so the expectations
// must follow the order in which the commands are sent. Time is read from the rig, which lets
// waits be compared to the exact millisecond.
class TestRwCommands : public QObject {
    Q_OBJECT
private slots:
    void frameSum_data();
    void frameSum();
    void frames_data();
    void frames();
    void romVersionReply();
    void textReplySums_data();
    void textReplySums();
    void romVersionShortReplyTimesOut();
    void operationModeRefusalReturnsAtOnce();
    void progModeReplies();
    void guardDigitsNeverLogged();
    void probe();
    void eepromReadReplies();
    void eepromWriteTooLongForAFrame();
    void initEepromReadBack_data();
    void initEepromReadBack();
    void menuCommands();
    void supportedModel_data();
    void supportedModel();
};

// The sum runs from STX through ETX and keeps the low eight bits. In the first row 02 + 4F + 02 +
// 90 + 03 gives E6.
void TestRwCommands::frameSum_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("sum");
    QTest::newRow("ROM version") << hexBytes("02 00 4F 02 90 00 03") << 0xE6;
    QTest::newRow("model name") << hexBytes("02 00 4F 01 93 03") << 0xE8;
    QTest::newRow("operation mode") << hexBytes("02 00 4E 07 00 00 00 08 01 00 00 03") << 0x63;
    // The bytes add up to 0x253, of which 53 remains.
    QTest::newRow("wraps") << hexBytes("02 00 4E 02 FF FF 03") << 0x53;
}

void TestRwCommands::frameSum()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, sum);
    // No size is passed, so the function has to find the end from the frame itself. It must be
    // given a whole frame, up to and including ETX.
    QCOMPARE(int(RwProtocol::frameSum(reinterpret_cast<const std::uint8_t *>(frame.constData()))), sum);
}

// Each row pairs a command with its exact request and the shortest whole reply it accepts: 17
// bytes for texts, 7 for the operation mode, 6 for the programming mode, 8 for EEPROM
// initialisation and writes, 134 for a read of 62 words.
void TestRwCommands::frames_data()
{
    using Cmd = std::function<bool(ModuleContext &)>;
    QTest::addColumn<Cmd>("command");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    // Static because the commands run only after this function has returned. It also lets the
    // lambdas use the buffer without capturing it. 124 bytes hold the 62 words read.
    static std::uint8_t words[124];
    const QByteArray nine("B460     ");
    QTest::newRow("GetRomVersion") << Cmd([](ModuleContext &c) { return c.readRomVersion(false); })
                                   << hexBytes("02 00 4F 02 90 00 03 E6 0D") << textReply(0x30, nine);
    QTest::newRow("GetModelName") << Cmd([](ModuleContext &c) { return c.readModelName(false); })
                                  << hexBytes("02 00 4F 01 93 03 E8 0D") << textReply(0x30, nine);
    QTest::newRow("SetOperationMode probe values")
        << Cmd([](ModuleContext &c) { return c.rw().setOperationMode(false, 0, 0, 8, 0); })
        << hexBytes("02 00 4E 07 00 00 00 08 01 00 00 03 63 0D") << codeReply(0x30, 7);
    // Gives every argument a value of its own, so swapped ones would show. The flag appears as 10
    // in byte 4, and 0x1234 is sent high byte first.
    QTest::newRow("SetOperationMode flag and value")
        << Cmd([](ModuleContext &c) { return c.rw().setOperationMode(true, 1, 2, 3, 0x1234); })
        << hexBytes("02 00 4E 07 10 01 02 03 01 12 34 03 B7 0D") << codeReply(0x30, 7);
    QTest::newRow("SetProgMode") << Cmd([](ModuleContext &c) { return c.rw().setProgMode(); }) << progModeFrame()
                                 << codeReply(0x30, 6);
    QTest::newRow("EepromInitCmd") << Cmd([](ModuleContext &c) { return c.rw().eepromInit(false); })
                                   << hexBytes("02 00 4E 01 71 03 C5 0D") << codeReply(0x30, 8);
    // Scan mode adds a byte 01 after the 71, and the length grows from 1 to 2 with it.
    QTest::newRow("EepromInitCmd scan mode") << Cmd([](ModuleContext &c) { return c.rw().eepromInit(true); })
                                             << hexBytes("02 00 4E 02 71 01 03 C7 0D") << codeReply(0x30, 8);
    // The four counted bytes are the command 83, the block, a 01 and the word count, 3E for 62.
    QTest::newRow("EepromReadCmd FE") << Cmd([](ModuleContext &c) { return c.rw().eepromRead(0xFE, 62, words); })
                                      << hexBytes("02 00 4F 04 83 FE 01 3E 03 18 0D")
                                      << eepromReadReply(62, QByteArray(124, 'a'));
    QTest::newRow("EepromReadCmd FF") << Cmd([](ModuleContext &c) { return c.rw().eepromRead(0xFF, 62, words); })
                                      << hexBytes("02 00 4F 04 83 FF 01 3E 03 19 0D")
                                      << eepromReadReply(62, QByteArray(124, 'b'));
    // The length is four plus two bytes for each word: 08 for two words.
    // eepromWriteTooLongForAFrame tests where this no longer fits its byte.
    QTest::newRow("EepromWriteCmd block 0")
        << Cmd([](ModuleContext &c) {
               const std::uint8_t data[] = {0x11, 0x22, 0x33, 0x44};
               return c.rw().eepromWrite(0, 2, data);
           })
        << hexBytes("02 00 4E 08 83 00 01 02 11 22 33 44 03 8B 0D") << codeReply(0x30, 8);
}

// The command must both accept the reply and have sent exactly the expected bytes. They are
// compared as spaced hex so that a mismatch can be read in the test's output.
void TestRwCommands::frames()
{
    using Cmd = std::function<bool(ModuleContext &)>;
    QFETCH(Cmd, command);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    RwRig rig;
    QVERIFY(rig.open());
    rig.peer->expect(frame.size(), reply);
    QVERIFY(command(*rig.module));
    QCOMPARE(spacedHex(rig.peer->received()), spacedHex(frame));
}

void TestRwCommands::romVersionReply()
{
    RwRig rig;
    // Set before the link is opened. With debug off, the log holds the result line alone and can
    // be compared whole.
    rig.flags.debug = false;
    QVERIFY(rig.open());
    rig.peer->expect(9, textReply(0x30, "VER1.00  "));
    QVERIFY(rig.module->readRomVersion(true));
    QCOMPARE(QByteArray(rig.module->romVersion()), QByteArray("VER1.00  "));
    QCOMPARE(rig.view.log, QStringList{"ROM Version : VER1.00  "});

    rig.peer->expect(8, textReply(0x30, "B460     "));
    QVERIFY(rig.module->readModelName(true));
    QCOMPARE(QByteArray(rig.module->modelName()), QByteArray("B460     "));
    QCOMPARE(rig.view.log.last(), QString("Module : B460     "));

    // Control characters from the module are shown as escapes, trailing
    // zero bytes not at all; the stored text keeps the true bytes.
    const QByteArray hostile("V\x1b" "c\x07\xff\0\0\0\0", 9);
    rig.peer->expect(9, textReply(0x30, hostile));
    QVERIFY(rig.module->readRomVersion(true));
    // The length is given because the text holds zero bytes. Without it the copy would end at the
    // first one and the rest would go unchecked.
    QCOMPARE(QByteArray(rig.module->romVersion(), 9), hostile);
    QCOMPARE(rig.view.log.last(), QString("ROM Version : V\\x1Bc\\x07\\xFF"));
    rig.peer->expect(8, textReply(0x30, hostile));
    QVERIFY(rig.module->readModelName(true));
    QCOMPARE(rig.view.log.last(), QString("Module : V\\x1Bc\\x07\\xFF"));
}

// A right sum settles the text at once. After a wrong one the request is repeated, three times in
// all at most, until two replies carry the same text. Failing that, the first text is taken. The
// requests column makes sure that no more is asked than needed.
void TestRwCommands::textReplySums_data()
{
    QTest::addColumn<QList<QByteArray>>("replies"); // one per request, in order
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("text");          // empty: the read fails
    QTest::addColumn<QString>("lastLine");
    // A reply whose sum is not ours: a firmware summing its own way, or a
    // byte damaged on the line.
    auto ownSum = [](const QByteArray &nine) {
        QByteArray r = textReply(0x30, nine);
        // Byte 15 is the sum. Flipping bits in it always makes it wrong and leaves the text as it
        // was.
        r[15] = char(r.at(15) ^ 0x5A);
        return r;
    };
    const QByteArray good = textReply(0x30, "VER2.00  ");
    // Byte 7 is the third letter of the text, so VER turns into VES while the sum still belongs to
    // VER.
    const QByteArray damaged = textReply(0x30, "VER2.00  ").replace(7, 1, "S"); // sum no longer fits
    const QString shown = QStringLiteral("ROM Version : VER2.00  ");
    QTest::newRow("right sum: one request") << QList<QByteArray>{good} << 1 << QByteArray("VER2.00  ") << shown;
    QTest::newRow("own sum, alike twice") << QList<QByteArray>{ownSum("VER2.00  "), ownSum("VER2.00  ")} << 2
                                          << QByteArray("VER2.00  ") << shown;
    QTest::newRow("damaged, then right") << QList<QByteArray>{damaged, good} << 2 << QByteArray("VER2.00  ")
                                         << shown;
    QTest::newRow("damaged, then alike twice")
        << QList<QByteArray>{damaged, ownSum("VER2.00  "), ownSum("VER2.00  ")} << 3 << QByteArray("VER2.00  ")
        << shown;
    // The third text is compared with the first as well, not only with the one just before it.
    QTest::newRow("first and third alike") << QList<QByteArray>{ownSum("VER2.00  "), damaged, ownSum("VER2.00  ")}
                                           << 3 << QByteArray("VER2.00  ") << shown;
    // No better read to be had: the first text stands, as a single read
    // would have taken it.
    QTest::newRow("three different texts")
        << QList<QByteArray>{ownSum("VER2.00  "), damaged, ownSum("VER2.0X  ")} << 3 << QByteArray("VER2.00  ")
        << shown;
    // The second request gets no answer at all. The first text is still returned, damaged as it
    // is, and no third request follows.
    QTest::newRow("no reply to the second request") << QList<QByteArray>{damaged, QByteArray()} << 2
                                                    << QByteArray("VES2.00  ")
                                                    << QStringLiteral("ROM Version : VES2.00  ");
}

void TestRwCommands::textReplySums()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, requests);
    QFETCH(QByteArray, text);
    QFETCH(QString, lastLine);
    RwRig rig;
    QVERIFY(rig.open());
    for (const QByteArray &reply : replies)
        rig.peer->expect(9, reply);
    // Nine characters and the closing zero. The old content makes it visible whether a failed read
    // has touched the buffer.
    char version[10] = "OLD      ";
    QCOMPARE(rig.module->rw().readRomVersion(true, version), !text.isEmpty());
    rig.peer->pause(2000); // a further request would show here (only three replies are scripted)
    // The link collects every byte sent, so the request repeated this many times checks the number
    // of tries and the form of each.
    QCOMPARE(rig.peer->received(), hexBytes("02 00 4F 02 90 00 03 E6 0D").repeated(requests));
    QCOMPARE(QByteArray(version), text.isEmpty() ? QByteArray("OLD      ") : text);
    QCOMPARE(rig.view.log.last(), lastLine);

    // The model read takes its text the same way.
    RwRig model;
    QVERIFY(model.open());
    // The same replies serve here, as the read does not care whether the text is a model name.
    // Only the request is shorter, 8 bytes instead of 9.
    for (const QByteArray &reply : replies)
        model.peer->expect(8, reply);
    char name[10] = "OLD      ";
    QCOMPARE(model.module->rw().readModelName(false, name), !text.isEmpty());
    model.peer->pause(2000);
    QCOMPARE(model.peer->received(), hexBytes("02 00 4F 01 93 03 E8 0D").repeated(requests));
}

void TestRwCommands::romVersionShortReplyTimesOut()
{
    RwRig rig;
    QVERIFY(rig.open());
    char version[10] = "OLD      ";
    // 16 of the 17 bytes: only the CR is missing. The text is already complete, yet it must not be
    // used.
    rig.peer->expect(9, textReply(0x30, "VER9.99  ").left(16));
    const std::uint32_t start = rig.now();
    QVERIFY(!rig.module->rw().readRomVersion(true, version));
    const std::uint32_t ms = rig.now() - start;
    QCOMPARE(ms, 1000u);
    QCOMPARE(rig.view.log, QStringList{"Time Over(10)"});
    // On failure the caller's buffer keeps what it held.
    QCOMPARE(QByteArray(version), QByteArray("OLD      "));

    // The model read is silent on a time-out.
    rig.view.log.clear();
    // An empty reply stands for a module that does not answer.
    rig.peer->expect(8, QByteArray());
    QVERIFY(!rig.module->readModelName(true));
    QVERIFY(rig.view.log.isEmpty());
}

// A complete reply with a code other than 0x30 must end the wait at once. Waiting on for an
// acknowledgement would show as time passed.
void TestRwCommands::operationModeRefusalReturnsAtOnce()
{
    RwRig rig;
    QVERIFY(rig.open());
    rig.peer->expect(14, codeReply(0x31, 7));
    const std::uint32_t start = rig.now();
    QVERIFY(!rig.module->rw().setOperationMode(false, 0, 0, 8, 0));
    QCOMPARE(rig.now() - start, 0u); // judged on the reply code
    QVERIFY(rig.view.log.isEmpty());
}

// One byte too few leads to the full wait of 1500 ms, longer than the 1000 ms of the version read.
// A whole reply is judged by its code: 0x30 succeeds, 0x15 fails without a time-out line.
void TestRwCommands::progModeReplies()
{
    RwRig rig;
    QVERIFY(rig.open());
    rig.peer->expect(17, codeReply(0x30, 5));
    const std::uint32_t start = rig.now();
    QVERIFY(!rig.module->rw().setProgMode());
    const std::uint32_t ms = rig.now() - start;
    QCOMPARE(ms, 1500u);
    QCOMPARE(rig.view.log, QStringList{"Time Over(10)"});

    rig.view.log.clear();
    rig.peer->expect(17, codeReply(0x30, 6));
    QVERIFY(rig.module->rw().setProgMode());
    QCOMPARE(rig.view.log, QStringList{"ACK Recieve"});

    rig.view.log.clear();
    rig.peer->expect(17, codeReply(0x15, 6));
    QVERIFY(!rig.module->rw().setProgMode());
    QCOMPARE(rig.view.log, QStringList{"Error"});
}

void TestRwCommands::guardDigitsNeverLogged()
{
    RwRig rig;
    // Both dumps print raw frame bytes, so they are the likeliest place for the digits to slip
    // out.
    rig.flags.transmit = true;
    rig.flags.receive = true;
    QVERIFY(rig.open());
    rig.peer->expect(17, codeReply(0x30, 6));
    QVERIFY(rig.module->rw().setProgMode());
    QCOMPARE(rig.peer->received(), progModeFrame()); // the device does get the digits

    // The sum is masked with the digits: it would give their digit sum away.
    const QString masked = "02 00 4E 0A 9B " + QString("** ").repeated(9) + "03 ** 0D ";
    // The first three lines are the command's name, its own dump of the frame and the dump made
    // when sending. Both dumps need the mask.
    QCOMPARE(rig.view.log.mid(0, 3), (QStringList{"ST_PROG_MODE: ", masked, "TX: " + masked}));
    const QString guard = QString::fromLatin1(BuildConfig::ProgGuard);
    const QString guardHex = QString::fromLatin1(spacedHex(QByteArray(BuildConfig::ProgGuard)));
    // Looks through every line, including those written after the reply, for the digits as text
    // and as hex.
    for (const QString &line : rig.view.log) {
        QVERIFY2(!line.contains(guard), qPrintable(line));
        QVERIFY2(!line.contains(guardHex.left(8)), qPrintable(line)); // not even three digits in a row
    }
}

// The probe sends the operation mode command twice and then reads the version. The blocks cover a
// closed link, a refusal of the first command and a refusal of the second.
void TestRwCommands::probe()
{
    {
        // Closed link: nothing is sent, no wait.
        RwRig rig;
        const std::uint32_t start = rig.now();
        QVERIFY(!rig.module->probeRw());
        QCOMPARE(rig.now() - start, 0u);
        // The probe does not open the link by itself.
        QCOMPARE(rig.peer->connections(), 0);
    }
    {
        // Only the second operation mode command counts.
        RwRig rig;
        rig.flags.debug = false;
        QVERIFY(rig.open());
        // The refusal of the first command must not end the probe.
        rig.peer->expect(14, codeReply(0x31, 7));
        rig.peer->expect(14, codeReply(0x30, 7));
        rig.peer->expect(9, textReply(0x30, "VER1.00  "));
        QVERIFY(rig.module->probeRw());
        QCOMPARE(rig.view.log, QStringList{"ROM Version : VER1.00  "});
    }
    {
        // A refused second command ends the probe without a version read.
        RwRig rig;
        QVERIFY(rig.open());
        rig.peer->expect(14, codeReply(0x30, 7));
        rig.peer->expect(14, codeReply(0x31, 7));
        QVERIFY(!rig.module->probeRw());
        // Two commands of 14 bytes. A version read would have added nine more.
        QCOMPARE(rig.peer->received().size(), 28);
    }
}

// Starts from one good reply and spoils a single thing in each further case, so each failure can
// have only one cause.
void TestRwCommands::eepromReadReplies()
{
    // The two halves of each word differ, so a read that swapped them would be noticed.
    const QByteArray words = QByteArray::fromHex(QByteArray("0102").repeated(62));
    struct Case {
        const char *name;
        QByteArray reply;
        bool ok;
    };
    const Case cases[] = {
        {"good", eepromReadReply(62, words), true},
        {"refused", eepromReadReply(62, words, 0x31), false},
        {"wrong command echo", eepromReadReply(62, words, 0x30, 0x84), false},
        {"wrong count echo", eepromReadReply(62, words).replace(6, 1, "\x3D"), false},
        {"one byte short of 134", eepromReadReply(62, words).left(133), false},
    };
    for (const Case &c : cases) {
        // A new rig for each case, so that neither leftover bytes nor passed time reach the next
        // one.
        RwRig rig;
        QVERIFY(rig.open());
        rig.peer->expect(11, c.reply);
        std::uint8_t buffer[124] = {};
        QCOMPARE(rig.module->rw().eepromRead(0xFF, 62, buffer), c.ok);
        // Only a successful read promises anything about the buffer.
        if (c.ok)
            QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 124), words);
    }
}

void TestRwCommands::eepromWriteTooLongForAFrame()
{
    RwRig rig;
    QVERIFY(rig.open());
    std::uint8_t data[512] = {};
    QVERIFY(!rig.module->rw().eepromWrite(0xFF, 126, data)); // N would be 256
    // Gives anything sent late the time to show up before the link is found empty. A refused write
    // must send no part of its frame.
    rig.peer->pause(50);
    QVERIFY(rig.peer->received().isEmpty());
}

// Every command acknowledged: only the two read-backs can tell that what
// the module holds is not what was written.
void TestRwCommands::initEepromReadBack_data()
{
    QTest::addColumn<int>("differs"); // 0 none, 1 the factory read-back, 2 the EEPROM read-back
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("reads"); // read commands sent: the sequence ends at the first difference
    // The five reads are the two blocks before the initialisation, one block after it and the two
    // read-backs. If the first read-back differs, the second is no longer asked for, which leaves
    // four.
    QTest::newRow("both as written") << 0 << true << 5;
    QTest::newRow("factory copy differs") << 1 << false << 4;
    QTest::newRow("EEPROM differs") << 2 << false << 5;
}

// Runs the whole sequence against scripted contents: save both blocks, initialise, read what the
// module made, write both blocks back, read them again. The read-backs are built here
// independently, so the sequence succeeds only if it merged the same bytes.
void TestRwCommands::initEepromReadBack()
{
    QFETCH(int, differs);
    QFETCH(bool, ok);
    QFETCH(int, reads);
    // Different seeds give the three blocks different bytes throughout the ranges merged below, so
    // a byte taken from the wrong block is noticed there. The values wrap at 256.
    auto pattern = [](int seed) {
        QByteArray b(124, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = char(i * seed + 1);
        return b;
    };
    const QByteArray factory = pattern(3), eeprom = pattern(5), fresh = pattern(7);
    // Both ends of a range belong to it, hence the + 1. These bytes come from the block read after
    // the initialisation and the others from the saved image. The image is passed by value, so the
    // original stays as it was for the replies to the first reads.
    auto withFresh = [&fresh](QByteArray image) {
        for (const auto &range : {std::pair{50, 51}, {62, 63}, {78, 79}, {80, 123}})
            image.replace(range.first, range.second - range.first + 1,
                          fresh.mid(range.first, range.second - range.first + 1));
        return image;
    };
    QByteArray factoryBack = withFresh(factory), eepromBack = withFresh(eeprom);
    // One flipped bit is enough to count as a difference. Byte 0 here and byte 10 below lie
    // outside the ranges taken from the fresh block, so they hold saved content.
    if (differs == 1)
        factoryBack[0] = char(factoryBack.at(0) ^ 1);
    if (differs == 2)
        eepromBack[10] = char(eepromBack.at(10) ^ 1);

    // The clock and the view are declared before the core that works with them, so they are
    // destroyed after it.
    FakeClock clock;
    TestView view;
    auto link = std::make_unique<MemoryLink>(clock);
    // Taken before the link is moved into the core. The pointer is empty from then on, but the
    // object lives on in the core and can still be scripted through this reference.
    MemoryLink &peer = *link;
    AppCore core(&view, std::move(link));
    QVERIFY(core.module().openLink());
    peer.expect(11, eepromReadReply(62, factory));
    peer.expect(11, eepromReadReply(62, eeprom));
    peer.expect(8, codeReply(0x30, 8)); // initialisation
    peer.expect(11, eepromReadReply(62, fresh));
    // Five writes cover the two blocks: 62 words, then 20 + 10 + 8 + 24, which is 62 again. A
    // write request is eleven bytes longer than its data, so 62 words make 135.
    for (const int words : {62, 20, 10, 8, 24})
        peer.expect(2 * words + 11, codeReply(0x30, 8));
    peer.expect(11, eepromReadReply(62, factoryBack));
    peer.expect(11, eepromReadReply(62, eepromBack));
    QCOMPARE(core.initEeprom(), ok);
    // 303 bytes of writes, 8 of initialisation and 11 for each read: 366 in all with five reads,
    // 355 with four.
    QCOMPARE(peer.received().size(), reads * 11 + 8 + (135 + 51 + 31 + 27 + 59)); // init and every write ran
}

// Runs the menu's actions through the core and checks the line each one leaves in the log, since
// the user sees its outcome there.
void TestRwCommands::menuCommands()
{
    FakeClock clock;
    TestView view;
    auto link = std::make_unique<MemoryLink>(clock);
    MemoryLink &peer = *link;
    AppCore core(&view, std::move(link));
    ModuleContext *c = &core.module();
    QVERIFY(c->openLink());

    peer.expect(9, textReply(0x30, "VER1.00  "));
    core.readRomVersion();
    QCOMPARE(view.log.last(), QString("ROM Verision : VER1.00  "));
    // Nine bytes again. The escapes must appear on this path too, and the two trailing blanks are
    // kept, unlike trailing zero bytes.
    peer.expect(9, textReply(0x30, QByteArray("V\x1b]0;X\x07  ")));
    core.readRomVersion();
    QCOMPARE(view.log.last(), QString("ROM Verision : V\\x1B]0;X\\x07  "));

    peer.expect(17, codeReply(0x30, 6));
    core.enterBootMode();
    QCOMPARE(view.log.last(), QString("SetProgMode :  : OK"));
    peer.expect(17, codeReply(0x31, 6));
    core.enterBootMode();
    QCOMPARE(view.log.last(), QString("SetProgMode :  : NG"));

    core.closeLink();
    QCOMPARE(view.log.last(), QString("Clse COM Port"));
    QVERIFY(c->link().isOpen()); // the menu's close leaves the connection as it is

    // A failed version read adds nothing.
    const int lines = view.log.size();
    // With no reply the log must not grow at all, not even by a time-out line.
    peer.expect(9, QByteArray());
    core.readRomVersion();
    QCOMPARE(view.log.size(), lines);
}

// A supported answer starts with B460 and has nothing but blanks and zero bytes after it, in any
// mixture. The expected results are the same whichever of the two a module pads with.
void TestRwCommands::supportedModel_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("supported");
    QTest::newRow("B460 and five blanks") << QByteArray("B460     ") << true;
    // The size is given because the literal contains zero bytes. Without it the array would end at
    // the first one and the padding would not be tested.
    QTest::newRow("B460 and zero bytes") << QByteArray("B460\0\0\0\0\0", 9) << true;
    QTest::newRow("B460, blanks, zero bytes") << QByteArray("B460 \0\0 \0", 9) << true;
    // This row and the next ones are beginnings of the right name. A comparison over only as many
    // characters as the module sent would accept them, and the empty answer too.
    QTest::newRow("B46") << QByteArray("B46\0\0\0\0\0\0", 9) << false;
    QTest::newRow("B4") << QByteArray("B4\0\0\0\0\0\0\0", 9) << false;
    QTest::newRow("B") << QByteArray("B\0\0\0\0\0\0\0\0", 9) << false;
    QTest::newRow("B4 and blanks") << QByteArray("B4       ") << false;
    QTest::newRow("empty") << QByteArray(9, '\0') << false;
    QTest::newRow("blanks only") << QByteArray(9, ' ') << false;
    QTest::newRow("longer model") << QByteArray("B4601    ") << false;
    // A comparison that stops at the first zero byte would miss the text behind it.
    QTest::newRow("B460 then text after a zero") << QByteArray("B460\0XYZW", 9) << false;
    QTest::newRow("leading blank") << QByteArray(" B460    ") << false;
    QTest::newRow("lower case") << QByteArray("b460     ") << false;
}

void TestRwCommands::supportedModel()
{
    QFETCH(QByteArray, model);
    QFETCH(bool, supported);
    // The length goes along with the pointer, as a zero byte does not mark the end of the answer.
    QCOMPARE(isSupportedModel(model.constData(), int(model.size())), supported);
}

ZP4_TEST_GUILESS_MAIN(TestRwCommands)
#include "tst_rwcommands.moc"
