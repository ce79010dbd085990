// The main window offscreen: layout, hidden menus, the log rule, the update
// command's routes, drops, the version, please-wait and result dialogs, and
// closing while a command runs.
#include "gui/aboutbox.h"
#include "core/appcore.h"
#include "gui/resultdialog.h"
#include "gui/pleasewaitdialog.h"
#include "gui/guiview.h"
#include "guitesthelpers.h"
#include "gui/mainwindow.h"
#include "core/session/session.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::onSession;
using GuiTest::triggerUpdate;

// Drives one real main window offscreen per test, through the same widgets, actions, key presses
// and drop events a user has, and reads the outcome back from the memo, the status and the
// dialogs. Commands run on the session's own thread and their log lines are queued to the window,
// so a test that starts one waits with QTRY_VERIFY for idle() before it compares anything. Tests
// that need an update to stop at a known point first store a failed search verdict in the session,
// which makes the update end in a message box. Modal boxes block the call that opens them, so
// their answer is armed with answerModal before the trigger.
class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutAndStartState();
    void commandMenuItems();
    void logRule();
    void debugLinesFollowTheSetting();
    void updateCommandRoutes_data();
    void updateCommandRoutes();
    void afterFailureOnlyF9Remains();
    void clearWithF4();
    void copyActsOnTheFocusedLog();
    void dropLoadsOnlyTheFirstFile();
    void aboutBoxVersion();
    void pleaseWaitHasNoCloseBox();
    void resultDialogWaitsForConfirmation();
    void closeDuringCommandIsDeferred();

private:
    // Built anew by init() and destroyed by cleanup(), so menu states, log lines and stored
    // verdicts do not carry over from one test, or one data row, to the next.
    std::unique_ptr<MainWindow> form;
    // Splitting an empty memo still gives one empty string, so the size of this list cannot tell
    // an empty log from a single blank line. Tests that need that difference ask logLineCount() or
    // toPlainText().
    QStringList lines() const { return GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().split(QLatin1Char('\n')); }
};

// Qt Test runs this before each test function and each data row. NoSearch lets the window start
// without looking for a device. The window must be active, not just exposed, because later tests
// send key presses for its shortcuts and check keyboard focus. The start-up step is awaited before
// idle(), so a window that is idle because nothing has begun yet is not taken for a ready one.
void TstMainWindow::init()
{
    form = std::make_unique<MainWindow>(MainWindow::StartUp::NoSearch);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_VERIFY(form->startUpSearchDone());
    QTRY_VERIFY(form->idle());
}

// Destroying the window here, while the test application is still running, ends its session before
// the next init() creates another.
void TstMainWindow::cleanup()
{
    form.reset();
}

