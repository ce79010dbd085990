// The X-Port search without a network: which networks it sends to, which
// replies it takes (anyone can answer a broadcast), and what it prints.

#include "xport/xportscanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

std::uint32_t ip(const char *text)
{
    std::uint32_t a = 0;
    TcpIpModel::ParseAddress(QString::fromLatin1(text), a);
    return a;
}

QByteArray identity(char id0 = 'X', char id1 = 'P', std::uint8_t macLast = 0x15)
{
    QByteArray r(30, '\0');
    r[3] = char(0xF7);
    r[6] = char(0x80);
    r[7] = char(6);
    r[8] = id0;
    r[9] = id1;
    r.replace(24, 6, QByteArray::fromHex("025A50340100"));
    r[29] = char(macLast);
    return r;
}

} // namespace

class TestXPortScan : public QObject {
    Q_OBJECT

private slots:
    void networks()
    {
        const QList<ScanNetwork> n = XPortScanner::NetworksOf({
            {ip("127.0.0.1"), ip("255.0.0.0")},       // loopback
            {ip("127.5.0.1"), ip("255.255.255.0")},   // loopback too
            {ip("10.77.1.1"), ip("255.255.255.0")},
            {ip("10.77.1.9"), ip("255.255.255.0")},   // the same network again
            {ip("192.168.0.7"), ip("255.255.254.0")},
            {ip("172.16.0.1"), ip("255.255.255.255")}, // no broadcast address
            {ip("172.16.0.3"), ip("255.255.255.254")},
            {ip("172.17.0.3"), 0},
        });
        QCOMPARE(n.size(), 2);
        QCOMPARE(TcpIpModel::FormatAddress(n[0].broadcast()), QString("10.77.1.255"));
        QCOMPARE(TcpIpModel::FormatAddress(n[1].broadcast()), QString("192.168.1.255"));
        QVERIFY(n[1].contains(ip("192.168.1.200")));
        QVERIFY(!n[1].contains(ip("192.168.2.1")));
    }

    void repliesTaken_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        QByteArray wrongCode = identity();
        wrongCode[3] = char(0xF9);
        QByteArray big = identity() + QByteArray(3000, '\x55');
        QTest::newRow("identity") << "10.77.1.21" << 30718 << identity() << true;
        QTest::newRow("longer than needed") << "10.77.1.21" << 30718 << big << true;
        QTest::newRow("one byte short") << "10.77.1.21" << 30718 << identity().left(29) << false;
        QTest::newRow("empty") << "10.77.1.21" << 30718 << QByteArray() << false;
        QTest::newRow("not an identity reply") << "10.77.1.21" << 30718 << wrongCode << false;
        QTest::newRow("from another port") << "10.77.1.21" << 30719 << identity() << false;
        QTest::newRow("outside our networks") << "10.77.2.21" << 30718 << identity() << false;
    }
    void repliesTaken()
    {
        QFETCH(QString, sender);
        QFETCH(int, port);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        XPortScanner scanner({{ip("10.77.1.1"), ip("255.255.255.0")}});
        QCOMPARE(scanner.take(ip(qPrintable(sender)), std::uint16_t(port), bytes), taken);
        QCOMPARE(scanner.found().size(), taken ? 1 : 0);
    }

    void sortedMergedAndPrintable()
    {
        XPortScanner scanner({{ip("10.77.1.1"), ip("255.255.255.0")}, {ip("192.168.0.7"), ip("255.255.255.0")}});
        QVERIFY(scanner.take(ip("192.168.0.30"), 30718, identity('A', 'B', 0x30)));
        QVERIFY(scanner.take(ip("10.77.1.22"), 30718, identity('X', 'P', 0x16)));
        QVERIFY(scanner.take(ip("10.77.1.9"), 30718, identity('\n', '\0', 0x09)));
        // The same X-Port again (another network's broadcast): kept once, as first seen.
        QVERIFY(scanner.take(ip("10.77.1.22"), 30718, identity('Q', 'Q', 0x99)));

        const QList<XPortFound> found = scanner.found();
        QCOMPARE(found.size(), 3);
        QCOMPARE(XPortScanner::FormatLines(found), QString("10.77.1.9        02-5A-50-34-01-09  ??  6.8\n"
                                                           "10.77.1.22       02-5A-50-34-01-16  XP  6.8\n"
                                                           "192.168.0.30     02-5A-50-34-01-30  AB  6.8\n"));
        const QJsonArray json = QJsonDocument::fromJson(XPortScanner::FormatJson(found)).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[0].toObject()["id"].toString(), QString("??"));
        QCOMPARE(json[2].toObject()["address"].toString(), QString("192.168.0.30"));
        QCOMPARE(XPortScanner::FormatJson({}).trimmed(), QByteArray("[\n]"));
    }

    void noNetworkSendsNothing()
    {
        XPortScanner scanner({});
        QString error;
        QVERIFY(scanner.run(50, &error).isEmpty());
        QCOMPARE(error, QString("no IPv4 network to search"));
    }
};

QTEST_GUILESS_MAIN(TestXPortScan)
#include "tst_xportscan.moc"
