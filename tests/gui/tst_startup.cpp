// The real start-up of the main window against the device simulator: the
// TCP/IP dialog after the window shows, the search it starts (with the
// speed it tries, and update commands refused without a box), a close
// request during the search or an update, Cancel ending the program, the
// way back shown when nothing answers, rewrite mode, and an update run
// from the window with its verdict waiting for "確認".
#include "shorttiming.h"
#include "core/appcore.h"
#include "gui/resultdialog.h"
#include "buildsim.h"
#include "devsim.h"
#include "gui/pleasewaitdialog.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/mainwindow.h"
#include "core/session/session.h"
#include "gui/settings/tcpipdialog.h"

#include <QScopeGuard>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::ip;
using GuiTest::clippedTexts;
using GuiTest::onSession;

namespace {
struct Rig {
    std::unique_ptr<GuiTest::SimThread> sim;
    std::unique_ptr<MainWindow> form;

    explicit Rig(devsim::SimConfig config = {})
    {
        config = moduleForThisBuild(config);
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        config.restartDelayMs = 0;
        sim = std::make_unique<GuiTest::SimThread>(config);
        // The simulator lives on 127.0.0.2; the dialog offers a loopback
        // network of its own so the target can be typed in.
        form = std::make_unique<MainWindow>(MainWindow::StartUp::Search, GuiTest::withAdapters({{ip("127.0.0.9"), ip("255.0.0.0")}}));
    }
    bool start()
    {
        if (!sim->start())
            return false;
        const std::uint16_t udpPort = sim->udpPort();
        return onSession(form.get(), [udpPort](Session &s, Session::Done d) { s.setUdpPorts(udpPort, 0, d); });
    }
    // A copy of the module's and the search's state, taken on the session's thread.
    struct Found {
        QString address;
        int port = 0;
        int speedIndex = -1;
        bool rewriteMode = false;
    };
    Found found()
    {
        Found f;
        CoreStatus s;
        onSession(form.get(), [](Session &session, Session::Done d) { session.status(d); }, &s);
        f.address = s.tcpIp.ipAddress;
        f.port = s.tcpIp.clientPort;
        f.speedIndex = s.speedIndex;
        f.rewriteMode = s.rewriteMode;
        return f;
    }
    bool setResWaitTime(int ms)
    {
        return GuiTest::editCoreSettings(form.get(), [ms](CoreSettings &s) { s.resWaitTime = ms; });
    }
    // Answers the TCP/IP dialog with the simulator's address (or `port`).
    std::shared_ptr<bool> connectWhenAsked(bool *windowShownFirst = nullptr, QString *caption = nullptr,
                                           int port = 0, bool rewrite = false)
    {
        MainWindow *f = form.get();
        if (port == 0)
            port = sim->tcpPort();
        return answerModal<TcpIpDialog>([=](TcpIpDialog *d) {
            d->setRewriteMode(rewrite);
            if (windowShownFirst)
                *windowShownFirst = f->isVisible();
            if (caption)
                *caption = f->windowTitle();
            GuiTest::child<NumberEdit>(*d, "Ed_CIP4")->setValue(2);
            GuiTest::child<NumberEdit>(*d, "Ed_CPortNum")->setValue(port);
            GuiTest::child<QPushButton>(*d, "OKBtn")->click();
        });
    }
    QStringList log() const { return GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().split(QLatin1Char('\n')); }
    // Calls `look` after the window has shown each step of the search (the
    // view takes the session's events first), so a test sees every state
    // the window went through, whatever the machine's pace.
    template <typename F>
    QMetaObject::Connection afterSearchStep(F look)
    {
        return QObject::connect(&form->session()->events(), &CoreEvents::searchEvent, form.get(), look);
    }
    // The same after each phase of an update.
    template <typename F>
    QMetaObject::Connection afterPhase(F look)
    {
        return QObject::connect(&form->session()->events(), &CoreEvents::phaseEvent, form.get(), look);
    }
    // Runs the start-up search to its end.
    bool searched(int timeoutMs = 30000)
    {
        form->show();
        return QTest::qWaitFor([this] { return form->startUpSearchDone(); }, timeoutMs);
    }
};

bool messageBoxShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    return false;
}

