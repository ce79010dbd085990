// Menus, pop-up menu and the action list of the main window.
#include "gui/mainwindow.h"

#include "gui/engineering/commandmenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

namespace {
QAction *newAction(QObject *parent, const char *name, const QString &caption)
{
    auto *a = new QAction(caption, parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
}
QMenu *newMenu(QWidget *parent, const char *name, const QString &caption)
{
    auto *m = new QMenu(caption, parent);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
    return m;
}
} // namespace

void MainWindow::buildActions()
{
    exitAction_ = newAction(this, "FileExit1", QStringLiteral("終了(&X)"));
    exitAction_->setToolTip(QStringLiteral("終了"));
    exitAction_->setStatusTip(QStringLiteral("アプリケーションの終了"));
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);

    reconnectAction_ = newAction(this, "MnReconnect", QStringLiteral("再接続..."));
    reconnectAction_->setStatusTip(QStringLiteral("R/Wモジュールを検索し直す"));
    connect(reconnectAction_, &QAction::triggered, this, &MainWindow::reconnect);
    saveLogAction_ = newAction(this, "MnSaveLog", QStringLiteral("ログを保存..."));
    saveLogAction_->setStatusTip(QStringLiteral("起動からのログをファイルに保存"));
    connect(saveLogAction_, &QAction::triggered, this, &MainWindow::saveLog);
    // Not in a menu: Escape stops the search while it runs.
    stopSearchAction_ = newAction(this, "SearchStop", QStringLiteral("検索の中断"));
    stopSearchAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(stopSearchAction_, &QAction::triggered, this, &MainWindow::stopSearch);

    // File actions of the action list without handlers: they do nothing,
    // as do "COMポートの設定..." and "Open" below.
    fileNewAction_ = newAction(this, "FileNew1", QStringLiteral("新規作成(&N)"));
    fileNewAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    fileOpenAction_ = newAction(this, "FileOpen1", QStringLiteral("開く(&O)"));
    fileOpenAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    fileSaveAction_ = newAction(this, "FileSave1", QStringLiteral("保存(&S)"));
    fileSaveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    fileSaveAsAction_ = newAction(this, "FileSaveAs1", QStringLiteral("名前を付けて保存(&A)..."));