// Checks the window against fixed captions, sizes and menu orders. Widgets are looked up by object
// name, so renaming one in the window breaks this test even when nothing visible changes.
void TstMainWindow::layoutAndStartState()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("ZP4 ファームウェアアップデート for ZP4K-B460"));
    // A second show does not add the suffix again.
    form->hide();
    form->show();
    QCOMPARE(form->windowTitle(), QStringLiteral("ZP4 ファームウェアアップデート for ZP4K-B460"));

    // findChild returns null for an unknown name or a wrong type; QVERIFY2 prints the name so that
    // a failure inside the loop tells which panel is meant.
    for (const char *name : {"Panel3", "Panel2", "Panel1", "Panel4"})
        QVERIFY2(form->findChild<QFrame *>(name), name);
    auto *tb = form->findChild<QToolButton *>("TB_Write");
    QVERIFY(tb && tb->isVisible() && tb->isEnabled());
    QCOMPARE(tb->toolTip(), QStringLiteral("ファームアップデート"));
    QVERIFY(!tb->icon().isNull());
    // The button and its separator fit: no overflow arrow in the 40-pixel panel.
    QVERIFY(GuiTest::child<QToolBar>(*form, "ToolBar1")->sizeHint().width() <= GuiTest::child<QToolBar>(*form, "ToolBar1")->width());
    QVERIFY(!form->findChild<QLabel *>("STAddr")->isVisible());
    QVERIFY(form->findChild<QLabel *>("STTitle")->text().isEmpty());
    auto *gauge = form->findChild<QProgressBar *>("CGauge1");
    QCOMPARE(gauge->value(), 0);
    QCOMPARE(gauge->maximum(), 100);
    auto *memo = form->findChild<QPlainTextEdit *>("SPTMemo");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(form->findChild<QStatusBar *>("StatusBar"));
    // Client area 499 x 307 below the menu bar, status bar included.
    QCOMPARE(form->centralWidget()->width(), 499);
    // The status bar takes 19 of the 307 pixels, so the central widget has to be 288 high.
    QCOMPARE(form->centralWidget()->height() + GuiTest::child<QStatusBar>(*form, "StatusBar")->height(), 307);
    QCOMPARE(GuiTest::child<QStatusBar>(*form, "StatusBar")->height(), 19);
    QCOMPARE(GuiTest::child<QFrame>(*form, "Panel3")->height(), 30);

    // The sounds are built in; playing them without an audio device is harmless.
    QVERIFY(QFile::exists(QStringLiteral(":/WAVE/SOUND_RING5")));
    QVERIFY(QFile::exists(QStringLiteral(":/WAVE/SOUND_ALARM1")));
    form->view()->playSound(SoundKind::Success);
    form->view()->playSound(SoundKind::Failure);

    struct MenuRow {
        const char *name;
        QString caption;
        bool visible;
    };
    // The rows stand in menu bar order, because the loop below compares the bar's action i with
    // row i. Hidden menus have rows too.
    const MenuRow menus[] = {{"File1", "ファイル(&F)", true},
                             {"MnCmd", "コマンド", false},
                             {"MnConfig", "設定", false},
                             {"MnFarm", "ファーム(&E)", true},
                             {"Help1", "ヘルプ(&H)", true}};
    // The menu bar's action list includes the actions of hidden menus, so the count is five
    // although three are visible.
    const QList<QAction *> barActions = form->menuBar()->actions();
    QCOMPARE(barActions.size(), 5);
    for (int i = 0; i < 5; ++i) {
        auto *menu = form->findChild<QMenu *>(menus[i].name);
        QVERIFY2(menu, menus[i].name);
        QCOMPARE(barActions[i], menu->menuAction());
        QCOMPARE(menu->title(), menus[i].caption);
        QCOMPARE(menu->menuAction()->isVisible(), menus[i].visible);
    }
    QCOMPARE(GuiTest::child<QMenu>(*form, "File1")->menuAction()->statusTip(), QStringLiteral("ファイル関連のコマンド"));
    QCOMPARE(GuiTest::child<QMenu>(*form, "Help1")->menuAction()->statusTip(), QStringLiteral("ヘルプトピック"));

    struct ActionRow {
        const char *name;
        QString caption;
        QKeySequence shortcut;
        QString statusTip;
    };
    // An empty shortcut is a real expectation: the action must have none. An empty status tip just
    // means that the tip is not compared. The actions must exist and be enabled even where the
    // menu that holds them is hidden, since hiding a menu does not disable its actions.
    const ActionRow actions[] = {
        {"FileExit1", "終了(&X)", {}, "アプリケーションの終了"},
        {"MnReconnect", "再接続...", {}, "R/Wモジュールを検索し直す"},
        {"MnSaveLog", "ログを保存...", {}, "起動からのログをファイルに保存"},
        {"SearchStop", "検索の中断", QKeySequence("Esc"), {}},
        {"N2", "アップデート", QKeySequence("Ctrl+U"), "ファームアップデート"},
        {"MnHistory", "更新履歴...", QKeySequence("Ctrl+H"), "アップデートの履歴"},
        {"HelpAbout1", "バージョン情報(&A)...", {}, "プログラム情報，バージョン番号，著作権の表示"},
        {"MnClear", "クリア", QKeySequence("F4"), {}},
        {"MnProgram", "書込", QKeySequence("F9"), {}},
        {"MnSetConfig", "環境設定...", {}, {}},
        {"MnSetCOMPort", "COMポートの設定...", {}, {}},
        {"Open1", "Open", {}, {}},
        {"Clsoe1", "Clsoe", {}, {}},
        {"Rom1", "Romバージョン取得", {}, {}},
        {"Boot1", "Bootモードへ", {}, {}},
        {"FileNew1", "新規作成(&N)", QKeySequence("Ctrl+N"), {}},
        {"FileOpen1", "開く(&O)", QKeySequence("Ctrl+O"), {}},
        {"FileSave1", "保存(&S)", QKeySequence("Ctrl+S"), {}},
        {"FileSaveAs1", "名前を付けて保存(&A)...", {}, {}},
    };
    for (const ActionRow &row : actions) {
        auto *a = form->findChild<QAction *>(row.name);
        QVERIFY2(a, row.name);
        QCOMPARE(a->text(), row.caption);
        QCOMPARE(a->shortcut(), row.shortcut);
        if (!row.statusTip.isEmpty())
            QCOMPARE(a->statusTip(), row.statusTip);
        QVERIFY(a->isEnabled());
    }
    QCOMPARE(GuiTest::child<QAction>(*form, "FileExit1")->toolTip(), QStringLiteral("終了"));
    QCOMPARE(GuiTest::child<QAction>(*form, "HelpAbout1")->toolTip(), QStringLiteral("バージョン情報"));

    // Comparing whole lists fixes both the content and the order, so an item added to this menu
    // has to be added here as well.
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnFarm")->actions(), (QList<QAction *>{GuiTest::child<QAction>(*form, "N2"), GuiTest::child<QAction>(*form, "MnHistory")}));
    // ファイル: 再接続..., ログを保存..., separator, 終了(&X).
    const QList<QAction *> file = GuiTest::child<QMenu>(*form, "File1")->actions();
    QCOMPARE(file.size(), 4);
    QCOMPARE(file[0], GuiTest::child<QAction>(*form, "MnReconnect"));
    QCOMPARE(file[1], GuiTest::child<QAction>(*form, "MnSaveLog"));
    QVERIFY(file[2]->isSeparator());
    QCOMPARE(file[3], GuiTest::child<QAction>(*form, "FileExit1"));

    // The pop-up: クリア, separator, 書込.
    const QList<QAction *> popup = GuiTest::child<QMenu>(*form, "PopupMenu1")->actions();
    QCOMPARE(popup.size(), 3);
    QCOMPARE(popup[0], GuiTest::child<QAction>(*form, "MnClear"));
    QVERIFY(popup[1]->isSeparator());
    QCOMPARE(popup[2], GuiTest::child<QAction>(*form, "MnProgram"));

    // 設定: 環境設定..., COMポートの設定..., separator, Open/Close (Open, Clsoe), Romバージョン取得, Bootモードへ.
    const QList<QAction *> config = GuiTest::child<QMenu>(*form, "MnConfig")->actions();
    // A submenu counts as one entry of its parent, so Open/Close is one of the six and its two
    // actions are checked on their own below.
    QCOMPARE(config.size(), 6);
    QVERIFY(config[2]->isSeparator());
    QCOMPARE(config[3]->menu()->title(), QStringLiteral("Open/Close"));
    QCOMPARE(config[3]->menu()->actions(), (QList<QAction *>{GuiTest::child<QAction>(*form, "Open1"), GuiTest::child<QAction>(*form, "Clsoe1")}));

    // Hovering an item puts its hint into the status bar.
    GuiTest::child<QAction>(*form, "N2")->showStatusText(form.get());
    QCOMPARE(GuiTest::child<QStatusBar>(*form, "StatusBar")->currentMessage(), QStringLiteral("ファームアップデート"));
}