// A port on the simulator's address where nothing listens.
quint16 deadPort()
{
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.0.2")));
    return server.serverPort(); // closed again when the server goes
}
} // namespace

class TstStartUp : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void dialogAfterShowThenSearch();
    void searchShowsSpeedsAndRefusesUpdate();
    void notFoundShowsTheWayBack();
    void rewriteModeLeavesNoSearchText();
    void closeDuringSearchIsDeferred();
    void closeDuringUpdate_data();
    void closeDuringUpdate();
    void cancelEndsTheProgram();
    void updateFromTheWindow();
    void failedUpdateLeavesOnlyF9();
    void windowStaysLiveDuringUpdate();
    void destroyedDuringUpdateEndsNg();
};

void TstStartUp::dialogAfterShowThenSearch()
{
    Rig rig;
    QVERIFY(rig.start());
    bool windowShownFirst = false;
    QString caption;
    auto asked = rig.connectWhenAsked(&windowShownFirst, &caption);
    // The please-wait dialog shows while the search runs: looked at after
    // the window has shown each of the search's steps, however briefly.
    bool sawPleaseWait = false;
    const QMetaObject::Connection watcher = rig.afterSearchStep([&](const SearchEvent &) {
        if (PleaseWaitDialog *g = rig.form->view()->pleaseWait(PleaseWaitId::Search))
            sawPleaseWait = sawPleaseWait
                || (g->isVisible() && GuiTest::child<QLabel>(*g, "Label1")->text().startsWith("------- Check ZP4 R/W ----------"));
    });
    rig.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->startUpSearchDone(), 20000);
    disconnect(watcher);
    QVERIFY(*asked);
    QVERIFY(windowShownFirst);
    QCOMPARE(caption, QStringLiteral("ZP4 ファームウェアアップデート for ZP4K-B460"));
    QVERIFY(sawPleaseWait);
    QVERIFY(rig.form->view()->pleaseWait(PleaseWaitId::Search) == nullptr);
    const Rig::Found found = rig.found();
    QCOMPARE(found.address, QStringLiteral("127.0.0.2"));
    QCOMPARE(found.port, int(rig.sim->tcpPort()));
    QVERIFY(rig.form->status().updateEnabled);
    QCOMPARE(found.speedIndex, 1);
    QVERIFY(rig.log().contains(QStringLiteral("Find ZP4 R/W ")));
    QVERIFY(rig.sim->tcpConnections() >= 1);

    // The hidden settings menu's maintenance items reach the module.
    GuiTest::child<QAction>(*rig.form, "Rom1")->trigger();
    QTRY_VERIFY(rig.form->idle());
    QCOMPARE(rig.log().last(), QStringLiteral("ROM Verision : VER1.00  "));
    GuiTest::child<QAction>(*rig.form, "Boot1")->trigger();
    QTRY_VERIFY(rig.form->idle());
    QCOMPARE(rig.log().last(), QStringLiteral("SetProgMode :  : OK"));
    GuiTest::child<QAction>(*rig.form, "Clsoe1")->trigger();
    QTRY_VERIFY(rig.form->idle());
    QCOMPARE(rig.log().last(), QStringLiteral("Clse COM Port"));
    // With the link closed the program-mode command is not acknowledged.
    GuiTest::child<QAction>(*rig.form, "Boot1")->trigger();
    QTRY_VERIFY(rig.form->idle());
    QCOMPARE(rig.log().last(), QStringLiteral("SetProgMode :  : NG"));
}

