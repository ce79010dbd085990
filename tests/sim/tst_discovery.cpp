// The start-up search against the device simulator: TCP/IP step, speed
// search through the X-Port, model check and every outcome.

#include "shorttiming.h"
#include "core/module/modulecontext.h"
#include "core/search/modulesearch.h"
#include "buildsim.h"
#include "devsim.h"
#include "simtrace.h"
#include "testview.h"
#include "testsystem.h"
#include "core/xport/udpportguard.h"

#include <QUdpSocket>

#include <QtTest>
#include <memory>
#include "testmain.h"

namespace {

// The search outcomes are compared with these texts character for character, so a change of
// wording in the search must be made here too. The tests expect the first two as successive log
// lines, while the search's error message holds the first alone.
const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
const QString kCheckConnection = QStringLiteral("R/Wの接続を確認してください。");
const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。");

// Joins one simulated device, a recording view and the search under test. A test builds it, may
// change settings, flags or callbacks, then calls start() and only then find(), because the ports
// are not known before the simulator runs. Members are destroyed in reverse order, so the search
// goes before the context it works on, and the context before the view and the simulator.
struct Rig {
    std::unique_ptr<devsim::DeviceSimulator> sim;
    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags{true, false, false};
    std::unique_ptr<ModuleContext> c;
    std::unique_ptr<ModuleSearch> search;
    bool rewrite = false;
    // Recorded inside the settings callback, the one moment when a test can look at the search
    // while find() has not yet returned.
    bool sawSearchRunning = false;
    // Number of log lines present when the latest message box appeared, or -1 if there was none.
    // It shows whether a line was logged before or after the box.
    int logLinesAtBox = -1;

    // Wires everything up without starting the simulator. The callbacks capture this, so the rig
    // must stay where it was built.
    explicit Rig(devsim::SimConfig config = {})
    {
        config = moduleForThisBuild(config);
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        sim = std::make_unique<devsim::DeviceSimulator>(config);
        c = std::make_unique<ModuleContext>(nullptr, &view, settings, flags);
        c->setUdpPorts(30718, 0); // any free port: the simulator answers the sender
        search = std::make_unique<ModuleSearch>(*c);
        // Plays the user who confirms the TCP/IP settings. The port is read when the search asks,
        // not when the callback is set, because the constructor runs before the simulator has been
        // started. Returning true means OK; cancelEndsProgram puts in a callback that returns
        // false.
        view.onTcpIpSettings = [this](TcpIpParams &para, bool &rewriteMode) {
            sawSearchRunning = search->running();
            para.ipAddress = QStringLiteral("127.0.0.2");
            para.clientPort = sim->tcpPort();
            para.serverPort = 10001;
            rewriteMode = rewrite;
            return true;
        };
        view.onMessage = [this](MessageKind, const QString &) { logLinesAtBox = view.log.size(); };
    }
    bool start()
    {
        if (!sim->start())
            return false;
        // With port 0 in the config the real UDP port is known only after a successful start, so
        // the number given in the constructor is replaced here. Without this the search would send
        // its datagrams to 30718 instead of to this simulator.
        c->setUdpPorts(sim->udpPort(), 0);
        return true;
    }
};

// Describes a module that talks at the given bit rate. The model names used in these tests are
// nine bytes long, padded with blanks or zero bytes.
devsim::SimConfig module(int bitRate, const QByteArray &model = "B460     ")
{
    devsim::SimConfig config;
    config.appBitRate = bitRate;
    config.modelName = model;
    return config;
}

} // namespace

// Each test builds its own Rig, so ports, log and search state do not carry over from one to the
// next. The tests keep two results apart: find() tells whether the search succeeded,
// updateEnabled() whether an update may follow, and the first can be true while the second is
// false.
class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void foundAtFirstSpeed();
    void foundOnlyAtFastestSpeed();
    void searchOrder_data();
    void searchOrder();
    void modelCheck_data();
    void modelCheck();
    void versionReadFailsAfterProbe();
    void rewriteModeMakesNoExchange();
    void cancelEndsProgram();
    void nothingAnswers();
    void anotherCopyHoldsTheUdpPort();
};