    // Cut, copy and paste act on whichever log memo has the focus.
    cutAction_ = newAction(this, "EditCut1", QStringLiteral("切り取り(&T)"));
    cutAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(cutAction_, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->cut(); }); });
    copyAction_ = newAction(this, "EditCopy1", QStringLiteral("コピー(&C)"));
    copyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copyAction_, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->copy(); }); });
    pasteAction_ = newAction(this, "EditPaste1", QStringLiteral("貼り付け(&P)"));
    pasteAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(pasteAction_, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->paste(); }); });

    settingsAction_ = newAction(this, "MnSetConfig", QStringLiteral("環境設定..."));
    connect(settingsAction_, &QAction::triggered, this, &MainWindow::editSettings);
    comPortAction_ = newAction(this, "MnSetCOMPort", QStringLiteral("COMポートの設定..."));
    openAction_ = newAction(this, "Open1", QStringLiteral("Open"));
    closeLinkAction_ = newAction(this, "Clsoe1", QStringLiteral("Clsoe"));
    connect(closeLinkAction_, &QAction::triggered, this, &MainWindow::closeLink);
    romVersionAction_ = newAction(this, "Rom1", QStringLiteral("Romバージョン取得"));
    connect(romVersionAction_, &QAction::triggered, this, &MainWindow::readRomVersion);
    bootModeAction_ = newAction(this, "Boot1", QStringLiteral("Bootモードへ"));
    connect(bootModeAction_, &QAction::triggered, this, &MainWindow::enterProgramMode);

    updateAction_ = newAction(this, "N2", QStringLiteral("アップデート"));
    updateAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    updateAction_->setStatusTip(QStringLiteral("ファームアップデート"));
    connect(updateAction_, &QAction::triggered, this, &MainWindow::startUpdate);

    historyAction_ = newAction(this, "MnHistory", QStringLiteral("更新履歴..."));
    historyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    historyAction_->setStatusTip(QStringLiteral("アップデートの履歴"));
    connect(historyAction_, &QAction::triggered, this, &MainWindow::showHistory);

    aboutAction_ = newAction(this, "HelpAbout1", QStringLiteral("バージョン情報(&A)..."));
    aboutAction_->setToolTip(QStringLiteral("バージョン情報"));
    aboutAction_->setStatusTip(QStringLiteral("プログラム情報，バージョン番号，著作権の表示"));
    connect(aboutAction_, &QAction::triggered, this, &MainWindow::showAboutBox);

    clearAction_ = newAction(this, "MnClear", QStringLiteral("クリア"));
    clearAction_->setShortcut(QKeySequence(Qt::Key_F4));
    connect(clearAction_, &QAction::triggered, this, &MainWindow::clearLog);
    programAction_ = newAction(this, "MnProgram", QStringLiteral("書込"));
    programAction_->setShortcut(QKeySequence(Qt::Key_F9));
    connect(programAction_, &QAction::triggered, this, &MainWindow::startUpdate);

    // Shortcuts of pop-up items and of actions outside the menus only fire
    // when the window itself carries the action.
    addActions({fileNewAction_, fileOpenAction_, fileSaveAction_, fileSaveAsAction_, cutAction_, copyAction_, pasteAction_, updateAction_, clearAction_,
                programAction_, historyAction_, stopSearchAction_});
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    fileMenu_ = newMenu(this, "File1", QStringLiteral("ファイル(&F)"));
    fileMenu_->menuAction()->setStatusTip(QStringLiteral("ファイル関連のコマンド"));
    fileMenu_->addAction(reconnectAction_);
    fileMenu_->addAction(saveLogAction_);
    fileMenu_->addSeparator();
    fileMenu_->addAction(exitAction_);
    bar->addMenu(fileMenu_);

    commandMenu_ = newMenu(this, "MnCmd", QStringLiteral("コマンド"));
    buildCommandMenu(commandMenu_, [this](BootCommand command) { runBootCommand(command); });
    bar->addMenu(commandMenu_);

    configMenu_ = newMenu(this, "MnConfig", QStringLiteral("設定"));
    configMenu_->addAction(settingsAction_);
    configMenu_->addAction(comPortAction_);
    configMenu_->addSeparator();
    openCloseMenu_ = newMenu(this, "OpenClose1", QStringLiteral("Open/Close"));
    openCloseMenu_->addAction(openAction_);
    openCloseMenu_->addAction(closeLinkAction_);
    configMenu_->addMenu(openCloseMenu_);
    configMenu_->addAction(romVersionAction_);
    configMenu_->addAction(bootModeAction_);
    bar->addMenu(configMenu_);

    firmwareMenu_ = newMenu(this, "MnFarm", QStringLiteral("ファーム(&E)"));
    firmwareMenu_->addAction(updateAction_);
    firmwareMenu_->addAction(historyAction_);
    bar->addMenu(firmwareMenu_);

    helpMenu_ = newMenu(this, "Help1", QStringLiteral("ヘルプ(&H)"));
    helpMenu_->menuAction()->setStatusTip(QStringLiteral("ヘルプトピック"));
    helpMenu_->addAction(aboutAction_);
    bar->addMenu(helpMenu_);

    popupMenu_ = newMenu(this, "PopupMenu1", QString());
    popupMenu_->addAction(clearAction_);
    popupMenu_->addSeparator();
    popupMenu_->addAction(programAction_);

    // The pop-up belongs to the log and to the window.
    logMemo_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(logMemo_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popupMenu_->popup(logMemo_->viewport()->mapToGlobal(pos)); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popupMenu_->popup(mapToGlobal(pos)); });
}

void MainWindow::editAction(void (*apply)(QPlainTextEdit *))
{
    if (auto *edit = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()))
        apply(edit);
}