void TstStartUp::searchShowsSpeedsAndRefusesUpdate()
{
    devsim::SimConfig config;
    config.appBitRate = 115200; // found at the fourth try
    Rig rig(config);
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    QStringList labels;
    QString note;
    bool boxSeen = false;
    int clicks = 0;
    // Each speed's label as the window shows it, taken after each of the
    // search's steps: the last speed answers at once, and its label may
    // show for a moment only.
    const QMetaObject::Connection labelWatcher = rig.afterSearchStep([&](const SearchEvent &) {
        PleaseWaitDialog *g = rig.form->view()->pleaseWait(PleaseWaitId::Speed);
        if (g && g->isVisible() && (labels.isEmpty() || labels.last() != GuiTest::child<QLabel>(*g, "Label1")->text()))
            labels << GuiTest::child<QLabel>(*g, "Label1")->text();
    });
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        boxSeen = boxSeen || messageBoxShown();
        PleaseWaitDialog *g = rig.form->view()->pleaseWait(PleaseWaitId::Speed);
        if (!g || !g->isVisible())
            return;
        // The user tries the update commands while the search runs (each
        // speed that does not answer takes its time-outs).
        if (clicks < 2 && labels.size() >= 2) {
            if (clicks++ == 0)
                QTest::mouseClick(GuiTest::child<QToolButton>(*rig.form, "TB_Write"), Qt::LeftButton);
            else
                GuiTest::child<QAction>(*rig.form, "MnProgram")->trigger();
            note = GuiTest::child<QLabel>(*rig.form, "StatusNote")->isVisible() ? GuiTest::child<QLabel>(*rig.form, "StatusNote")->text() : QString();
        }
    });
    watcher.start(5);
    QVERIFY(rig.searched());
    watcher.stop();
    disconnect(labelWatcher);
    QVERIFY(*asked);
    QCOMPARE(clicks, 2);
    QVERIFY(!boxSeen);
    QCOMPARE(note, QStringLiteral("R/Wの検索中です。検索の終了後に実行してください"));
    const QString title = QStringLiteral("------- Check ZP4 R/W ----------");
    if (labels.value(0) == title)
        labels.removeFirst(); // shown before the first try, maybe too briefly to be seen
    QCOMPARE(labels, (QStringList{title + " 19.2kbps", title + " 38.4kbps", title + " 9600bps",
                                  title + " 115.2kbps"}));
    // The search carried on to its verdict; the update works afterwards.
    QVERIFY(rig.form->status().updateEnabled);
    QCOMPARE(rig.found().speedIndex, 4);
    QVERIFY(rig.form->idle());
}

void TstStartUp::notFoundShowsTheWayBack()
{
    ModuleTiming::setProcessDefault(ShortTimingToADeadPort());
    auto restore = qScopeGuard([] { UseShortTiming(); });
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked(nullptr, nullptr, deadPort());
    QString boxText;
    auto box = answerModal<QMessageBox>([&](QMessageBox *b) {
        boxText = b->text();
        b->button(QMessageBox::Yes)->click();
    }, 60000);
    QVERIFY(rig.searched(120000)); // every speed times out
    QVERIFY(*asked);
    QVERIFY(*box);
    QCOMPARE(boxText, QStringLiteral("R/Wモジュールが見つかりませんでした。"));
    const QStringList log = rig.log();
    const int at = log.indexOf(QStringLiteral("R/Wの接続を確認してください。"));
    QVERIFY(at >= 1);
    QCOMPARE(log.at(at - 1), boxText);
    // One more line: a module a failed update left in its boot program does
    // not answer, and rewrite mode brings it back.
    const QString hint = log.value(at + 1);
    QVERIFY2(hint.contains(QStringLiteral("ブートプログラム")) && hint.contains(QStringLiteral("再書き込みを行う"))
                 && hint.contains(QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定")),
             qPrintable(hint));
    QCOMPARE(log.value(at + 2), QString());
    QCOMPARE(log.size(), at + 3);
}

void TstStartUp::rewriteModeLeavesNoSearchText()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked(nullptr, nullptr, 0, true);
    QVERIFY(rig.searched());
    QVERIFY(*asked);
    QVERIFY(rig.found().rewriteMode);
    QCOMPARE(rig.log().first(), QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。"));
    QCOMPARE(GuiTest::child<QStatusBar>(*rig.form, "StatusBar")->currentMessage(), QString());
    QCOMPARE(rig.sim->tcpConnections(), 0);
}

void TstStartUp::closeDuringSearchIsDeferred()
{
    devsim::SimConfig config;
    config.appBitRate = 115200; // found at the fourth try: the search takes a while
    Rig rig(config);
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    bool closedEarly = true;
    bool requested = false;
    QString note;
    QString noteClipped;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        // The search is under way once its please-wait dialog shows.
        if (requested || !rig.form->view()->pleaseWait(PleaseWaitId::Search))
            return;
        requested = true;
        rig.form->close(); // the user closes the window mid-search
        closedEarly = !rig.form->isVisible() || rig.form->session() == nullptr;
        // ...and is told that the search stops and the window closes.
        note = GuiTest::child<QLabel>(*rig.form, "StatusNote")->isVisible() ? GuiTest::child<QLabel>(*rig.form, "StatusNote")->text() : QString();
        noteClipped = clippedTexts(rig.form.get()).join(QStringLiteral(" | "));
    });
    closer.start(5);
    rig.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form->isVisible(), 30000);
    closer.stop();
    QVERIFY(*asked);
    QVERIFY(requested);
    QVERIFY(!closedEarly);
    QCOMPARE(note, QStringLiteral("検索を中断して終了します"));
    QCOMPARE(noteClipped, QString());
    QVERIFY(rig.form->startUpSearchDone()); // the stopped search returned first
    QVERIFY(rig.log().contains(QStringLiteral("中断しました。")));
    QVERIFY(!rig.log().contains(QStringLiteral("Find ZP4 R/W ")));
    QVERIFY(rig.form->session() == nullptr);
}