void TestDiscovery::foundAtFirstSpeed()
{
    Rig rig(module(19200));
    QVERIFY(rig.start());
    QVERIFY(rig.search->find());
    QVERIFY(rig.sawSearchRunning);
    QVERIFY(!rig.search->running());
    QCOMPARE(rig.view.tcpIpDialogCount, 1);
    QCOMPARE(rig.c->tcpIp().ipAddress, QString("127.0.0.2"));
    QCOMPARE(rig.c->tcpIp().serverPort, 10001);
    QVERIFY(rig.search->updateEnabled());
    QVERIFY(rig.search->errorMessage().isEmpty());
    // 19,200 bit/s has index 1. An untouched context has 0, so this also proves that the search
    // stored its result.
    QCOMPARE(rig.c->speedIndex(), 1);
    QVERIFY(rig.c->link().isOpen()); // the update relies on the open link
    // One speed exchange (query and write) and one connection: no other speed tried.
    QCOMPARE(rig.sim->tcpConnections(), 1);
    QCOMPARE(rig.sim->udpDatagrams(), 2);
    QCOMPARE(rig.view.log, (QStringList{"ROM Version : VER1.00  ", "Find ZP4 R/W ", "Speed  : 19200",
                                        "Module : B460     ", ""}));
    QVERIFY(rig.view.messages.isEmpty());
    const QString caption = "しばらくお待ちください", label = "------- Check ZP4 R/W ----------";
    // The two waiting windows are nested: Speed opens after Search and closes before it. The
    // comparison covers order, caption, label and placement.
    QCOMPARE(rig.view.pleaseWaitEvents,
             (QStringList{"show Search " + caption + " " + label + " normal",
                          "show Speed " + caption + " " + label + " top", "close Speed", "close Search"}));
    QVERIFY(rig.view.statusTexts.contains(label));
    QCOMPARE(rig.view.status, QString()); // emptied after the speed search
}

void TestDiscovery::foundOnlyAtFastestSpeed()
{
    Rig rig(module(115200));
    // The constructor has already handed the flags to the context, so the shorter log expected
    // below also depends on this later value being seen.
    rig.flags.debug = false; // and so no speed line
    QVERIFY(rig.start());
    QVERIFY(rig.search->find());
    QCOMPARE(rig.c->speedIndex(), 4);
    // One connection for each of 19,200, 38,400, 9,600 and finally 115,200.
    QCOMPARE(rig.sim->tcpConnections(), 4);
    QCOMPARE(rig.sim->uartBitRate(), 115200);
    QVERIFY(rig.search->updateEnabled());
    QCOMPARE(rig.view.log, (QStringList{"ROM Version : VER1.00  ", "Find ZP4 R/W ", "Module : B460     ", ""}));
}

// Each row gives the module's rate, the speeds expected to be written to the X-Port in order, and
// the resulting index. A module at 9,600 is found third, after 19,200 and 38,400, and gives index
// 0: the order of the search is not the order of the indexes.
void TestDiscovery::searchOrder_data()
{
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("speedIndex"); // -1: not found
    QTest::newRow("19,200") << 19200 << QList<int>{19200} << 1;
    QTest::newRow("38,400") << 38400 << QList<int>{19200, 38400} << 2;
    QTest::newRow("9,600") << 9600 << QList<int>{19200, 38400, 9600} << 0;
    QTest::newRow("115,200") << 115200 << QList<int>{19200, 38400, 9600, 115200} << 4;
    QTest::newRow("57,600 is never tried") << 57600 << QList<int>{19200, 38400, 9600, 115200} << -1;
}

void TestDiscovery::searchOrder()
{
    QFETCH(int, bitRate);
    QFETCH(QList<int>, tried);
    QFETCH(int, speedIndex);
    Rig rig(module(bitRate));
    QVERIFY(rig.start());
    // Where the module answers at no speed tried, each request waits for
    // what never comes: briefly.
    if (speedIndex < 0)
        rig.c->setTiming(WithoutRwAnswers(rig.c->timing()));
    QCOMPARE(rig.search->find(), speedIndex >= 0);
    QCOMPARE(XPortSpeedsWritten(*rig.sim), tried);
    QCOMPARE(rig.sim->tcpConnections(), tried.size()); // one connection per speed tried
    // A failed search leaves 0, which is also the index of 9,600, so this check alone cannot tell
    // the two apart; the results of find() and updateEnabled() do.
    QCOMPARE(rig.c->speedIndex(), speedIndex >= 0 ? speedIndex : 0);
    QCOMPARE(rig.search->updateEnabled(), speedIndex >= 0);
    if (speedIndex >= 0)
        QVERIFY(rig.view.has(QString("Speed  : %1").arg(bitRate)));
}

