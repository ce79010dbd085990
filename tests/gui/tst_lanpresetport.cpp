// Picking an X-Port from the TCP/IP dialog's LAN search fills in the port of
// the preset whose network holds its address: the second preset's port on
// the second preset's network, the first preset's anywhere else.

#include "buildconfig.h"
#include "guitesthelpers.h"
#include "gui/settings/lansearchdlg.h"
#include "gui/settings/tcpipdialog.h"

#include <QTableWidget>
#include <QtTest>
#include "testmain.h"

using GuiTest::ip;

namespace {

// `preset` with its last octet replaced: another host on the preset's /24.
std::uint32_t onNetworkOf(const char *preset, int host)
{
    return (ip(preset) & 0xFFFFFF00u) | std::uint32_t(host);
}

} // namespace

class TstLanPresetPort : public QObject {
    Q_OBJECT
private slots:
    void portOfThePresetNetwork_data();
    void portOfThePresetNetwork();
};

void TstLanPresetPort::portOfThePresetNetwork_data()
{
    QTest::addColumn<quint32>("found");
    QTest::addColumn<int>("port");
    QTest::newRow("first preset's network") << quint32(onNetworkOf(BuildConfig::PresetAddress1, 57))
                                            << BuildConfig::PresetPort1;
    QTest::newRow("second preset's network") << quint32(onNetworkOf(BuildConfig::PresetAddress2, 57))
                                             << BuildConfig::PresetPort2;
    QTest::newRow("the second preset itself") << quint32(ip(BuildConfig::PresetAddress2)) << BuildConfig::PresetPort2;
    QTest::newRow("a network of neither") << quint32(ip("172.20.4.9")) << BuildConfig::PresetPort1;
}

void TstLanPresetPort::portOfThePresetNetwork()
{
    QFETCH(quint32, found);
    QFETCH(int, port);
    // The PC sits on both preset networks and on a third one.
    const QList<AdapterEntry> adapters{{onNetworkOf(BuildConfig::PresetAddress1, 1), ip("255.255.255.0")},
                                       {onNetworkOf(BuildConfig::PresetAddress2, 5), ip("255.255.255.0")},
                                       {ip("172.20.4.1"), ip("255.255.255.0")}};
    NetworkAccess network;
    network.search = [found](const QList<ScanNetwork> &, QObject *, XPortScanner::Done done) {
        XPortFound x;
        x.address = found;
        x.identity.mac = QStringLiteral("02-5A-50-34-02-1F");
        done(QList<XPortFound>{x}, QString());
    };
    TcpIpDialog dlg(TcpIpParams(), false, adapters, nullptr, network);
    dlg.applyPresets();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto picked = GuiTest::answerModal<LanSearchDlg>([](LanSearchDlg *search) {
        // The search runs once the dialog shows: pick when it has listed.
        auto *poll = new QTimer(search);
        QObject::connect(poll, &QTimer::timeout, search, [search, poll] {
            if (GuiTest::child<QTableWidget>(*search, "FoundList")->rowCount() == 0)
                return;
            poll->stop();
            GuiTest::child<QTableWidget>(*search, "FoundList")->selectRow(0);
            GuiTest::child<QPushButton>(*search, "PickBtn")->click();
        });
        poll->start(10);
    });
    GuiTest::child<QPushButton>(dlg, "LanSearchButton")->click(); // returns once the search dialog closed
    QVERIFY(*picked);
    QCOMPARE(dlg.params().ipAddress, TcpIpModel::formatAddress(found));
    QCOMPARE(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->value(), port);
    QCOMPARE(dlg.params().clientPort, port);
}

ZP4_TEST_MAIN(TstLanPresetPort)
#include "tst_lanpresetport.moc"