void TstStartUp::closeDuringUpdate_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("update succeeds: the window closes") << false;
    QTest::newRow("update fails: the advice stays") << true;
}

void TstStartUp::closeDuringUpdate()
{
    QFETCH(bool, fails);
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    QVERIFY(rig.searched());
    QVERIFY(rig.form->status().updateEnabled);
    QVERIFY(rig.setResWaitTime(50));
    if (fails)
        rig.sim->addFault({devsim::EventKind::BootIdCode, 1, devsim::FaultAction::Silent});

    QString noteDuring;
    bool openDuring = false;
    bool requested = false;
    // The close request at the update's first phase, as the window shows it.
    const QMetaObject::Connection closer = rig.afterPhase([&](const PhaseEvent &) {
        ResultDialog *dlg = rig.form->view()->resultDialog();
        if (requested || !dlg || dlg->isEnabled())
            return;
        requested = true;
        rig.form->close(); // the close box of the disabled window
        noteDuring = GuiTest::child<QLabel>(*rig.form, "StatusNote")->text();
    });
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        ResultDialog *dlg = rig.form->view()->resultDialog();
        if (!dlg)
            return;
        if (requested && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled()) {
            openDuring = rig.form->isVisible() && rig.form->session() != nullptr;
            GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        }
    });
    watcher.start(5);
    rig.form->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(requested && rig.form->idle(), 60000);
    watcher.stop();
    disconnect(closer);
    QVERIFY(requested);
    QVERIFY(openDuring);
    QCOMPARE(noteDuring, QStringLiteral("アップデートの終了後に終了します"));
    if (!fails) {
        QTRY_VERIFY(!rig.form->isVisible());
        QVERIFY(rig.form->session() == nullptr);
        return;
    }
    // The window stays with the advice in the log; the next close ends it.
    QTest::qWait(100);
    QVERIFY(rig.form->isVisible() && !rig.form->closePending());
    QVERIFY(rig.log().contains(QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。")));
    QVERIFY(GuiTest::child<QLabel>(*rig.form, "StatusNote")->isVisible());
    QCOMPARE(GuiTest::child<QLabel>(*rig.form, "StatusNote")->text(), QStringLiteral("終了を取り消しました。ログの指示をご覧ください"));
    VERIFY_NOTHING_CLIPPED(rig.form.get());
    rig.form->close();
    QTRY_VERIFY(!rig.form->isVisible());
}

void TstStartUp::cancelEndsTheProgram()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = answerModal<TcpIpDialog>([](TcpIpDialog *d) { GuiTest::child<QPushButton>(*d, "CancelBtn")->click(); });
    rig.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form->isVisible(), 20000);
    QVERIFY(*asked);
    QVERIFY(rig.form->session() == nullptr);
    // No search took place.
    QCOMPARE(rig.sim->tcpConnections(), 0);
    QCOMPARE(rig.sim->udpDatagrams(), 0);
}