// Checks that the hidden command menu is still complete and connected. The lookups start at MnCmd
// and findChild searches recursively, so an item is found inside a submenu too, while one moved to
// another menu is not.
void TstMainWindow::commandMenuItems()
{
    const char *names[] = {"MnBitRate", "MnSupportDevice", "MnDeviceSelect", "MnClockInfo", "MnSelectClockMode",
                           "MnTeibaiInfo", "MnGetClockInfo", "MnBootAreaInfo", "MnUserAreaInfo",
                           "MnEraseBlockInfo", "MnWriteSizeinfo", "MnDataAreaChk", "MnDataAreaInfo",
                           "MnSelectBitRate", "MnEraseStatusSet", "MnBootProgInfo", "MnRX210_IDCheck",
                           "MnSelUserBootArea", "MnSelUSerArea", "MnWrite256Bytes", "MnSelErase", "MnBlockErase",
                           "MnMemRead", "MnUserBootSumCheck", "MnUserAreaSumCheck", "MnDataSumCheck",
                           "MnUserBootBlankCheck", "MnUserAreaBlankCheck", "MnReadLockBitStatus", "MnProgLockBit",
                           "MnEnLockBit", "MnDisaLockBit", "MnReadSts", "MnVer1", "MnErase", "MnClrSts",
                           "MnIDCheck", "MnSetProgMode", "MnSetReStart", "MnCRC1", "MnCmdCheck"};
    for (const char *name : names) {
        auto *a = GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>(name);
        QVERIFY2(a, name);
        // These commands must not react to a key, as their menu is hidden and a user would not see
        // what the key had started.
        QVERIFY2(a->shortcut().isEmpty(), name);
    }
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QMenu *>("N4")->title(), QStringLiteral("問い合わせコマンド"));
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QMenu *>("N18")->title(), QStringLiteral("プログラム / イレーズホストコマンド"));
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>("MnIDCheck")->text(), QStringLiteral("ＩＤチェック"));
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>("MnRX210_IDCheck")->text(), QStringLiteral("ID コードチェック"));
    QCOMPARE(GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>("MnCmdCheck")->text(), QStringLiteral("コマンドチェック"));

    // An item that does nothing leaves the log as it is; the menu stays wired.
    const int before = form->view()->logLineCount();
    // trigger() works on an action in a hidden menu. The wait for idle() lets a line the command
    // might have logged arrive before the count is compared.
    GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>("MnReadSts")->trigger();
    QTRY_VERIFY(form->idle());
    QCOMPARE(form->view()->logLineCount(), before);
    // A real command runs its handler: with no link its inquiry fails.
    GuiTest::child<QMenu>(*form, "MnCmd")->findChild<QAction *>("MnSupportDevice")->trigger();
    QTRY_VERIFY(form->idle());
    // Exactly one more line proves that the handler ran and reported its failure once; the prefix
    // is compared and the reason after it is left open.
    QCOMPARE(form->view()->logLineCount(), before + 1);
    QVERIFY(lines().last().startsWith(QStringLiteral("NG: ")));
}

