// The TCP/IP settings dialog's logic with handed-in adapter lists.
#include "core/settings/tcpipmodel.h"
#include "buildconfig.h"

#include <QtTest>
#include "testmain.h"

namespace {
// A mistyped address in a test row ends the whole run through qFatal, so no row can go on
// comparing with a leftover 0.
std::uint32_t ip(const char *text)
{
    std::uint32_t a = 0;
    if (!TcpIpModel::parseAddress(QString::fromLatin1(text), a))
        qFatal("bad test address %s", text);
    return a;
}
AdapterEntry adapter(const char *address, const char *mask) { return {ip(address), ip(mask)}; }
// The defaults give client mode values with both ports 0, so a test names just the parameters it
// is about.
TcpIpParams para(const QString &address, int clientPort = 0, int mode = 0, int serverPort = 0)
{
    TcpIpParams p;
    p.ipAddress = address;
    p.clientPort = clientPort;
    p.ipMode = mode;
    p.serverPort = serverPort;
    return p;
}
// Prints the octets as the model holds them, without the cut to 8 bits that result() makes.
QString shown(const TcpIpModel &m)
{
    return QStringLiteral("%1.%2.%3.%4").arg(m.octets[0]).arg(m.octets[1]).arg(m.octets[2]).arg(m.octets[3]);
}
// One character per octet, the first octet on the left: "--EE" means the first two are locked and
// the last two can be edited.
QString enabled(const TcpIpModel &m)
{
    QString s;
    for (bool e : m.octetEnabled)
        s += e ? QLatin1Char('E') : QLatin1Char('-');
    return s;
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, so the two names must stay paired.
class TstTcpIpModel : public QObject {
    Q_OBJECT
private slots:
    void parseAddress_data();
    void parseAddress();
    void construction_data();
    void construction();
    void loopbackNeverListed();
    void presets_data();
    void presets();
    void rowClick();
    void modeSwitchesPortEdits();
    void resultTruncatesOctets();
    void captions();
    void defaultListerHasNoLoopback();
};

void TstTcpIpModel::parseAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("value");
    // The first octet goes into the top byte: 192, 168, 10, 200 are C0, A8, 0A, C8.
    QTest::newRow("plain") << "192.168.10.200" << true << 0xC0A80AC8u;
    QTest::newRow("zeros") << "0.0.0.0" << true << 0u;
    QTest::newRow("max") << "255.255.255.255" << true << 0xFFFFFFFFu;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("three parts") << "10.1.2" << false << 0u;
    QTest::newRow("five parts") << "10.1.2.3.4" << false << 0u;
    QTest::newRow("octet 256") << "10.1.2.256" << false << 0u;
    QTest::newRow("blank part") << "10..2.3" << false << 0u;
    QTest::newRow("sign") << "10.-1.2.3" << false << 0u;
    QTest::newRow("letters") << "10.a.2.3" << false << 0u;
    QTest::newRow("spaces") << " 10.1.2.3" << false << 0u;
}

void TstTcpIpModel::parseAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(uint, value);
    // Starts from a value no row expects, so the "zeros" row passes only if the parser really
    // writes 0. After a refusal the content is not checked.
    std::uint32_t a = 0x12345678;
    QCOMPARE(TcpIpModel::parseAddress(text, a), ok);
    if (ok) {
        QCOMPARE(a, value);
        QCOMPARE(TcpIpModel::formatAddress(a), text);
    }
}

