#include "gui/mainwindow.h"

#include "gui/aboutbox.h"
#include "gui/appicons.h"
#include "gui/guiview.h"
#include "gui/linewindow.h"
#include "gui/productversion.h"
#include "core/session/session.h"
#include "gui/soundplayer.h"
#include "history/updatehistory.h"
#include "gui/widgetutil.h"

#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QFrame *loweredPanel(const char *name, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    return panel;
}
} // namespace

MainWindow::MainWindow(StartUp startUp, QWidget *parent)
    : QMainWindow(parent), startUp_(startUp)
{
    setObjectName(QStringLiteral("RXProgAppForm"));
    setWindowTitle(QStringLiteral("ZP4 ファームウェアアップデート"));
    setWindowIcon(AppIcons::programIcon());
    setAcceptDrops(true);

    SetTimerResolution();
    buildLayout();
    buildActions();
    buildMenus();
    // The client area (status bar included) is 499 x 307 below the menu bar.
    const int menuHeight = menuBar()->heightForWidth(499);
    resize(499, 307 + (menuHeight > 0 ? menuHeight : menuBar()->sizeHint().height()));
    // Placed before the first show: the window manager's own choice may
    // come too late for the first dialog, which centres on its owner.
    WidgetUtil::centerOnScreen(this);

    // Hidden from the start and never shown again: engineering tools only.
    MnCmd->menuAction()->setVisible(false);
    MnConfig->menuAction()->setVisible(false);
    STAddr->setVisible(false);
    CGauge1->setValue(0);

    sounds_ = new SoundPlayer(this);

    view_ = std::make_unique<GuiView>(this);
    // Shown before this window closes, so that the program goes on with it.
    view_->OpenLineView = [this] {
        LineWindow *line = LineWindow::openStandalone();
        if (!historyLocation_.isEmpty())
            line->setHistoryLocation(historyLocation_);
    };
    // The session's core sets the defaults, builds the module's parts on
    // them and loads the embedded image.
    session_ = std::make_unique<Session>();
    view_->attach(session_->events());
    session_->setSearchNotFoundHint(GuiView::searchNotFoundHint());
    // The first status (the built-in image) before any command.
    session_->status(track(JobKind::Command));

    aboutBox = new AboutBox(this);
}

MainWindow::~MainWindow()
{
    // A job still running ends as a failure at its next step; the core goes
    // while the view it talks to is still here.
    session_.reset();
}

void MainWindow::buildLayout()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel3 = loweredPanel("Panel3", client);
    Panel3->setFixedHeight(30);
    Panel2 = loweredPanel("Panel2", Panel3);
    Panel2->setGeometry(0, 0, 40, 30);
    ToolBar1 = new QToolBar(Panel2);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(1, 1, 38, 28);
    ToolBar1->setIconSize(QSize(18, 18));
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: none; padding: 0px; spacing: 0px; }"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    TB_Write = new QToolButton(ToolBar1);
    TB_Write->setObjectName(QStringLiteral("TB_Write"));
    TB_Write->setIcon(AppIcons::updateIcon());
    TB_Write->setToolTip(QStringLiteral("ファームアップデート"));
    TB_Write->setStatusTip(QStringLiteral("ファームアップデート"));
    TB_Write->setAutoRaise(true);
    ToolBar1->addWidget(TB_Write);
    ToolBar1->addSeparator();
    connect(TB_Write, &QToolButton::clicked, this, &MainWindow::startUpdate);

    STAddr = new QLabel(QStringLiteral("STAddr"), Panel3);
    STAddr->setObjectName(QStringLiteral("STAddr"));
    STAddr->setGeometry(152, 4, 53, 22);
    STAddr->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    Panel1 = loweredPanel("Panel1", client);
    auto *panel1Column = new QVBoxLayout(Panel1);
    panel1Column->setContentsMargins(1, 0, 1, 1);
    panel1Column->setSpacing(0);
    auto *header = new QWidget(Panel1);
    header->setFixedHeight(46);
    panel1Column->addWidget(header);

    STTitle = new QLabel(header);
    STTitle->setObjectName(QStringLiteral("STTitle"));
    STTitle->setGeometry(18, 8, 177, 28);
    STTitle->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STTitle->setFont(WidgetUtil::minchoFont(24));
    QPalette titlePalette = STTitle->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::black);
    STTitle->setPalette(titlePalette);

    Panel4 = loweredPanel("Panel4", header);
    Panel4->setGeometry(208, 8, 279, 28);
    CGauge1 = new QProgressBar(Panel4);
    CGauge1->setObjectName(QStringLiteral("CGauge1"));
    CGauge1->setRange(0, 100);
    CGauge1->setAlignment(Qt::AlignCenter);
    CGauge1->setGeometry(1, 1, 277, 26);
    CGauge1->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background: palette(button); color: black; }"
        "QProgressBar::chunk { background: #0000ff; }"));

    SPTMemo = new QPlainTextEdit(Panel1);
    SPTMemo->setObjectName(QStringLiteral("SPTMemo"));
    SPTMemo->setReadOnly(true);
    SPTMemo->setAcceptDrops(false); // drops belong to the window
    SPTMemo->setMinimumHeight(60);
    // 14 rather than 13 pixels: an even size keeps half-width characters
    // exactly half as wide as full-width ones, so the phase lines line up.
    SPTMemo->setFont(WidgetUtil::logFont(14));
    // Long advice lines wrap instead of running off the edge.
    SPTMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SPTMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memoPalette = SPTMemo->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    // The window is disabled during an update; its log must stay readable.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Window, QPalette::WindowText})
        memoPalette.setColor(QPalette::Disabled, role, memoPalette.color(QPalette::Active, role));
    SPTMemo->setPalette(memoPalette);
    panel1Column->addWidget(SPTMemo, 1);

    column->addWidget(Panel3);
    column->addWidget(Panel1, 1);
    setCentralWidget(client);

    StatusBar = statusBar();
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(19);
    StatusBar->setSizeGripEnabled(false);
    // A Japanese face throughout: the default face's line is lower than the
    // Japanese glyphs it falls back to, which lose their tops.
    StatusBar->setFont(WidgetUtil::uiFont(12));
    StatusNote = new QLabel(StatusBar);
    StatusNote->setObjectName(QStringLiteral("StatusNote"));
    QPalette notePalette = StatusNote->palette();
    notePalette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    notePalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    StatusNote->setPalette(notePalette);
    StatusNote->setContentsMargins(0, 0, 6, 0);
    StatusBar->addPermanentWidget(StatusNote);
    StatusNote->hide();
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    connect(noteTimer_, &QTimer::timeout, this, [this] { showStatusNote(QString()); });
}

void MainWindow::showStatusNote(const QString &text, int clearAfterMs)
{
    noteTimer_->stop();
    StatusNote->setText(text);
    StatusNote->setVisible(!text.isEmpty());
    if (!text.isEmpty() && clearAfterMs > 0)
        noteTimer_->start(clearAfterMs);
}

void MainWindow::addLog(const QString &text, bool force)
{
    if (session_)
        session_->addLog(text, force, track(JobKind::Command));
}

void MainWindow::playSuccessSound()
{
    if (sounds_)
        sounds_->play(QStringLiteral("qrc:/WAVE/SOUND_RING5"));
}

void MainWindow::playFailureSound()
{
    if (sounds_)
        sounds_->play(QStringLiteral("qrc:/WAVE/SOUND_ALARM1"));
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