void TestDiscovery::modelCheck_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << QByteArray("B460     ") << true;
    // The length is passed explicitly because a QByteArray made from a plain C string ends at the
    // first zero byte. Here four letters and five zero bytes make nine.
    QTest::newRow("B460 then zero bytes") << QByteArray("B460\0\0\0\0\0", 9) << true;
    QTest::newRow("B460, blanks, zero bytes") << QByteArray("B460  \0\0\0", 9) << true;
    // A shorter text is another model, not a prefix of ours.
    QTest::newRow("B46 then zero bytes") << QByteArray("B46\0\0\0\0\0\0", 9) << false;
    QTest::newRow("B4 then zero bytes") << QByteArray("B4\0\0\0\0\0\0\0", 9) << false;
    QTest::newRow("last character differs") << QByteArray("B460    X") << false;
    QTest::newRow("another model") << QByteArray("G480WT   ") << false;
    QTest::newRow("lower case") << QByteArray("b460     ") << false;
    QTest::newRow("empty model") << QByteArray(9, '\0') << false;
}

void TestDiscovery::modelCheck()
{
    QFETCH(QByteArray, model);
    QFETCH(bool, accepted);
    Rig rig(module(19200, model));
    QVERIFY(rig.start());
    QVERIFY(rig.search->find()); // found either way: the module answered
    QCOMPARE(rig.search->updateEnabled(), accepted);
    if (accepted) {
        QVERIFY(rig.view.messages.isEmpty());
        return;
    }
    QCOMPARE(rig.search->errorMessage(), kUnsupported);
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages.first().first, MessageKind::Error);
    QCOMPARE(rig.view.messages.first().second, kUnsupported);
    // The count was taken when the box opened: if the log ends up with five lines, it must be 4.
    QCOMPARE(rig.logLinesAtBox, rig.view.log.size() - 1); // box before the closing empty line
    QVERIFY(rig.view.log.at(rig.view.log.size() - 2).startsWith("Module : "));
    QCOMPARE(rig.view.log.last(), QString());
}

void TestDiscovery::versionReadFailsAfterProbe()
{
    Rig rig(module(19200));
    QVERIFY(rig.start());
    // The probe's version read answers; the check's own read does not.
    rig.sim->addFault({devsim::EventKind::RwRomVersion, 2, devsim::FaultAction::Silent});
    // The probe was answered, so the module counts as found, although the later failure forbids
    // the update.
    QVERIFY(rig.search->find());
    QVERIFY(!rig.search->updateEnabled());
    QCOMPARE(rig.search->errorMessage(), kNotFound);
    QVERIFY(rig.view.messages.isEmpty()); // log only
    QCOMPARE(rig.view.log.mid(rig.view.log.size() - 3), (QStringList{kNotFound, kCheckConnection, ""}));
}

// Rewrite mode is chosen in the settings callback and ends the search at once with success: no
// datagram, no connection and no open link, unlike a normal search, which leaves the link open.
void TestDiscovery::rewriteModeMakesNoExchange()
{
    Rig rig(module(19200));
    rig.rewrite = true;
    QVERIFY(rig.start());
    QVERIFY(rig.search->find());
    QVERIFY(rig.search->rewriteMode());
    QVERIFY(rig.search->updateEnabled());
    QCOMPARE(rig.sim->udpDatagrams(), 0);
    QCOMPARE(rig.sim->tcpConnections(), 0);
    QVERIFY(!rig.c->link().isOpen());
    QCOMPARE(rig.view.log, (QStringList{"再書き込みモードで、ファームのアップデートを実行します。", ""}));
    QVERIFY(rig.view.messages.isEmpty());
}