// Rows count from 1, and 0 means that no row is selected. A matched adapter keeps the target's
// octets; without a match row 1 is selected and its own address replaces them.
void TstTcpIpModel::construction_data()
{
    QTest::addColumn<QList<AdapterEntry>>("adapters");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("octets");
    QTest::addColumn<QString>("enabledOctets");

    const QList<AdapterEntry> one{adapter("172.16.5.7", "255.255.255.0")};
    QTest::newRow("match on /24, host octet kept")
        << one << "172.16.5.20" << 1 << "172.16.5.20" << "---E";
    // Octets 7 and 20 differ under a mask that covers them, yet the row matches. The mask still
    // locks all four octets, with the target's 20 in the last.
    QTest::newRow("fourth octet never compared even with a /32 mask")
        << QList<AdapterEntry>{adapter("172.16.5.7", "255.255.255.255")} << "172.16.5.20" << 1 << "172.16.5.20"
        << "----";
    QTest::newRow("third octet differs: no match, row 1 with the adapter's own address")
        << QList<AdapterEntry>{adapter("10.0.0.1", "255.0.0.0"), adapter("172.16.5.7", "255.255.255.0")}
        << "172.16.6.20" << 1 << "10.0.0.1" << "-EEE";
    // 172.16 agrees and the mask ends there, so 9 against 200 in the third octet does not prevent
    // the match.
    QTest::newRow("/16 compares two octets")
        << QList<AdapterEntry>{adapter("10.0.0.1", "255.0.0.0"), adapter("172.16.9.9", "255.255.0.0")}
        << "172.16.200.3" << 2 << "172.16.200.3" << "--EE";
    // The second adapter has exactly the target's address, but its empty mask rules it out and row
    // 1 is the fallback.
    QTest::newRow("mask 0.0.0.0 never matches")
        << QList<AdapterEntry>{adapter("192.168.1.5", "255.255.255.0"), adapter("10.1.2.3", "0.0.0.0")}
        << "10.1.2.3" << 1 << "192.168.1.5" << "---E";
    QTest::newRow("later match wins")
        << QList<AdapterEntry>{adapter("192.168.1.5", "255.255.0.0"), adapter("192.168.1.9", "255.255.255.0"),
                               adapter("10.1.1.1", "255.0.0.0")}
        << "192.168.1.77" << 2 << "192.168.1.77" << "---E";
    QTest::newRow("empty target selects row 1")
        << QList<AdapterEntry>{adapter("192.168.3.4", "255.255.255.0"), adapter("10.1.1.1", "255.0.0.0")} << ""
        << 1 << "192.168.3.4" << "---E";
    QTest::newRow("malformed target selects row 1")
        << one << "172.16.5" << 1 << "172.16.5.7" << "---E";
    QTest::newRow("no adapters: given values, no row")
        << QList<AdapterEntry>{} << "172.16.5.20" << 0 << "172.16.5.20" << "EEEE";
    QTest::newRow("no adapters, empty target") << QList<AdapterEntry>{} << "" << 0 << "0.0.0.0" << "EEEE";
    // 30 and 31 agree under 240, as both give 16, so the target's address stays. An octet is
    // locked by 255 only, so the third remains editable.
    QTest::newRow("odd mask octets stay editable")
        << QList<AdapterEntry>{adapter("10.20.30.40", "255.255.240.0")} << "10.20.31.1" << 1 << "10.20.31.1"
        << "--EE";
}

void TstTcpIpModel::construction()
{
    QFETCH(QList<AdapterEntry>, adapters);
    QFETCH(QString, target);
    QFETCH(int, row);
    QFETCH(QString, octets);
    QFETCH(QString, enabledOctets);
    TcpIpModel m(para(target, 1234, 0, 99), adapters);
    QCOMPARE(m.selectedRow, row);
    QCOMPARE(shown(m), octets);
    QCOMPARE(enabled(m), enabledOctets);
    QCOMPARE(m.clientPort, 1234);
    QCOMPARE(m.serverPort, 99);
}

void TstTcpIpModel::loopbackNeverListed()
{
    // Loopback stands before and after the real adapter, so row 1 must count the filtered list.
    // The loopback target then matches nothing and gets that adapter's address.
    const QList<AdapterEntry> list{adapter("127.0.0.1", "255.0.0.0"), adapter("192.168.7.2", "255.255.255.0"),
                                   adapter("127.0.0.1", "255.0.0.0")};
    TcpIpModel m(para("127.0.0.1"), list);
    QCOMPARE(m.adapters.size(), 1);
    QCOMPARE(TcpIpModel::formatAddress(m.adapters[0].address), QStringLiteral("192.168.7.2"));
    QCOMPARE(m.selectedRow, 1);
    QCOMPARE(shown(m), QStringLiteral("192.168.7.2"));
}

void TstTcpIpModel::presets_data()
{
    QTest::addColumn<QString>("adapterAddress");
    QTest::addColumn<QString>("octets");
    QTest::addColumn<int>("port");
    // Expected values come from the build configuration, so these rows follow a change of the
    // presets.
    const std::uint32_t p1 = ip(BuildConfig::PresetAddress1), p2 = ip(BuildConfig::PresetAddress2);
    // Each PC address shares only the first octet with its preset.
    const QString pc1 = QStringLiteral("%1.99.98.97").arg(TcpIpModel::octet(p1, 0));
    const QString pc2 = QStringLiteral("%1.77.76.75").arg(TcpIpModel::octet(p2, 0));
    QTest::newRow("first preset network")
        << pc1 << QStringLiteral("%1.99.98.%2").arg(TcpIpModel::octet(p1, 0)).arg(TcpIpModel::octet(p1, 3))
        << BuildConfig::PresetPort1;
    QTest::newRow("second preset network")
        << pc2 << QStringLiteral("%1.77.76.%2").arg(TcpIpModel::octet(p2, 0)).arg(TcpIpModel::octet(p2, 3))
        << BuildConfig::PresetPort2;
    // This row needs presets whose first octet is not 203.
    QTest::newRow("neither: fourth octet kept, port 10777") << "203.0.113.9" << "203.0.113.9" << 10777;
}