void TstStartUp::updateFromTheWindow()
{
    // The window's one update at the production pauses (the matching's
    // settle, the UART switch, the X-Port's join, write and restart), so
    // that the result dialog and the window stay disabled through pauses
    // as long as a user's. The simulator answers from its own thread, so
    // none of them closes before the module has answered.
    ModuleTiming::setProcessDefault(ModuleTiming());
    auto restore = qScopeGuard([] { UseShortTiming(); });
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    rig.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->startUpSearchDone(), 20000);
    QVERIFY(rig.form->status().updateEnabled);
    QVERIFY(rig.setResWaitTime(50));

    // Watch the result dialog: disabled while the update runs, then the
    // verdict waits for "確認".
    QString verdict;
    bool disabledDuringUpdate = false;
    bool windowDisabledDuringUpdate = false;
    bool confirmed = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        ResultDialog *dlg = rig.form->view()->resultDialog();
        if (!dlg)
            return;
        if (!dlg->isEnabled()) {
            disabledDuringUpdate = true;
            windowDisabledDuringUpdate = windowDisabledDuringUpdate || !rig.form->isEnabled();
            return;
        }
        if (GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled() && !confirmed) {
            verdict = GuiTest::child<QLabel>(*dlg, "Label1")->text();
            confirmed = true;
            GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        }
    });
    watcher.start(10);
    // The window has the focus back after the search: F9 works at once.
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    QTest::keyClick(rig.form.get(), Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(confirmed && rig.form->idle(), 60000);
    watcher.stop();
    QCOMPARE(verdict, QStringLiteral("OK"));
    QVERIFY(disabledDuringUpdate);
    QVERIFY(windowDisabledDuringUpdate);
    QVERIFY(rig.form->isEnabled());
    QVERIFY(rig.form->view()->resultDialog() == nullptr);
    QVERIFY(rig.log().contains(QStringLiteral("アップデートが正常に終了しました。")));
    QVERIFY(GuiTest::child<QToolButton>(*rig.form, "TB_Write")->isEnabled());
    QCOMPARE(GuiTest::child<QProgressBar>(*rig.form, "CGauge1")->value(), 0);
    QVERIFY(GuiTest::child<QLabel>(*rig.form, "STTitle")->text().isEmpty());
}

void TstStartUp::failedUpdateLeavesOnlyF9()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    rig.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->startUpSearchDone(), 20000);
    QVERIFY(rig.form->status().updateEnabled);
    QVERIFY(rig.setResWaitTime(50));
    devsim::FaultRule refuse;
    refuse.event = devsim::EventKind::BootIdCode;
    refuse.action = devsim::FaultAction::Silent;
    rig.sim->addFault(refuse);

    QString verdict;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        ResultDialog *dlg = rig.form->view()->resultDialog();
        if (dlg && dlg->isEnabled() && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled() && verdict.isEmpty()) {
            verdict = GuiTest::child<QLabel>(*dlg, "Label1")->text();
            GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        }
    });
    watcher.start(10);
    rig.form->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(!verdict.isEmpty() && rig.form->idle(), 60000);
    watcher.stop();
    QCOMPARE(verdict, QStringLiteral("NG"));
    QCOMPARE(rig.form->status().failPhase, 1);
    QVERIFY(rig.log().contains(QStringLiteral("アップデートに失敗しました。")));
    QVERIFY(rig.form->isEnabled());
    QVERIFY(!GuiTest::child<QToolButton>(*rig.form, "TB_Write")->isEnabled());
    QVERIFY(GuiTest::child<QMenu>(*rig.form, "MnFarm")->menuAction()->isEnabled()); // for 更新履歴...
    QVERIFY(!GuiTest::child<QAction>(*rig.form, "N2")->isEnabled());
    QVERIFY(GuiTest::child<QAction>(*rig.form, "MnProgram")->isEnabled());

    // F9 still reaches the update command; the module now waits in its boot
    // program, so the second try fails too, with its own verdict.
    rig.sim->clearFaults();
    verdict.clear();
    watcher.start(10);
    rig.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    QTest::keyClick(rig.form.get(), Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(!verdict.isEmpty() && rig.form->idle(), 60000);
    watcher.stop();
}

