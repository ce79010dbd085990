// The X-Port search without a network: which networks it sends to, which
// replies it takes (anyone can answer a broadcast), and what it prints.

#include "core/xport/xportscanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include "testmain.h"

namespace {

// Gives the address as a number with the last octet lowest, so tests can add a host offset to it.
// The parser's result is not checked, so pass only well-formed dotted addresses.
std::uint32_t ip(const char *text)
{
    std::uint32_t a = 0;
    TcpIpModel::parseAddress(QString::fromLatin1(text), a);
    return a;
}

QByteArray identity(char id0 = 'X', char id1 = 'P', std::uint8_t macLast = 0x15, std::uint8_t major = 6)
{
    QByteArray r(30, '\0');
    r[3] = char(0xF7);
    r[6] = char(0x80);
    r[7] = char(major);
    r[8] = id0;
    r[9] = id1;
    // Six bytes replace six, so the length stays 30; the last one is a placeholder that macLast
    // overwrites.
    r.replace(24, 6, QByteArray::fromHex("025A50340100"));
    r[29] = char(macLast);
    return r;
}

} // namespace

// Drives XPortScanner by handing replies straight to take(), with the sender's address and port as
// arguments, then reads the outcome through found(), unlisted(), sharedMacs() and notes(). Each
// test makes its own scanner, because replies accumulate in it. Only the last test calls run(),
// and with no network to search.
class TestXPortScan : public QObject {
    Q_OBJECT

private slots:
    void networks()
    {
        const QList<ScanNetwork> n = XPortScanner::networksOf({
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
        QCOMPARE(TcpIpModel::formatAddress(n[0].broadcast()), QString("10.77.1.255"));
        QCOMPARE(TcpIpModel::formatAddress(n[1].broadcast()), QString("192.168.1.255"));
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
        // 3030 bytes: whatever follows the first 30 must not get a reply refused.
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
        // The return value and the list are checked together: a refused reply must leave no entry
        // behind.
        QCOMPARE(scanner.take(ip(qPrintable(sender)), std::uint16_t(port), bytes), taken);
        QCOMPARE(scanner.found().size(), taken ? 1 : 0);
    }

    void sortedMergedAndPrintable()
    {
        XPortScanner scanner({{ip("10.77.1.1"), ip("255.255.255.0")}, {ip("192.168.0.7"), ip("255.255.255.0")}});
        QVERIFY(scanner.take(ip("192.168.0.30"), 30718, identity('A', 'B', 0x30)));
        QVERIFY(scanner.take(ip("10.77.1.22"), 30718, identity('X', 'P', 0x16)));
        QVERIFY(scanner.take(ip("10.77.1.9"), 30718, identity('\n', '\0', 0x09, 0x9B)));
        // The same X-Port again (another network's broadcast): kept once, as first seen.
        QVERIFY(scanner.take(ip("10.77.1.22"), 30718, identity('Q', 'Q', 0x99)));

        const QList<XPortFound> found = scanner.found();
        QCOMPARE(found.size(), 3);
        // The ID of the first line is a newline and a zero byte; the trailing zero is left out as
        // padding and the newline is escaped, so each X-Port keeps to one line. Major 0x9B is
        // shown as the byte sent, not as 0x9B + 0x30.
        QCOMPARE(XPortScanner::formatLines(found), QString("10.77.1.9        02-5A-50-34-01-09  \\x0A  \\x9B.8\n"
                                                           "10.77.1.22       02-5A-50-34-01-16  XP  6.8\n"
                                                           "192.168.0.30     02-5A-50-34-01-30  AB  6.8\n"));
        // The JSON keeps the true text, escaped by the JSON writer.
        const QByteArray jsonText = XPortScanner::formatJson(found);
        QVERIFY(jsonText.contains(R"("id": "\n\u0000")"));
        const QJsonArray json = QJsonDocument::fromJson(jsonText).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[0].toObject()["id"].toString(), QString("\n") + QChar(0));
        QCOMPARE(json[2].toObject()["address"].toString(), QString("192.168.0.30"));
        QCOMPARE(XPortScanner::formatJson({}).trimmed(), QByteArray("[\n]"));
        QVERIFY(scanner.notes().isEmpty());
    }

    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "XP" << "XP";
        QTest::newRow("escape sequence") << "\x1b[" << "\\x1B[";
        // 0x9B is the one-byte form of ESC [, so a terminal could act on it just as on the row
        // above.
        QTest::newRow("C1 control") << QString(QChar(0x9B)) + "2" << "\\x9B2";
        QTest::newRow("Latin-1 byte") << QString(QChar(0xE9)) + "X" << "\\xE9X";
        QTest::newRow("blank") << "A " << "A\\x20";
        // The dash keeps the column from being blank when nothing is left to show.
        QTest::newRow("padding only") << QString(2, QChar(0)) << "-";
        QTest::newRow("empty") << "" << "-";
        // A character past Latin-1 is no byte.
        QTest::newRow("past Latin-1") << QString(QChar(0x12F)) + ".8" << QString(QChar(0x12F)) + ".8";
    }
    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(XPortScanner::printable(text), shown);
    }

    // One host answering from made-up addresses: the list keeps the lowest
    // MaxListed addresses whatever the order of arrival, the rest is counted,
    // and the MAC behind them all is named.
    void floodIsBounded_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::newRow("ascending") << false;
        QTest::newRow("descending") << true;
    }
    void floodIsBounded()
    {
        QFETCH(bool, descending);
        XPortScanner scanner({{ip("10.77.0.1"), ip("255.255.0.0")}});
        // MaxListed is 1024, so 1100 addresses answer and 76 do not fit.
        const int count = XPortScanner::MaxListed + 76;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t host = ip("10.77.1.0") + std::uint32_t(descending ? count - i : i + 1);
            QVERIFY(scanner.take(host, 30718, identity()));
            // The repeat must also go uncounted for an address that is not in the list, or the 76
            // below would come out higher.
            QVERIFY(scanner.take(host, 30718, identity())); // a repeat counts once
        }
        const QList<XPortFound> found = scanner.found();
        QCOMPARE(found.size(), XPortScanner::MaxListed);
        QCOMPARE(found.first().addressText(), QString("10.77.1.1"));
        QCOMPARE(found.last().addressText(), TcpIpModel::formatAddress(ip("10.77.1.0") + XPortScanner::MaxListed));
        // Starts as true so that the check below proves unlisted() writes false.
        bool full = true;
        QCOMPARE(scanner.unlisted(&full), 76);
        QVERIFY(!full);
        // The MAC count takes in the unlisted addresses too: 1024 + 76 = 1100.
        QCOMPARE(scanner.notes(),
                 QStringList({"76 more X-Port(s) answered; only the 1024 lowest addresses are listed",
                              "MAC 02-5A-50-34-01-15 answered from 1100 addresses (one X-Port under several "
                              "addresses, or a copied MAC)"}));
        QCOMPARE(XPortScanner::formatLines(found).count('\n'), XPortScanner::MaxListed);
    }

    void unlistedCountStops()
    {
        XPortScanner scanner({{ip("10.0.0.1"), ip("255.0.0.0")}});
        const int count = XPortScanner::MaxListed + XPortScanner::MaxCounted + 10;
        for (int i = 1; i <= count; ++i)
            scanner.take(ip("10.0.0.0") + std::uint32_t(i), 30718, identity(0, 0, std::uint8_t(i)));
        bool full = false;
        // The count stays at its limit, and the flag tells that there were more; the note then
        // says "over".
        QCOMPARE(scanner.unlisted(&full), XPortScanner::MaxCounted);
        QVERIFY(full);
        QCOMPARE(scanner.found().size(), XPortScanner::MaxListed);
        // Only the first note is compared: the last MAC byte wraps every 256 replies, so MACs
        // recur here. value(0) gives an empty string if there are no notes, which fails the
        // comparison instead of indexing past the end.
        QCOMPARE(scanner.notes().value(0),
                 QString("over 65536 more X-Port(s) answered; only the 1024 lowest addresses are listed"));
    }

    void macFromSeveralAddresses()
    {
        XPortScanner scanner({{ip("10.77.1.1"), ip("255.255.255.0")}});
        QVERIFY(scanner.take(ip("10.77.1.21"), 30718, identity('X', 'P', 0x15)));
        QVERIFY(scanner.take(ip("10.77.1.22"), 30718, identity('X', 'P', 0x16)));
        QVERIFY(scanner.notes().isEmpty()); // two X-Ports, two MACs
        QVERIFY(scanner.take(ip("10.77.1.23"), 30718, identity('X', 'P', 0x15)));
        QVERIFY(scanner.take(ip("10.77.1.21"), 30718, identity('X', 'P', 0x15))); // the same again
        // The count is of distinct addresses: .21 and .23 make 2, and the second reply from .21
        // adds nothing. The MAC ending 16 has one address and is left out.
        QCOMPARE(scanner.sharedMacs(), (QList<QPair<QString, int>>{{"02-5A-50-34-01-15", 2}}));
        QCOMPARE(scanner.notes(), QStringList("MAC 02-5A-50-34-01-15 answered from 2 addresses (one X-Port under "
                                              "several addresses, or a copied MAC)"));
        QCOMPARE(scanner.found().size(), 3); // all listed: which one is the X-Port is for the user to say
    }

    void noNetworkSendsNothing()
    {
        XPortScanner scanner({});
        QString error;
        // An empty result alone could also mean that nobody answered; the error text tells the two
        // apart.
        QVERIFY(scanner.run(50, &error).isEmpty());
        QCOMPARE(error, QString("no IPv4 network to search"));
    }
};

ZP4_TEST_GUILESS_MAIN(TestXPortScan)
#include "tst_xportscan.moc"