// Walks the memo over its bound of 1,000 lines one step at a time: 999 and 1,000 lines stay, and
// the next line clears the memo before it is added. The second half repeats this with lines that
// arrive after a clear.
void TstMainWindow::logRule()
{
    form->clearLog();
    QCOMPARE(form->view()->logLineCount(), 0);
    form->addLog(QString(), true); // an empty first line still counts
    for (int i = 2; i <= 999; ++i)
        form->addLog(QStringLiteral("line %1").arg(i), true);
    QTRY_VERIFY(form->idle());
    QCOMPARE(form->view()->logLineCount(), 999);
    form->addLog(QStringLiteral("line 1000"), true);
    QTRY_VERIFY(form->idle());
    QCOMPARE(form->view()->logLineCount(), 1000);
    // The view keeps a count and the memo has its own number of text blocks. They must agree, or
    // the bound would act at the wrong line; the blank first line is where they could most easily
    // differ.
    QCOMPARE(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->document()->blockCount(), 1000);
    QCOMPARE(lines().first(), QString());
    QCOMPARE(lines().last(), QStringLiteral("line 1000"));
    form->addLog(QStringLiteral("line 1001"), true);
    QTRY_VERIFY(form->idle());
    // The 1,001st line finds 1,000 in the memo, so the memo is emptied first and this line becomes
    // its sole content. No update has run in this test, so there is no verdict to keep at the top.
    QCOMPARE(form->view()->logLineCount(), 1);
    QCOMPARE(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText(), QStringLiteral("line 1001"));

    // A clear made in the window while lines are still on their way to it:
    // they land after the clear and count, so the memo is cleared when it
    // holds 1,000 lines, neither before nor after.
    for (int i = 1; i <= 600; ++i)
        form->session()->addLog(QStringLiteral("early %1").arg(i), true);
    // No event runs here: the session's thread logs the 600 lines and they
    // stay queued to this one.
    QThread::msleep(500);
    // Runs at once in the window's thread, ahead of the 600 queued lines. The count restarts at 0,
    // then 600 early and 400 late lines bring it to exactly 1,000. A count that missed the early
    // lines would let the memo grow past the bound.
    form->clearLog();
    for (int i = 1; i <= 400; ++i)
        form->addLog(QStringLiteral("late %1").arg(i), true);
    QTRY_VERIFY(form->idle());
    QCOMPARE(form->view()->logLineCount(), 1000);
    // The early lines were queued first and must stay ahead of the late ones; the clear neither
    // drops nor reorders them.
    QCOMPARE(lines().first(), QStringLiteral("early 1"));
    QCOMPARE(lines().last(), QStringLiteral("late 400"));
    form->addLog(QStringLiteral("next"), true);
    QTRY_VERIFY(form->idle());
    QCOMPARE(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText(), QStringLiteral("next"));
}

