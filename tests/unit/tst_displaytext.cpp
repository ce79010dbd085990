// Texts from devices, files and the network on their way to a log line,
// a terminal or a box; addresses read from text.

#include "settings/ipv4address.h"
#include "text/displaytext.h"

#include <QtTest>
#include "testmain.h"

class TestDisplayText : public QObject {
    Q_OBJECT

private slots:
    void fromDevice_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain version") << QByteArray("VER2.00  ") << QStringLiteral("VER2.00  ");
        QTest::newRow("terminal reset") << QByteArray("\x1b" "cVER") << QStringLiteral("\\x1BcVER");
        QTest::newRow("title change") << QByteArray("\x1b]0;pwn\x07") << QStringLiteral("\\x1B]0;pwn\\x07");
        QTest::newRow("line breaks") << QByteArray("A\r\nB") << QStringLiteral("A\\x0D\\x0AB");
        QTest::newRow("DEL and high bytes") << QByteArray("\x7f\x80\xff") << QStringLiteral("\\x7F\\x80\\xFF");
        QTest::newRow("trailing zeros dropped") << QByteArray("B460\0\0\0\0\0", 9) << QStringLiteral("B460");
        QTest::newRow("inner zero shown") << QByteArray("B4\0" "60", 5) << QStringLiteral("B4\\x0060");
        QTest::newRow("backslash escaped") << QByteArray("\\x1B") << QStringLiteral("\\x5Cx1B");
        QTest::newRow("all zeros") << QByteArray(9, '\0') << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void fromDevice()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(DisplayText::fromDevice(bytes), shown);
        for (QChar c : DisplayText::fromDevice(bytes))
            QVERIFY(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    }

    void sanitize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("japanese file name") << QStringLiteral("/home/作業/新ファーム.mot")
                                            << QStringLiteral("/home/作業/新ファーム.mot");
        QTest::newRow("escape in name") << QStringLiteral("a\x1b[2Jb.hex") << QStringLiteral("a\\x1B[2Jb.hex");
        QTest::newRow("newline in name") << QStringLiteral("a\nOK.hex") << QStringLiteral("a\\x0AOK.hex");
        QTest::newRow("C1 control") << QString(QChar(0x9B)) << QStringLiteral("\\x9B");
        QTest::newRow("direction override") << QStringLiteral("x\u202Eexe.hex") << QStringLiteral("x\\u{202E}exe.hex");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u{2028}b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("\\u{D800}");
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
        QTest::newRow("four digits") << "0010.1.1.1" << "";
        QTest::newRow("hex") << "0x0a.0.0.1" << "";
        QTest::newRow("three parts") << "10.0.1" << "";
        QTest::newRow("five parts") << "1.2.3.4.5" << "";
        QTest::newRow("empty part") << "1..3.4" << "";
        QTest::newRow("blank") << " 1.2.3.4" << "";
        QTest::newRow("sign") << "+1.2.3.4" << "";
        QTest::newRow("full-width digit") << QStringLiteral("１.2.3.4") << "";
        QTest::newRow("empty") << "" << "";
    }
    void ipv4Parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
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
    }
    void ipv4Unusable()
    {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        std::uint32_t a = 0;
        QVERIFY(Ipv4::parse(text, &a));
        QCOMPARE(Ipv4::unusableReason(a).isEmpty(), usable);
    }
};

ZP4_TEST_APPLESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
