// The search stopped and started again from the window, against the device
// simulator: Escape (in the window or a please-wait dialog) or a close
// stops a search at a mistyped address at once, with "中断しました。"; the
// window then searches again from ファイル → 再接続... at the same or another
// address, also after a failed update and with the rewrite switch, without
// a restart; cancelling that dialog changes nothing.
#include "shorttiming.h"
#include "buildsim.h"
#include "devsim.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/mainwindow.h"
#include "gui/pleasewaitdialog.h"
#include "gui/resultdialog.h"
#include "core/session/session.h"
#include "gui/settings/tcpipdialog.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::ip;
using GuiTest::onSession;

namespace {

// No X-Port answers there: every wait of the search would run its time-out.
const char kMistyped[] = "127.0.0.5";

struct Rig {
    std::unique_ptr<GuiTest::SimThread> sim;
    std::unique_ptr<MainWindow> form;
    QStringList tried; // the speeds the search tried, as the window showed them
    bool boxSeen = false;

    Rig()
    {
        devsim::SimConfig config = moduleForThisBuild({});
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        config.restartDelayMs = 0;
        sim = std::make_unique<GuiTest::SimThread>(config);
        form = std::make_unique<MainWindow>(MainWindow::StartUp::Search, GuiTest::withAdapters({{ip("127.0.0.9"), ip("255.0.0.0")}}));
        QObject::connect(&form->session()->events(), &CoreEvents::searchEvent, form.get(),
                         [this](const SearchEvent &e) {
                             if (e.stage == SearchEvent::TryingSpeed)
                                 tried << e.text;
                         });
        QObject::connect(&form->session()->events(), &CoreEvents::request, form.get(), [this](const CoreRequest &r) {
            boxSeen = boxSeen || r.kind == CoreRequest::Message;
        });
    }
    bool start()
    {
        if (!sim->start())
            return false;
        const std::uint16_t udpPort = sim->udpPort();
        return onSession(form.get(), [udpPort](Session &s, Session::Done d) { s.setUdpPorts(udpPort, 0, d); });
    }
    // Answers the next TCP/IP dialog with `address` and the simulator's port;
    // `shown` gets the target the dialog offered.
    std::shared_ptr<bool> connectTo(const char *address, bool rewrite = false, QString *shown = nullptr)
    {
        const int port = sim->tcpPort();
        const std::uint32_t target = ip(address);
        return answerModal<TcpIpDialog>([=](TcpIpDialog *d) {
            if (shown)
                *shown = QStringLiteral("%1.%2.%3.%4:%5")
                             .arg(GuiTest::child<NumberEdit>(*d, "Ed_CIP1")->value())
                             .arg(GuiTest::child<NumberEdit>(*d, "Ed_CIP2")->value())
                             .arg(GuiTest::child<NumberEdit>(*d, "Ed_CIP3")->value())
                             .arg(GuiTest::child<NumberEdit>(*d, "Ed_CIP4")->value())
                             .arg(GuiTest::child<NumberEdit>(*d, "Ed_CPortNum")->value());
            d->setRewriteMode(rewrite);
            GuiTest::child<NumberEdit>(*d, "Ed_CIP4")->setValue(int(target & 0xFF));
            GuiTest::child<NumberEdit>(*d, "Ed_CPortNum")->setValue(port);
            GuiTest::child<QPushButton>(*d, "OKBtn")->click();
        });
    }
    QStringList log() const { return GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().split(QLatin1Char('\n')); }
    // Runs `act` once the window shows the search trying its first speed.
    QMetaObject::Connection onFirstTry(std::function<void()> act)
    {
        auto done = std::make_shared<bool>(false);
        return QObject::connect(&form->session()->events(), &CoreEvents::searchEvent, form.get(),
                                [done, act](const SearchEvent &e) {
                                    if (e.stage == SearchEvent::TryingSpeed && !*done) {
                                        *done = true;
                                        act();
                                    }
                                });
    }
    bool searchDone() const { return form->startUpSearchDone() && form->idle(); }
    // The update run from the window, "確認" pressed for it; its verdict.
    QString update()
    {
        QString verdict;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, form.get(), [&] {
            ResultDialog *dlg = form->view()->resultDialog();
            if (dlg && dlg->isEnabled() && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled() && verdict.isEmpty()) {
                verdict = GuiTest::child<QLabel>(*dlg, "Label1")->text();
                GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
            }
        });
        watcher.start(10);
        form->startUpdate();
        (void)QTest::qWaitFor([&] { return !verdict.isEmpty() && form->idle(); }, 60000);
        return verdict;
    }
};