// addLog's second argument marks a forced line, which is shown whatever the setting. A line with
// false is a debug line and appears when the session's debug display is on.
void TstMainWindow::debugLinesFollowTheSetting()
{
    form->clearLog();
    // Starts as true so that the check below passes on the value read from the session and not on
    // this initial one.
    bool debugShown = true;
    const std::optional<CoreSettings> settings = GuiTest::coreSettings(form.get());
    QVERIFY(settings.has_value());
    debugShown = settings->display.debug;
    QVERIFY(!debugShown);
    form->addLog(QStringLiteral("debug off"), false);
    form->addLog(QStringLiteral("forced"), true);
    QTRY_VERIFY(form->idle());
    // The forced line was logged after the debug line, so once it is in the memo the debug line
    // has been passed over and is not merely late.
    QCOMPARE(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText(), QStringLiteral("forced"));
    // The setting belongs to the session, so it is changed through onSession and not from this
    // thread directly. It acts on lines logged from now on: "debug off" does not come back, and
    // the memo ends as "forced", "debug on".
    QVERIFY(onSession(form.get(), [](Session &s, Session::Done d) { s.setDisplay(DisplayFlags{true, false, false}, d); }));
    form->addLog(QStringLiteral("debug on"), false);
    QTRY_VERIFY(form->idle());
    QCOMPARE(lines(), (QStringList{"forced", "debug on"}));
}

// One row for each way a user can start the update. The strings are keys for triggerUpdate and
// have to match the ones it knows.
void TstMainWindow::updateCommandRoutes_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("tool button") << "button";
    QTest::newRow("Ctrl+U") << "ctrl+u";
    QTest::newRow("F9") << "f9";
    QTest::newRow("menu item") << "menu";
}

// Each route must reach the same command. With a failed search verdict stored, the update stops at
// an error box showing the stored text, so the box proves that the route works without a device.
void TstMainWindow::updateCommandRoutes()
{
    QFETCH(QString, route);
    const QString stored = QStringLiteral("R/Wモジュールが見つかりませんでした。");
    QVERIFY(onSession(form.get(), [stored](Session &s, Session::Done d) { s.setSearchVerdict(false, stored, d); }));
    QString shownText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton *> buttons;
    // Armed before the trigger, as the box blocks until it is answered. Text, icon and buttons are
    // copied into locals because the box must not be used once the click has closed it.
    auto answered = answerModal<QMessageBox>([&](QMessageBox *box) {
        shownText = box->text();
        icon = box->icon();
        buttons = box->buttons();
        box->button(QMessageBox::Yes)->click();
    });
    triggerUpdate(form.get(), route);
    QTRY_VERIFY(*answered);
    QCOMPARE(shownText, stored);
    QCOMPARE(icon, QMessageBox::Critical);
    // The handler has already clicked the Yes button, so a count of one means that Yes is the sole
    // button.
    QCOMPARE(buttons.size(), 1);
    QTRY_VERIFY(form->idle());
}