void TestDiscovery::cancelEndsProgram()
{
    Rig rig(module(19200));
    QVERIFY(rig.start());
    // Replaces the rig's own callback before find() runs. It changes the address and then refuses,
    // so the empty address checked below shows that edits are dropped on Cancel.
    rig.view.onTcpIpSettings = [](TcpIpParams &para, bool &) {
        para.ipAddress = "127.0.0.9"; // not taken over on Cancel
        return false;
    };
    QVERIFY(!rig.search->find());
    QVERIFY(rig.view.closeRequested);
    QVERIFY(rig.c->tcpIp().ipAddress.isEmpty());
    QVERIFY(!rig.search->updateEnabled());
    QCOMPARE(rig.view.log, (QStringList{kNotFound, kCheckConnection, ""}));
    QVERIFY(rig.view.messages.isEmpty()); // the program is ending: no box to click away
    QVERIFY(rig.view.pleaseWaitEvents.isEmpty());
    QCOMPARE(rig.sim->tcpConnections(), 0);
    QVERIFY(!rig.search->running());
}

void TestDiscovery::nothingAnswers()
{
    // An X-Port whose module talks at a speed the search never tries.
    Rig rig(module(57600));
    QVERIFY(rig.start());
    // Nothing answers at any speed tried: how long each request waits
    // changes nothing here.
    ModuleTiming quick = rig.c->timing();
    quick.rwCommandTimeout = 100;
    rig.c->setTiming(quick);
    QVERIFY(!rig.search->find());
    QVERIFY(!rig.search->updateEnabled());
    QCOMPARE(rig.c->speedIndex(), 0); // unchanged
    QCOMPARE(rig.sim->tcpConnections(), 4);
    QCOMPARE(rig.sim->uartBitRate(), 57600);
    QCOMPARE(rig.search->errorMessage(), kNotFound);
    // The pattern leaves out the speed lines, so this only rules out lines that report a module.
    QCOMPARE(rig.view.log.filter(QRegularExpression("^(ROM Version|Find|Module)")), QStringList());
    QCOMPARE(rig.view.log.mid(rig.view.log.size() - 3), (QStringList{kNotFound, kCheckConnection, ""}));
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages.first().second, kNotFound);
    QCOMPARE(rig.logLinesAtBox, rig.view.log.size() - 1);
}

// Another holder of the local UDP port must stop the search before anything is sent. Both modes
// are run, since the refusal applies even to rewrite mode, which makes no exchange of its own.
void TestDiscovery::anotherCopyHoldsTheUdpPort()
{
    for (const bool rewrite : {false, true}) {
        Rig rig(module(19200));
        rig.rewrite = rewrite;
        QVERIFY(rig.start());
        QUdpSocket probe; // a port that is free now
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
        // The probe's port number must be read before close(), which resets it. The X-Port side
        // keeps the simulator's port, so only the local one changes.
        rig.c->setUdpPorts(rig.c->xportUdpPort(), probe.localPort());
        // The probe has to let go of the port, or the guard below could not take it.
        probe.close();
        // Stands in for a second running tool and keeps the port until the end of this pass, so it
        // must outlive the find() call.
        UdpPortGuard otherCopy;
        QCOMPARE(otherCopy.acquire(rig.c->localUdpPort()), UdpPortGuard::Result::Held);

        QVERIFY(!rig.search->find());
        QVERIFY(!rig.search->updateEnabled());
        // The holder is named: here this very process.
        const QString self = TestSystem::OwnProcessName();
        QVERIFY(!self.isEmpty());
        // The markers are filled in the order port, process id, process name. The name goes in
        // last, so a percent sign in it cannot be taken for a marker.
        const QString why = QString("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                                    "そちらを終了してから、もう一度実行してください。 (pid %2 %3)")
                                .arg(rig.c->localUdpPort())
                                .arg(QCoreApplication::applicationPid())
                                .arg(self);
        QCOMPARE(rig.view.log, (QStringList{"接続エラー", why, ""}));
        // The error message is the specific reason, not the general text for a module that was not
        // found.
        QCOMPARE(rig.search->errorMessage(), why);
        QCOMPARE(rig.view.messages.size(), 1);
        QCOMPARE(rig.view.messages.first().second, why);
        // The other copy's module is left alone.
        QCOMPARE(rig.sim->udpDatagrams(), 0);
        QCOMPARE(rig.sim->tcpConnections(), 0);
        QVERIFY(!rig.search->running());
    }
}

ZP4_TEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