// Time-outs no test would wait for: only a stop ends the search in time.
ModuleTiming EndlessTimeOuts()
{
    ModuleTiming t = ShortTiming();
    t.linkTimeout = 600000;
    t.xportReplyTimeout = 600000;
    t.rwCommandTimeout = 600000;
    return t;
}

} // namespace

class TstSearchStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseShortTiming(); }
    void stopThenSearchAgain_data();
    void stopThenSearchAgain();
    void closeStopsTheSearch();
    void searchAgainAfterAFailedUpdate();
    void cancelledSearchAgainChangesNothing();
};

void TstSearchStop::stopThenSearchAgain_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Escape in the window") << "window";
    QTest::newRow("Escape in the please-wait dialog") << "dialog";
    QTest::newRow("the please-wait dialog's close") << "close";
}

void TstSearchStop::stopThenSearchAgain()
{
    QFETCH(QString, route);
    ModuleTiming::setProcessDefault(EndlessTimeOuts());
    auto restore = qScopeGuard([] { UseShortTiming(); });
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectTo(kMistyped);
    const QMetaObject::Connection stopper = rig.onFirstTry([&] {
        PleaseWaitDialog *gauge = rig.form->view()->pleaseWait(PleaseWaitId::Speed);
        if (!gauge)
            return; // the checks below fail: the search was not stopped
        if (route == QLatin1String("window")) {
            rig.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
            QTest::keyClick(rig.form.get(), Qt::Key_Escape);
        } else if (route == QLatin1String("dialog")) {
            QTest::keyClick(gauge, Qt::Key_Escape);
        } else {
            gauge->close();
        }
    });
    rig.form->show();
    QTRY_VERIFY(rig.searchDone());
    disconnect(stopper);
    QVERIFY(*asked);

    // Stopped in its first try, silently: no box, no "not found".
    QCOMPARE(rig.tried.size(), 1);
    QVERIFY(!rig.boxSeen);
    QStringList log = rig.log();
    QCOMPARE(log.mid(log.size() - 2), (QStringList{"中断しました。", QString()}));
    QVERIFY(!log.contains(QStringLiteral("R/Wモジュールが見つかりませんでした。")));
    QVERIFY(!rig.form->status().updateEnabled);
    QVERIFY(rig.form->view()->pleaseWait(PleaseWaitId::Search) == nullptr);
    QVERIFY(rig.form->view()->pleaseWait(PleaseWaitId::Speed) == nullptr);
    QVERIFY(rig.form->isVisible());
    QCOMPARE(rig.sim->tcpConnections(), 0);

    // The window is ready for another address: the dialog offers the one
    // typed last, and the search finds the module at the right one.
    QString offered;
    auto again = rig.connectTo("127.0.0.2", false, &offered);
    rig.tried.clear();
    GuiTest::child<QAction>(*rig.form, "MnReconnect")->trigger();
    QTRY_VERIFY(*again && rig.form->idle());
    QCOMPARE(offered, QStringLiteral("%1:%2").arg(QLatin1String(kMistyped)).arg(rig.sim->tcpPort()));
    QTRY_VERIFY(rig.form->status().updateEnabled);
    QCOMPARE(rig.form->status().tcpIp.ipAddress, QStringLiteral("127.0.0.2"));
    log = rig.log();
    QVERIFY(log.contains(QStringLiteral("Find ZP4 R/W ")));
    QCOMPARE(log.last(), QString());
    QCOMPARE(log.at(log.size() - 2), QStringLiteral("Module : B460     "));
    QCOMPARE(rig.tried.size(), 1);
}