// Puts the window in its state after a failed update and checks both sides: the tool button and
// the menu's update action are off, while the pop-up's MnProgram with F9 still starts the command.
void TstMainWindow::afterFailureOnlyF9Remains()
{
    form->view()->setUpdateCommandsEnabled(false);
    QVERIFY(!GuiTest::child<QToolButton>(*form, "TB_Write")->isEnabled());
    QVERIFY(!GuiTest::child<QAction>(*form, "N2")->isEnabled());
    QVERIFY(GuiTest::child<QAction>(*form, "MnProgram")->isEnabled());
    // The menu stays open for the history.
    QVERIFY(GuiTest::child<QMenu>(*form, "MnFarm")->menuAction()->isEnabled());
    QVERIFY(GuiTest::child<QMenu>(*form, "MnFarm")->isEnabled());
    QVERIFY(GuiTest::child<QAction>(*form, "MnHistory")->isEnabled());
    // Gives the F9 press at the end a box to show. It would also make a box appear if Ctrl+U still
    // worked, which is what the next step watches for.
    QVERIFY(onSession(form.get(), [](Session &s, Session::Done d) {
        s.setSearchVerdict(false, QStringLiteral("stored"), d);
    }));

    // Ctrl+U goes nowhere now.
    auto early = answerModal<QMessageBox>([](QMessageBox *box) { box->close(); }, 300);
    QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier);
    // Waits longer than the 300 given to answerModal, so the first watch is over before the second
    // is armed and cannot take the box that F9 opens.
    QTest::qWait(400);
    QVERIFY(!*early);

    auto answered = answerModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    QTest::keyClick(form.get(), Qt::Key_F9);
    QTRY_VERIFY(*answered);
}

// The count is compared straight after the key press, with no wait: the clear has to happen in the
// window's thread while the key event is handled, not by way of the session.
void TstMainWindow::clearWithF4()
{
    form->addLog(QStringLiteral("something"), true);
    QTRY_VERIFY(form->view()->logLineCount() > 0);
    QTest::keyClick(form.get(), Qt::Key_F4);
    QCOMPARE(form->view()->logLineCount(), 0);
    QVERIFY(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().isEmpty());
}

// The edit actions work on the widget that has the focus, so the memo is focused and its focus
// confirmed before they are triggered. The clipboard is emptied first so that old text cannot pass
// for a copy.
void TstMainWindow::copyActsOnTheFocusedLog()
{
    form->clearLog();
    form->addLog(QStringLiteral("ROM Verision : VER1.00  "), true);
    QTRY_VERIFY(form->idle());
    QApplication::clipboard()->clear();
    GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")));
    GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->selectAll();
    GuiTest::child<QAction>(*form, "EditCopy1")->trigger();
    // The two trailing spaces are part of the comparison: copying must not trim a log line.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ROM Verision : VER1.00  "));
    // The log is read-only: cut and paste leave it as it is.
    GuiTest::child<QAction>(*form, "EditCut1")->trigger();
    GuiTest::child<QAction>(*form, "EditPaste1")->trigger();
    QCOMPARE(GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText(), QStringLiteral("ROM Verision : VER1.00  "));
    QCOMPARE(form->view()->logLineCount(), 1);
}

// Sends the drag and drop events directly to the window, which needs no real pointer or drag
// source. Of several dropped files the first is loaded and the others are ignored.
void TstMainWindow::dropLoadsOnlyTheFirstFile()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.MOT"));
    const QString second = dir.filePath(QStringLiteral("second.HEX"));
    for (const QString &path : {first, second}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A lone S-record terminator, enough for a file that can be read but has no data. Its
        // count is 03 and its address 0000; the sum is 03, whose complement is the checksum FC.
        f.write("S9030000FC\r\n");
    }
    form->clearLog();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    const QPoint at = GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    // A window that does not accept the drag-enter would never be sent the drop by the system, so
    // this is checked separately from the drop itself.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY(form->idle());
    QCOMPARE(form->status().droppedFile, first);
    // droppedFile alone would not show that the second file was read and then discarded. Counting
    // the read messages does: two files loaded would give 2.
    int readLines = 0;
    for (const QString &line : lines())
        if (line.contains(QStringLiteral("Read ROM Data")))
            ++readLines;
    QCOMPARE(readLines, 1);

    // A drop without files loads and logs nothing.
    form->clearLog();
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDropEvent textDrop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &textDrop);
    // Plain QVERIFY, not a retry: a drop of mere text must not start a command at all, so the
    // window has to be idle at this very moment.
    QVERIFY(form->idle());
    QCOMPARE(form->view()->logLineCount(), 0);
    // A drop without files also leaves the previously dropped file in place instead of emptying
    // the path.
    QCOMPARE(form->status().droppedFile, first);
}

