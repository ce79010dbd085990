// X-Port speed codes, identity reply decoding and the UDP log sink.

#include "testview.h"
#include "core/xport/xportexchange.h"
#include "core/xport/xportidentity.h"

#include <QtTest>
#include "testmain.h"

// Feeds hand-built bytes to the X-Port code and compares return values, decoded fields and log
// lines; no reply is read from a network. Qt Test calls each private slot, and repeats it for
// every row of the slot with the same name plus _data, so the column names there have to match the
// QFETCH names. The decoder is reached in two ways: through XPortExchange, which also logs, and
// through parseXPortIdentity, whose result holds the fields.
class TestXPortParse : public QObject {
    Q_OBJECT

private slots:
    void speedCodes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        QTest::newRow("9600") << 0 << 0x2;
        QTest::newRow("19200") << 1 << 0x1;
        QTest::newRow("38400") << 2 << 0x0;
        QTest::newRow("57600") << 3 << 0x9;
        QTest::newRow("115200") << 4 << 0x8;
        // Indexes outside 0 to 4, on either side, give 0x1, the same code as 19200.
        QTest::newRow("5") << 5 << 0x1;
        QTest::newRow("7") << 7 << 0x1;
        QTest::newRow("-1") << -1 << 0x1;
    }
    void speedCodes()
    {
        QFETCH(int, index);
        QFETCH(int, code);
        QCOMPARE(int(xportSpeedCode(index)), code);
    }

    void identityReply()
    {
        // Declared before the exchange that writes to its sink, so it is destroyed after it.
        TestView view;
        XPortExchange udp(nullptr, view.sink(), "127.0.0.2");
        std::uint8_t d[40] = {};
        d[3] = 0xF7;
        // The minor digit is the high nibble: 0x52 gives 5, which with the 1 in the next byte
        // reads 1.5.
        d[6] = 0x52;
        d[7] = 1;
        d[8] = 'X';
        d[9] = '5';
        const std::uint8_t mac[] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        // The MAC fills bytes 24 to 29, so 30 is the shortest reply that holds all of it.
        std::copy(mac, mac + 6, d + 24);

        QVERIFY(!udp.parseIdentityReply(29, d)); // one byte short
        QVERIFY(view.log.isEmpty());
        d[3] = 0xF8;
        QVERIFY(!udp.parseIdentityReply(30, d)); // not an identity reply
        QVERIFY(view.log.isEmpty());

        d[3] = 0xF7;
        QVERIFY(udp.parseIdentityReply(30, d));
        QCOMPARE(view.log, (QStringList{"ID : X5", "Firmware : 1.5", "MAC Address : 0A-1B-2C-3D-4E-5F"}));
        QCOMPARE(udp.macAddress(), QString("0A-1B-2C-3D-4E-5F"));

        // Anyone can send one: control bytes show as escapes in the log,
        // while the decoded identity keeps them.
        view.log.clear();
        d[8] = 0x1B;
        d[9] = 0x07;
        d[7] = 0x9B; // major "digit" 0xCB, a letter of Latin-1
        QVERIFY(udp.parseIdentityReply(30, d));
        QCOMPARE(view.log.mid(0, 2), (QStringList{"ID : \\x1B\\x07", "Firmware : \\x9B.5"}));
        QCOMPARE(parseXPortIdentity(d, 30)->id, QString(QChar(0x1B)) + QChar(0x07));
        QCOMPARE(parseXPortIdentity(d, 30)->firmware, QString(QChar(0xCB)) + ".5");
    }

    // The firmware's digits are numbers plus 0x30: shown as such while that
    // is visible ASCII, otherwise as the byte the X-Port sent.
    void firmwareShown_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("byte6");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1.5") << 1 << 0x52 << "1.5";
        // 0xF0 >> 4 is 15, and 15 + 0x30 = 0x3F, the question mark.
        QTest::newRow("minor 15") << 2 << 0xF0 << "2.?";
        // 0x4E + 0x30 = 0x7E is the highest sum shown as a character; one more makes 0x7F, and the
        // raw byte is shown instead.
        QTest::newRow("last visible") << 0x4E << 0x00 << "~.0";
        QTest::newRow("DEL") << 0x4F << 0x00 << "\\x4F.0";
        QTest::newRow("C1 control") << 0x5A << 0x10 << "\\x5A.1";
        QTest::newRow("Latin-1 letter") << 0x9B << 0x50 << "\\x9B.5";
        QTest::newRow("past Latin-1") << 0xFF << 0x50 << "\\xFF.5";
        // 0x2C + 0x30 = 0x5C is visible ASCII but still escaped: a bare backslash would look like
        // the start of an escape.
        QTest::newRow("backslash") << 0x2C << 0x00 << "\\x2C.0";
    }
    void firmwareShown()
    {
        QFETCH(int, major);
        QFETCH(int, byte6);
        QFETCH(QString, shown);
        std::uint8_t d[30] = {};
        d[3] = 0xF7;
        d[6] = std::uint8_t(byte6);
        d[7] = std::uint8_t(major);
        const std::optional<XPortIdentity> identity = parseXPortIdentity(d, 30);
        QVERIFY(identity);
        QCOMPARE(identity->shownFirmware(), shown);
        QCOMPARE(identity->firmwareMajor, std::uint8_t(major));
    }

    void udpLogAlwaysAppendsAndKeeps1000Lines()
    {
        TestView view;
        XPortExchange udp(nullptr, view.sink(), "127.0.0.2");
        // With 1000 lines in the log, the next addLog starts it afresh: only "after" remains, and
        // "next" then joins it as the second line.
        for (int i = 0; i < 1000; ++i)
            view.log << QString::number(i);
        udp.addLog("after");
        QCOMPARE(view.log, QStringList{"after"});
        udp.addLog("next");
        QCOMPARE(view.log.size(), 2);

        XPortExchange headless(nullptr, nullptr, "127.0.0.2");
        headless.addLog("nowhere"); // must not crash
    }
};

ZP4_TEST_GUILESS_MAIN(TestXPortParse)
#include "tst_xportparse.moc"