void TstSearchStop::closeStopsTheSearch()
{
    ModuleTiming::setProcessDefault(EndlessTimeOuts());
    auto restore = qScopeGuard([] { UseShortTiming(); });
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectTo(kMistyped);
    QString note;
    const QMetaObject::Connection closer = rig.onFirstTry([&] {
        rig.form->close(); // the window's close box
        note = GuiTest::child<QLabel>(*rig.form, "StatusNote")->text();
    });
    rig.form->show();
    QTRY_VERIFY(!rig.form->isVisible());
    disconnect(closer);
    QVERIFY(*asked);
    QCOMPARE(note, QStringLiteral("検索を中断して終了します"));
    QCOMPARE(rig.tried.size(), 1);
    QVERIFY(rig.log().contains(QStringLiteral("中断しました。")));
    QVERIFY(!rig.boxSeen);
    QVERIFY(rig.form->session() == nullptr);
}

void TstSearchStop::searchAgainAfterAFailedUpdate()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectTo("127.0.0.2");
    rig.form->show();
    QTRY_VERIFY(rig.searchDone());
    QVERIFY(rig.form->status().updateEnabled);
    QVERIFY(GuiTest::editCoreSettings(rig.form.get(), [](CoreSettings &s) { s.resWaitTime = 20; }));

    // Power lost in the middle of programming: the module comes back in its
    // boot program, and the update commands are taken away. The history
    // stays in reach.
    rig.sim->addFault({devsim::EventKind::BootProgram, 40, devsim::FaultAction::PowerCycle});
    QCOMPARE(rig.update(), QStringLiteral("NG"));
    QCOMPARE(rig.form->status().failPhase, 3);
    QVERIFY(!GuiTest::child<QToolButton>(*rig.form, "TB_Write")->isEnabled());
    QVERIFY(!GuiTest::child<QAction>(*rig.form, "N2")->isEnabled());
    QVERIFY(GuiTest::child<QMenu>(*rig.form, "MnFarm")->menuAction()->isEnabled());
    QVERIFY(GuiTest::child<QAction>(*rig.form, "MnHistory")->isEnabled());
    rig.sim->clearFaults();

    // ファイル → 再接続... with the rewrite switch: no restart of the program.
    const int connections = rig.sim->tcpConnections();
    auto again = rig.connectTo("127.0.0.2", true);
    GuiTest::child<QAction>(*rig.form, "MnReconnect")->trigger();
    QTRY_VERIFY(*again && rig.form->idle());
    QVERIFY(rig.form->status().rewriteMode);
    QVERIFY(rig.form->status().updateEnabled);
    QCOMPARE(rig.log().value(rig.log().size() - 2),
             QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。"));
    QCOMPARE(rig.sim->tcpConnections(), connections); // rewrite mode: no exchange
    QVERIFY(GuiTest::child<QToolButton>(*rig.form, "TB_Write")->isEnabled());
    QVERIFY(GuiTest::child<QAction>(*rig.form, "N2")->isEnabled());

    QVERIFY2(rig.update() == QStringLiteral("OK"), qPrintable(rig.log().join(QLatin1Char('\n'))));
    QVERIFY(rig.form->status().lastUpdateOk);
    const devsim::ModuleState state = rig.sim->moduleState();
    QVERIFY(state.runsApplication() && state.appValid);
}

void TstSearchStop::cancelledSearchAgainChangesNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectTo("127.0.0.2");
    rig.form->show();
    QTRY_VERIFY(rig.searchDone());
    const CoreStatus before = rig.form->status();
    QVERIFY(before.updateEnabled);
    const QStringList logBefore = rig.log();
    const int datagrams = rig.sim->udpDatagrams();

    auto cancelled = answerModal<TcpIpDialog>([](TcpIpDialog *d) {
        d->setRewriteMode(true); // switched, then thought better of
        GuiTest::child<QPushButton>(*d, "CancelBtn")->click();
    });
    GuiTest::child<QAction>(*rig.form, "MnReconnect")->trigger();
    QTRY_VERIFY(*cancelled && rig.form->idle());
    QVERIFY(rig.form->isVisible() && !rig.form->closePending());
    QCOMPARE(rig.log(), logBefore);
    QCOMPARE(rig.form->status().updateEnabled, true);
    QCOMPARE(rig.form->status().rewriteMode, false);
    QCOMPARE(rig.form->status().tcpIp.ipAddress, before.tcpIp.ipAddress);
    QCOMPARE(rig.sim->udpDatagrams(), datagrams);
}

ZP4_TEST_MAIN(TstSearchStop)
#include "tst_searchstop.moc"