// The about box is a child of the window that exists before it is first shown, so its texts can be
// compared without opening it. After OK it is hidden and not deleted, which is why it can be
// looked up again at the end.
void TstMainWindow::aboutBoxVersion()
{
    QVERIFY(GuiTest::child<AboutBox>(*form, "TAboutBox"));
    QCOMPARE(GuiTest::child<AboutBox>(*form, "TAboutBox")->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    QCOMPARE(GuiTest::child<QLabel>(*GuiTest::child<AboutBox>(*form, "TAboutBox"), "Version")->text(), QStringLiteral("ZP4Update   Version 1.0.8.4"));
    QCOMPARE(GuiTest::child<QLabel>(*GuiTest::child<AboutBox>(*form, "TAboutBox"), "ProductName")->text(), QStringLiteral("ZP4ファームウェアアップデートツール"));
    auto shown = answerModal<AboutBox>([](AboutBox *box) { GuiTest::child<QPushButton>(*box, "OKButton")->click(); });
    // Returns when the box has been closed, so the flag can be checked on the next line without
    // waiting.
    GuiTest::child<QAction>(*form, "HelpAbout1")->trigger();
    QVERIFY(*shown);
    QVERIFY(!GuiTest::child<AboutBox>(*form, "TAboutBox")->isVisible());
}

// Both waiting dialogs are open at the same time and are told apart by their id. They belong to
// the running command: the user cannot close them, and they go when the view is told to close
// them.
void TstMainWindow::pleaseWaitHasNoCloseBox()
{
    GuiView *view = form->view();
    view->showPleaseWait(PleaseWaitId::Search, QStringLiteral("しばらくお待ちください"),
                         QStringLiteral("------- Check ZP4 R/W ----------"), false);
    // The last argument is what differs between the two calls: true keeps this dialog above other
    // windows, as the flag checks after the loop confirm.
    view->showPleaseWait(PleaseWaitId::Speed, QStringLiteral("しばらくお待ちください"),
                         QStringLiteral("------- Check ZP4 R/W ----------"), true);
    PleaseWaitDialog *search = view->pleaseWait(PleaseWaitId::Search);
    PleaseWaitDialog *speed = view->pleaseWait(PleaseWaitId::Speed);
    QVERIFY(search && speed);
    for (PleaseWaitDialog *dlg : {search, speed}) {
        QVERIFY(dlg->isVisible());
        QVERIFY(!(dlg->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(dlg->windowFlags() & Qt::CustomizeWindowHint);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("しばらくお待ちください"));
        QCOMPARE(GuiTest::child<QLabel>(*dlg, "Label1")->text(), QStringLiteral("------- Check ZP4 R/W ----------"));
        QVERIFY(!GuiTest::child<QPushButton>(*dlg, "Button1")->isVisible() && !GuiTest::child<QProgressBar>(*dlg, "ProgressBar1")->isVisible());
        // A close request does not take it down.
        dlg->close();
        QVERIFY(dlg->isVisible());
    }
    QVERIFY(speed->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(search->windowFlags() & Qt::WindowStaysOnTopHint));

    // A QPointer turns null when its object is deleted, so it shows that the dialog is destroyed
    // and not just hidden. The check retries because the deletion may wait for the event loop.
    QPointer<PleaseWaitDialog> gone = search;
    view->closePleaseWait(PleaseWaitId::Search);
    view->closePleaseWait(PleaseWaitId::Speed);
    QTRY_VERIFY(gone.isNull());

    // The dialog's own Cancel only clears the flag.
    PleaseWaitDialog plain;
    QCOMPARE(GuiTest::child<QPushButton>(plain, "Button1")->text(), QStringLiteral("&Cancel"));
    plain.show();
    // Showing the dialog sets running. Cancel clears it and leaves the dialog open, so whoever
    // opened it has to look at running and close the dialog itself.
    QCOMPARE(plain.running(), true);
    GuiTest::child<QPushButton>(plain, "Button1")->click();
    QCOMPARE(plain.running(), false);
    QVERIFY(plain.isVisible());
}

// Follows the result dialog through the order the view needs: resultOpen, then message, status and
// verdict, then resultFinish, which blocks until the user confirms and destroys the dialog before
// it returns.
void TstMainWindow::resultDialogWaitsForConfirmation()
{
    GuiView *view = form->view();
    view->setMainWindowEnabled(false);
    view->resultOpen();
    QPointer<ResultDialog> dlg = view->resultDialog();
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(dlg->windowTitle(), QStringLiteral("マイコンへの書き込み"));
    QVERIFY(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    // The dialog and its button stay disabled until resultFinish, so the user cannot confirm a
    // result that is not there yet.
    QVERIFY(!dlg->isEnabled());
    QVERIFY(!GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled());
    QCOMPARE(GuiTest::child<QPushButton>(*dlg, "OKBtn")->text(), QStringLiteral("確認"));
    QCOMPARE(GuiTest::child<QLabel>(*dlg, "Label1")->font().pointSize(), 18);
    view->resultSetMessage(QStringLiteral("アップデートが正常に終了しました"));
    view->resultSetStatus(QStringLiteral("OK"));
    view->resultSetVerdict(true);
    // Setting the verdict changes the label from 18 points to 72 and, for a success, to blue. The
    // earlier check of 18 shows that the large type comes from the verdict and not from the start.
    QCOMPARE(GuiTest::child<QLabel>(*dlg, "Label1")->font().pointSize(), 72);
    QCOMPARE(GuiTest::child<QLabel>(*dlg, "Label1")->palette().color(QPalette::WindowText), QColor(Qt::blue));

    bool sawItEnabled = false;
    int waited = 0;
    QTimer clicker;
    // resultFinish runs its own event loop, so a timer is what can look at the dialog and press
    // its button meanwhile. It ticks every 20 ms; the first nine ticks bring waited to 180 and
    // return, the tenth makes it 200 and clicks. The state is noted before the click because the
    // dialog is gone afterwards.
    connect(&clicker, &QTimer::timeout, this, [&] {
        // A tick can still come between the dialog's end and clicker.stop(); it must not touch a
        // deleted dialog.
        if (!dlg)
            return;
        waited += 20;
        if (waited < 200)
            return; // let it sit for a moment: it must not go away by itself
        sawItEnabled = dlg->isEnabled() && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled() && dlg->isVisible()
            && GuiTest::child<QLabel>(*dlg, "Label1")->text() == QStringLiteral("OK");
        GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
    });
    clicker.start(20);
    view->resultFinish();
    clicker.stop();
    QVERIFY(sawItEnabled);
    QVERIFY(waited >= 200);
    // Checked without a retry: the dialog must be gone by the time resultFinish returns, and the
    // view must have dropped its own pointer to it.
    QVERIFY(dlg.isNull());
    QVERIFY(view->resultDialog() == nullptr);
    view->setMainWindowEnabled(true);

    // Closing the dialog instead of pressing the button also ends the wait.
    view->resultOpen();
    dlg = view->resultDialog();
    // Armed before resultFinish, which would otherwise block with nobody to close the dialog. The
    // test for null covers a dialog that has gone before the 50 ms are over.
    QTimer::singleShot(50, this, [&] {
        if (dlg)
            dlg->close();
    });
    view->resultFinish();
    QVERIFY(dlg.isNull());
}

// Closing the window while a command runs must not pull the session from under it. The close is
// remembered, the status note tells the user, and the window goes once the command has ended.
void TstMainWindow::closeDuringCommandIsDeferred()
{
    // The failed verdict makes the update stop at its message box, which holds the command open
    // long enough to close the window in the middle of it.
    QVERIFY(onSession(form.get(), [](Session &s, Session::Done d) {
        s.setSearchVerdict(false, QStringLiteral("stored"), d);
    }));
    bool stillOpenWhileBoxShown = false;
    QString note;
    auto answered = answerModal<QMessageBox>([&](QMessageBox *box) {
        // The user closes the main window while the box is up.
        form->close();
        // Read inside the handler, while the command is still waiting for the answer. After the
        // click the window may close at any time, so neither this nor the note could be checked
        // reliably later.
        stillOpenWhileBoxShown = form->isVisible() && form->session() != nullptr;
        note = GuiTest::child<QLabel>(*form, "StatusNote")->text();
        box->button(QMessageBox::Yes)->click();
    });
    form->startUpdate();
    QTRY_VERIFY(*answered);
    QVERIFY(stillOpenWhileBoxShown);
    QCOMPARE(note, QStringLiteral("処理の終了後に終了します"));
    // The deferred close takes effect without a second request. The session is released with it,
    // so session() is null from here on although the window object still exists.
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(form->session() == nullptr);
    // Commands after the close find nothing to run and do no harm.
    form->startUpdate();
    form->readRomVersion();
    form->addLog(QStringLiteral("after"), true);
    form->clearLog();
}

ZP4_TEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