void TstStartUp::windowStaysLiveDuringUpdate()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    QVERIFY(rig.searched());
    QVERIFY(*asked);
    QVERIFY(rig.setResWaitTime(50));
    // A slow block erasure: the module takes its time to answer.
    devsim::FaultRule slow;
    slow.event = devsim::EventKind::BootEraseBlock;
    slow.action = devsim::FaultAction::Delay;
    slow.delayMs = 600;
    rig.sim->addFault(slow);

    // A timer of this thread, counted while the update runs. Each tick also
    // notes how deep in event loops it came: a protocol wait on this thread
    // would run its own loop, and the ticks would come from inside it.
    const int baseLevel = QThread::currentThread()->loopLevel();
    int ticksDuringUpdate = 0;
    int deepestLevel = baseLevel;
    bool repainted = false;
    bool confirmed = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        ResultDialog *dlg = rig.form->view()->resultDialog();
        if (!dlg)
            return;
        if (!dlg->isEnabled()) {
            ++ticksDuringUpdate;
            deepestLevel = std::max(deepestLevel, QThread::currentThread()->loopLevel());
            // The window paints on request while the module is busy.
            if (!repainted) {
                GuiTest::child<QLabel>(*rig.form, "STTitle")->repaint();
                repainted = true;
            }
        } else if (GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled() && !confirmed) {
            confirmed = true;
            GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        }
    });
    ticker.start(10);
    rig.form->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(confirmed && rig.form->idle(), 60000);
    ticker.stop();
    QVERIFY(rig.log().contains(QStringLiteral("アップデートが正常に終了しました。")));
    QVERIFY(repainted);
    // The 600 ms erasure alone leaves room for dozens of 10 ms ticks; a
    // thread held by the waits would have given none or a few.
    QVERIFY2(ticksDuringUpdate >= 20, qPrintable(QString::number(ticksDuringUpdate)));
    QCOMPARE(deepestLevel, baseLevel);
}

void TstStartUp::destroyedDuringUpdateEndsNg()
{
    Rig rig;
    QVERIFY(rig.start());
    auto asked = rig.connectWhenAsked();
    QVERIFY(rig.searched());
    QVERIFY(*asked);
    QVERIFY(rig.setResWaitTime(50));
    devsim::FaultRule slow;
    slow.event = devsim::EventKind::BootProgram;
    slow.nth = 5;
    slow.action = devsim::FaultAction::Delay;
    slow.delayMs = 600;
    rig.sim->addFault(slow);

    // The window goes (the program ends) while the module is being
    // programmed: the session ends the update at its next step, so nothing
    // hangs and nothing is carried on behind the user's back.
    bool destroyed = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        ResultDialog *dlg = rig.form ? rig.form->view()->resultDialog() : nullptr;
        if (destroyed || !dlg || GuiTest::child<QLabel>(*dlg, "Label1")->text() != QStringLiteral("ライト中..."))
            return;
        destroyed = true;
        rig.form.reset();
    });
    watcher.start(5);
    rig.form->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(destroyed, 60000);
    watcher.stop();
    // The module stays in its boot program with an image that is not whole:
    // it does not run what was sent, and it never was told to restart.
    const devsim::ModuleState state = rig.sim->moduleState();
    QVERIFY(!state.runsApplication());
    QVERIFY(!state.appValid);
    const QMap<QString, int> frames = rig.sim->counters().framesPerCommand;
    QVERIFY(frames.value(QStringLiteral("boot.program")) < 0x3C000 / 256); // stopped part-way
    QCOMPARE(frames.value(QStringLiteral("boot.programEnd")), 0);
    QCOMPARE(frames.value(QStringLiteral("boot.restart")), 0);
}

ZP4_TEST_MAIN(TstStartUp)
#include "tst_startup.moc"
