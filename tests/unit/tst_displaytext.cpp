// Texts from devices, files and the network on their way to a log line,
// a terminal or a box; addresses read from text.

#include "core/settings/ipv4address.h"
#include "fleet/targets.h"
#include "core/text/displaytext.h"

#include <QtTest>
#include "testmain.h"

#include <algorithm>

namespace {

// The result of parse is dropped, so pass well-formed literals: a typo here does not stop the test
// but turns up later as a wrong address or mask in a comparison.
std::uint32_t net(const char *text)
{
    std::uint32_t a = 0;
    Ipv4::parse(QString::fromLatin1(text), &a);
    return a;
}

} // namespace

// QtTest runs each slot once for every row that its _data partner adds. QFETCH finds a column by
// name and type, so a column renamed or retyped in one of the two must change in the other.
class TestDisplayText : public QObject {
    Q_OBJECT

private slots:
    void fromDevice_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain version") << QByteArray("VER2.00  ") << QStringLiteral("VER2.00  ");
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, \x1bc would swallow the c of cVER.
        QTest::newRow("terminal reset") << QByteArray("\x1b" "cVER") << QStringLiteral("\\x1BcVER");
        QTest::newRow("title change") << QByteArray("\x1b]0;pwn\x07") << QStringLiteral("\\x1B]0;pwn\\x07");
        QTest::newRow("line breaks") << QByteArray("A\r\nB") << QStringLiteral("A\\x0D\\x0AB");
        QTest::newRow("DEL and high bytes") << QByteArray("\x7f\x80\xff") << QStringLiteral("\\x7F\\x80\\xFF");
        // The length is given because a QByteArray made from a bare char pointer ends at the first
        // zero byte. Four characters and five zeros make the 9.
        QTest::newRow("trailing zeros dropped") << QByteArray("B460\0\0\0\0\0", 9) << QStringLiteral("B460");
        // Split for the same kind of reason: \060 in one piece is the octal escape for the
        // character 0. The five bytes are B, 4, zero, 6, 0, and a zero with text after it must
        // stay visible.
        QTest::newRow("inner zero shown") << QByteArray("B4\0" "60", 5) << QStringLiteral("B4\\x0060");
        // The backslash itself is escaped, so a device that sends the four characters \x1B cannot
        // be mistaken for one that sends the byte 0x1B.
        QTest::newRow("backslash escaped") << QByteArray("\\x1B") << QStringLiteral("\\x5Cx1B");
        QTest::newRow("all zeros") << QByteArray(9, '\0') << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void fromDevice()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(DisplayText::fromDevice(bytes), shown);
        // Checked apart from the expected text, so a new row whose expectation is itself wrong
        // still fails if anything outside printable ASCII gets through. An empty result passes
        // without a turn of the loop.
        for (QChar c : DisplayText::fromDevice(bytes))
            QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    }

    void sanitize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Here printable text beyond ASCII stays as it is, unlike in fromDevice, where the bytes
        // 0x80 and 0xFF come out as escapes.
        QTest::newRow("japanese file name") << QStringLiteral("/home/作業/新ファーム.mot")
                                            << QStringLiteral("/home/作業/新ファーム.mot");
        QTest::newRow("escape in name") << QStringLiteral("a\x1b[2Jb.hex") << QStringLiteral("a\\x1B[2Jb.hex");
        QTest::newRow("newline in name") << QStringLiteral("a\nOK.hex") << QStringLiteral("a\\x0AOK.hex");
        QTest::newRow("C1 control") << QString(QChar(0x9B)) << QStringLiteral("\\x9B");
        // U+202E makes the text after it display from right to left, so a name could be read as
        // having another ending.
        QTest::newRow("direction override") << QStringLiteral("x\u202Eexe.hex") << QStringLiteral("x\\u{202E}exe.hex");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u{2028}b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("\\u{D800}");
        // The character is two UTF-16 units, D83D and DCE6. Units must be looked at in pairs, or
        // both halves would be escaped like the lone surrogate above.
        QTest::newRow("emoji pair kept") << QString::fromUtf8("\xF0\x9F\x93\xA6") << QString::fromUtf8("\xF0\x9F\x93\xA6");
    }
    void sanitize()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(DisplayText::sanitize(text), shown);
    }

    void shortened()
    {
        QCOMPARE(DisplayText::shortened(QStringLiteral("short"), 10), QStringLiteral("short"));
        const QString cut = DisplayText::shortened(QString(200, QLatin1Char('x')), 40);
        // The limit includes the dots: 37 characters of the text and 3 dots make 40.
        QCOMPARE(cut.size(), 40);
        QVERIFY(cut.endsWith(QLatin1String("...")));
        // The escapes count against the limit too.
        QCOMPARE(DisplayText::shortened(QString(50, QChar(0x1B)), 20).size(), 20);
    }

    void ipv4Parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal"); // empty: refused
        QTest::newRow("plain") << "192.168.10.200" << "192.168.10.200";
        QTest::newRow("zero-padded part is decimal") << "192.168.010.200" << "192.168.10.200";
        QTest::newRow("leading zero first part") << "010.0.0.1" << "10.0.0.1";
        QTest::newRow("all padded") << "001.002.003.004" << "1.2.3.4";
        QTest::newRow("zeros") << "000.0.00.0" << "0.0.0.0";
        QTest::newRow("top") << "255.255.255.255" << "255.255.255.255";
        QTest::newRow("part above 255") << "256.1.1.1" << "";
        // The length of a part is limited as well as its value: 0010 would be 10, but four digits
        // are refused.
        QTest::newRow("four digits") << "0010.1.1.1" << "";
        QTest::newRow("hex") << "0x0a.0.0.1" << "";
        QTest::newRow("three parts") << "10.0.1" << "";
        QTest::newRow("five parts") << "1.2.3.4.5" << "";
        QTest::newRow("empty part") << "1..3.4" << "";
        QTest::newRow("blank") << " 1.2.3.4" << "";
        QTest::newRow("sign") << "+1.2.3.4" << "";
        // Unicode counts the full-width 1 as a digit, so a test by character class would accept
        // it. The parts must be ASCII digits.
        QTest::newRow("full-width digit") << QStringLiteral("１.2.3.4") << "";
        QTest::newRow("empty") << "" << "";
    }
    void ipv4Parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        // A refused text normalizes to an empty string, so one comparison covers both the refusals
        // and the normal form.
        QCOMPARE(Ipv4::normalized(text), normal);
    }

    void ipv4Unusable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("host") << "192.168.10.200" << true;
        QTest::newRow("loopback") << "127.0.0.2" << true;
        QTest::newRow("unspecified") << "0.0.0.0" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("multicast low") << "224.0.0.1" << false;
        QTest::newRow("multicast high") << "239.255.255.255" << false;
        QTest::newRow("just below multicast") << "223.255.255.255" << true;
        QTest::newRow("just above multicast") << "240.0.0.1" << true;
        // The PC's networks below: 10.9.0.0/16, 192.168.10.0/24, a /31, a /32.
        QTest::newRow("broadcast of a /16") << "10.9.255.255" << false;
        QTest::newRow("host of a /16 ending in 255") << "10.9.0.255" << true;
        QTest::newRow("broadcast of a /24") << "192.168.10.255" << false;
        QTest::newRow("zero-padded broadcast") << "192.168.010.255" << false;
        QTest::newRow("last host of a /24") << "192.168.10.254" << true;
        QTest::newRow("broadcast of another network") << "192.168.11.255" << true;
        QTest::newRow("a /31 has no broadcast") << "172.16.0.1" << true;
        QTest::newRow("a /32 has no broadcast") << "172.17.0.3" << true;
    }
    void ipv4Unusable()
    {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        std::uint32_t a = 0;
        // Parsing accepts the unusable addresses too; whether an address can be a host is a
        // separate question, asked below.
        QVERIFY(Ipv4::parse(text, &a));
        const QList<Ipv4::Network> networks{
            {net("10.9.3.4"), net("255.255.0.0")},
            {net("192.168.10.1"), net("255.255.255.0")},
            {net("172.16.0.0"), net("255.255.255.254")},
            {net("172.17.0.3"), net("255.255.255.255")},
        };
        QCOMPARE(Ipv4::unusableReason(a, networks).isEmpty(), usable);
        // The checks of every address the user gives see the same networks
        // when they are put in the place of the PC's.
        Ipv4::setNetworkSource([networks] { return networks; });
        const QString reason = Ipv4::unusableReason(a);
        BatchTarget target;
        QString why;
        const bool parsed = parseTarget(text + ":10777", 10777, &target, &why);
        // The source is shared by the whole process, so it is put back before the comparisons. A
        // failing QCOMPARE returns from the slot at once and would leave the test's networks in
        // place for the slots that follow. This is why the results wait in locals.
        Ipv4::setNetworkSource({});
        QCOMPARE(reason.isEmpty(), usable);
        QCOMPARE(parsed, usable);
        QCOMPARE(why, reason);
    }

    void ipv4BroadcastReason()
    {
        const QList<Ipv4::Network> networks{{net("10.9.3.4"), net("255.255.0.0")}};
        QCOMPARE(Ipv4::unusableReason(net("10.9.255.255"), networks),
                 QStringLiteral("10.9.255.255 is the broadcast address of the PC's network 10.9.0.0/16, not a host"));
    }

    // Without a source put in their place the networks are the PC's own:
    // loopback's, for one, is there whenever loopback has its address.
    void ipv4InterfaceNetworks()
    {
        const QList<Ipv4::Network> networks = Ipv4::localNetworks();
        const bool loopback = std::any_of(networks.cbegin(), networks.cend(), [](const Ipv4::Network &n) {
            return n.address == net("127.0.0.1") && n.mask == net("255.0.0.0");
        });
        if (!loopback)
            QSKIP("loopback has no 127.0.0.1/8 here");
        QVERIFY(!Ipv4::unusableReason(net("127.255.255.255")).isEmpty());
        QVERIFY(Ipv4::unusableReason(net("127.0.0.2")).isEmpty());
    }
};

// The moc include has to follow, since a Q_OBJECT class declared in a .cpp file gets its
// meta-object code that way.
ZP4_TEST_APPLESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
