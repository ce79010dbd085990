// X-Port speed codes, identity reply decoding and the UDP log sink.

#include "testview.h"
#include "xport/xportexchange.h"
#include "xport/xportidentity.h"

#include <QtTest>
#include "testmain.h"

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
        QTest::newRow("5") << 5 << 0x1;
        QTest::newRow("7") << 7 << 0x1;
        QTest::newRow("-1") << -1 << 0x1;
    }
    void speedCodes()
    {
        QFETCH(int, index);
        QFETCH(int, code);
        QCOMPARE(int(XPortSpeedCode(index)), code);
    }

    void identityReply()
    {
        TestView view;
        XPortExchange udp(nullptr, view.sink(), "127.0.0.2");
        std::uint8_t d[40] = {};
        d[3] = 0xF7;
        d[6] = 0x52;
        d[7] = 1;
        d[8] = 'X';
        d[9] = '5';
        const std::uint8_t mac[] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        std::copy(mac, mac + 6, d + 24);

        QVERIFY(!udp.parseIdentityReply(29, d)); // one byte short
        QVERIFY(view.log.isEmpty());
        d[3] = 0xF8;
        QVERIFY(!udp.parseIdentityReply(30, d)); // not an identity reply
        QVERIFY(view.log.isEmpty());

        d[3] = 0xF7;
        QVERIFY(udp.parseIdentityReply(30, d));
        QCOMPARE(view.log, (QStringList{"ID : X5", "Firmware : 1.5", "MAC Address : 0A-1B-2C-3D-4E-5F"}));
        QCOMPARE(udp.macAddress, QString("0A-1B-2C-3D-4E-5F"));

        // Anyone can send one: control bytes show as escapes in the log,
        // while the decoded identity keeps them.
        view.log.clear();
        d[8] = 0x1B;
        d[9] = 0x07;
        d[7] = 0x5A; // major "digit" 0x8A, a C1 control
        QVERIFY(udp.parseIdentityReply(30, d));
        QCOMPARE(view.log.mid(0, 2), (QStringList{"ID : \\x1B\\x07", "Firmware : \\x8A.5"}));
        QCOMPARE(ParseXPortIdentity(d, 30)->id, QString(QChar(0x1B)) + QChar(0x07));
    }

    void udpLogAlwaysAppendsAndKeeps1000Lines()
    {
        TestView view;
        XPortExchange udp(nullptr, view.sink(), "127.0.0.2");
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
