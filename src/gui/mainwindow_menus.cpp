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
    FileExit1 = newAction(this, "FileExit1", QStringLiteral("終了(&X)"));
    FileExit1->setToolTip(QStringLiteral("終了"));
    FileExit1->setStatusTip(QStringLiteral("アプリケーションの終了"));
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);

    MnReconnect = newAction(this, "MnReconnect", QStringLiteral("再接続..."));
    MnReconnect->setStatusTip(QStringLiteral("R/Wモジュールを検索し直す"));
    connect(MnReconnect, &QAction::triggered, this, &MainWindow::reconnect);
    MnSaveLog = newAction(this, "MnSaveLog", QStringLiteral("ログを保存..."));
    MnSaveLog->setStatusTip(QStringLiteral("起動からのログをファイルに保存"));
    connect(MnSaveLog, &QAction::triggered, this, &MainWindow::saveLog);
    // Not in a menu: Escape stops the search while it runs.
    SearchStop = newAction(this, "SearchStop", QStringLiteral("検索の中断"));
    SearchStop->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(SearchStop, &QAction::triggered, this, &MainWindow::stopSearch);

    // File actions of the action list without handlers: they do nothing,
    // as do "COMポートの設定..." and "Open" below.
    FileNew1 = newAction(this, "FileNew1", QStringLiteral("新規作成(&N)"));
    FileNew1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpen1 = newAction(this, "FileOpen1", QStringLiteral("開く(&O)"));
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FileSave1 = newAction(this, "FileSave1", QStringLiteral("保存(&S)"));
    FileSave1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    FileSaveAs1 = newAction(this, "FileSaveAs1", QStringLiteral("名前を付けて保存(&A)..."));

    // Cut, copy and paste act on whichever log memo has the focus.
    EditCut1 = newAction(this, "EditCut1", QStringLiteral("切り取り(&T)"));
    EditCut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(EditCut1, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->cut(); }); });
    EditCopy1 = newAction(this, "EditCopy1", QStringLiteral("コピー(&C)"));
    EditCopy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(EditCopy1, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->copy(); }); });
    EditPaste1 = newAction(this, "EditPaste1", QStringLiteral("貼り付け(&P)"));
    EditPaste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(EditPaste1, &QAction::triggered, this, [this] { editAction([](QPlainTextEdit *e) { e->paste(); }); });

    MnSetConfig = newAction(this, "MnSetConfig", QStringLiteral("環境設定..."));
    connect(MnSetConfig, &QAction::triggered, this, &MainWindow::editSettings);
    MnSetCOMPort = newAction(this, "MnSetCOMPort", QStringLiteral("COMポートの設定..."));
    Open1 = newAction(this, "Open1", QStringLiteral("Open"));
    Close1 = newAction(this, "Clsoe1", QStringLiteral("Clsoe"));
    connect(Close1, &QAction::triggered, this, &MainWindow::closeLink);
    Rom1 = newAction(this, "Rom1", QStringLiteral("Romバージョン取得"));
    connect(Rom1, &QAction::triggered, this, &MainWindow::readRomVersion);
    Boot1 = newAction(this, "Boot1", QStringLiteral("Bootモードへ"));
    connect(Boot1, &QAction::triggered, this, &MainWindow::enterProgramMode);

    N2 = newAction(this, "N2", QStringLiteral("アップデート"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    N2->setStatusTip(QStringLiteral("ファームアップデート"));
    connect(N2, &QAction::triggered, this, &MainWindow::startUpdate);

    MnHistory = newAction(this, "MnHistory", QStringLiteral("更新履歴..."));
    MnHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    MnHistory->setStatusTip(QStringLiteral("アップデートの履歴"));
    connect(MnHistory, &QAction::triggered, this, &MainWindow::showHistory);

    HelpAbout1 = newAction(this, "HelpAbout1", QStringLiteral("バージョン情報(&A)..."));
    HelpAbout1->setToolTip(QStringLiteral("バージョン情報"));
    HelpAbout1->setStatusTip(QStringLiteral("プログラム情報，バージョン番号，著作権の表示"));
    connect(HelpAbout1, &QAction::triggered, this, &MainWindow::showAboutBox);

    MnClear = newAction(this, "MnClear", QStringLiteral("クリア"));
    MnClear->setShortcut(QKeySequence(Qt::Key_F4));
    connect(MnClear, &QAction::triggered, this, &MainWindow::clearLog);
    MnProgram = newAction(this, "MnProgram", QStringLiteral("書込"));
    MnProgram->setShortcut(QKeySequence(Qt::Key_F9));
    connect(MnProgram, &QAction::triggered, this, &MainWindow::startUpdate);

    // Shortcuts of pop-up items and of actions outside the menus only fire
    // when the window itself carries the action.
    addActions({FileNew1, FileOpen1, FileSave1, FileSaveAs1, EditCut1, EditCopy1, EditPaste1, N2, MnClear,
                MnProgram, MnHistory, SearchStop});
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = newMenu(this, "File1", QStringLiteral("ファイル(&F)"));
    File1->menuAction()->setStatusTip(QStringLiteral("ファイル関連のコマンド"));
    File1->addAction(MnReconnect);
    File1->addAction(MnSaveLog);
    File1->addSeparator();
    File1->addAction(FileExit1);
    bar->addMenu(File1);

    MnCmd = newMenu(this, "MnCmd", QStringLiteral("コマンド"));
    BuildCommandMenu(MnCmd, [this](BootCommand command) { runBootCommand(command); });
    bar->addMenu(MnCmd);

    MnConfig = newMenu(this, "MnConfig", QStringLiteral("設定"));
    MnConfig->addAction(MnSetConfig);
    MnConfig->addAction(MnSetCOMPort);
    MnConfig->addSeparator();
    OpenClose1 = newMenu(this, "OpenClose1", QStringLiteral("Open/Close"));
    OpenClose1->addAction(Open1);
    OpenClose1->addAction(Close1);
    MnConfig->addMenu(OpenClose1);
    MnConfig->addAction(Rom1);
    MnConfig->addAction(Boot1);
    bar->addMenu(MnConfig);

    MnFirm = newMenu(this, "MnFarm", QStringLiteral("ファーム(&E)"));
    MnFirm->addAction(N2);
    MnFirm->addAction(MnHistory);
    bar->addMenu(MnFirm);

    Help1 = newMenu(this, "Help1", QStringLiteral("ヘルプ(&H)"));
    Help1->menuAction()->setStatusTip(QStringLiteral("ヘルプトピック"));
    Help1->addAction(HelpAbout1);
    bar->addMenu(Help1);

    PopupMenu1 = newMenu(this, "PopupMenu1", QString());
    PopupMenu1->addAction(MnClear);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(MnProgram);

    // The pop-up belongs to the log and to the window.
    SPTMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SPTMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(SPTMemo->viewport()->mapToGlobal(pos)); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });
}

void MainWindow::editAction(void (*apply)(QPlainTextEdit *))
{
    if (auto *edit = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()))
        apply(edit);
}