void TstTcpIpModel::presets()
{
    QFETCH(QString, adapterAddress);
    QFETCH(QString, octets);
    QFETCH(int, port);
    // The preset is chosen by the first octet, so with equal ones the two preset rows could not be
    // told apart.
    QVERIFY(TcpIpModel::octet(ip(BuildConfig::PresetAddress1), 0)
            != TcpIpModel::octet(ip(BuildConfig::PresetAddress2), 0));
    // Starts in mode 1 with port 555, so that applyPresets() has to change both the mode and the
    // client port.
    TcpIpModel m(para(QString(), 555, 1, 77),
                 {adapter(adapterAddress.toLatin1().constData(), "255.255.255.0")});
    QCOMPARE(m.ipMode, 1);
    QVERIFY(m.serverPortEnabled);
    m.applyPresets();
    QCOMPARE(shown(m), octets);
    QCOMPARE(m.clientPort, port);
    QCOMPARE(m.ipMode, 0);
    QVERIFY(!m.ipModeEnabled);
    QVERIFY(m.clientPortEnabled);
    QVERIFY(!m.serverPortEnabled);
    // The server port keeps its value although its edit is now disabled.
    QCOMPARE(m.serverPort, 77);
    QCOMPARE(m.result().ipAddress, octets);
}

void TstTcpIpModel::rowClick()
{
    TcpIpModel m(para("10.1.2.3", 10777),
                 {adapter("10.1.2.9", "255.255.255.0"), adapter("172.20.1.1", "255.255.0.0")});
    QCOMPARE(m.selectedRow, 1);
    // An edit that the click on row 2 must replace with the adapter's own address.
    m.octets[3] = 44;
    QVERIFY(m.selectRow(2));
    QCOMPARE(m.selectedRow, 2);
    QCOMPARE(shown(m), QStringLiteral("172.20.1.1"));
    QCOMPARE(enabled(m), QStringLiteral("--EE"));
    QCOMPARE(m.clientPort, 10777); // ports untouched

    // Rows without an adapter (the grid always shows four) change nothing.
    m.octets[3] = 5;
    // With two adapters, 3 and 4 are grid rows without an entry, while 0 and -1 lie below the
    // first. The edited 5 shows that a refused click does not reload the address.
    for (int row : {0, 3, 4, -1}) {
        QVERIFY(!m.selectRow(row));
        QCOMPARE(m.selectedRow, 2);
        QCOMPARE(shown(m), QStringLiteral("172.20.1.5"));
        QCOMPARE(enabled(m), QStringLiteral("--EE"));
    }
}

void TstTcpIpModel::modeSwitchesPortEdits()
{
    TcpIpModel m(para(""), {});
    QVERIFY(m.clientPortEnabled && !m.serverPortEnabled);
    m.setIpMode(1);
    QVERIFY(!m.clientPortEnabled && m.serverPortEnabled);
    QCOMPARE(m.result().ipMode, 1);
    m.setIpMode(0);
    QVERIFY(m.clientPortEnabled && !m.serverPortEnabled);
}

void TstTcpIpModel::resultTruncatesOctets()
{
    TcpIpModel m(para("1.2.3.4", 10777, 0, 3), {});
    // Only the low 8 bits survive: 266 becomes 10 and 511 becomes 255. Clamping would turn the
    // first into 255 as well.
    m.octets = {256 + 10, 1, 2, 511};
    // Above 32767, so a signed 16-bit port would show up here.
    m.clientPort = 64000;
    const TcpIpParams r = m.result();
    QCOMPARE(r.ipAddress, QStringLiteral("10.1.2.255"));
    QCOMPARE(r.clientPort, 64000);
    QCOMPARE(r.serverPort, 3);
    QCOMPARE(r.ipMode, 0);
}

void TstTcpIpModel::captions()
{
    QCOMPARE(TcpIpModel::caption(false), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定"));
    QCOMPARE(TcpIpModel::caption(true), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）"));
}

// Reads the adapters of the machine running the test, so it checks only what holds on each one; an
// empty list passes too.
void TstTcpIpModel::defaultListerHasNoLoopback()
{
    for (const AdapterEntry &e : TcpIpModel::listAdapters())
        QVERIFY(e.address != 0x7F000001u);
}

ZP4_TEST_GUILESS_MAIN(TstTcpIpModel)
#include "tst_tcpipmodel.moc"
