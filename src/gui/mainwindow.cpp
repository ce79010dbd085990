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
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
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

MainWindow::MainWindow(StartUp startUp, NetworkAccess network, QWidget *parent)
    : QMainWindow(parent), startUp_(startUp)
{
    setObjectName(QStringLiteral("RXProgAppForm"));
    setWindowTitle(QStringLiteral("ZP4 ファームウェアアップデート"));
    setWindowIcon(AppIcons::programIcon());
    setAcceptDrops(true);

    setTimerResolution();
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
    commandMenu_->menuAction()->setVisible(false);
    configMenu_->menuAction()->setVisible(false);
    addressDisplay_->setVisible(false);
    gauge_->setValue(0);

    sounds_ = new SoundPlayer(this);

    view_ = std::make_unique<GuiView>(this, std::move(network));
    // The session's core sets the defaults, builds the module's parts on
    // them and loads the embedded image.
    session_ = std::make_unique<Session>();
    view_->attach(session_->events());
    session_->setSearchNotFoundHint(GuiView::searchNotFoundHint());
    // The first status (the built-in image) before any command.
    session_->status(track(JobKind::Command));

    aboutBox_ = new AboutBox(this);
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

    toolPanel_ = loweredPanel("Panel3", client);
    toolPanel_->setFixedHeight(30);
    toolBarPanel_ = loweredPanel("Panel2", toolPanel_);
    toolBarPanel_->setGeometry(0, 0, 40, 30);
    toolBar_ = new QToolBar(toolBarPanel_);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setGeometry(1, 1, 38, 28);
    toolBar_->setIconSize(QSize(18, 18));
    toolBar_->setContentsMargins(0, 0, 0, 0);
    toolBar_->layout()->setContentsMargins(0, 0, 0, 0);
    toolBar_->layout()->setSpacing(0);
    toolBar_->setStyleSheet(QStringLiteral("QToolBar { border: none; padding: 0px; spacing: 0px; }"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    updateButton_ = new QToolButton(toolBar_);
    updateButton_->setObjectName(QStringLiteral("TB_Write"));
    updateButton_->setIcon(AppIcons::updateIcon());
    updateButton_->setToolTip(QStringLiteral("ファームアップデート"));
    updateButton_->setStatusTip(QStringLiteral("ファームアップデート"));
    updateButton_->setAutoRaise(true);
    toolBar_->addWidget(updateButton_);
    toolBar_->addSeparator();
    connect(updateButton_, &QToolButton::clicked, this, &MainWindow::startUpdate);

    addressDisplay_ = new QLabel(QStringLiteral("STAddr"), toolPanel_);
    addressDisplay_->setObjectName(QStringLiteral("STAddr"));
    addressDisplay_->setGeometry(152, 4, 53, 22);
    addressDisplay_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    logPanel_ = loweredPanel("Panel1", client);
    auto *panel1Column = new QVBoxLayout(logPanel_);
    panel1Column->setContentsMargins(1, 0, 1, 1);
    panel1Column->setSpacing(0);
    auto *header = new QWidget(logPanel_);
    header->setFixedHeight(46);
    panel1Column->addWidget(header);

    phaseTitle_ = new QLabel(header);
    phaseTitle_->setObjectName(QStringLiteral("STTitle"));
    phaseTitle_->setGeometry(18, 8, 177, 28);
    phaseTitle_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    phaseTitle_->setFont(WidgetUtil::minchoFont(24));
    QPalette titlePalette = phaseTitle_->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::black);
    phaseTitle_->setPalette(titlePalette);

    gaugePanel_ = loweredPanel("Panel4", header);
    gaugePanel_->setGeometry(208, 8, 279, 28);
    gauge_ = new QProgressBar(gaugePanel_);
    gauge_->setObjectName(QStringLiteral("CGauge1"));
    gauge_->setRange(0, 100);
    gauge_->setAlignment(Qt::AlignCenter);
    gauge_->setGeometry(1, 1, 277, 26);
    gauge_->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background: palette(button); color: black; }"
        "QProgressBar::chunk { background: #0000ff; }"));

    logMemo_ = new QPlainTextEdit(logPanel_);
    logMemo_->setObjectName(QStringLiteral("SPTMemo"));
    logMemo_->setReadOnly(true);
    logMemo_->setAcceptDrops(false); // drops belong to the window
    logMemo_->setMinimumHeight(60);
    // 14 rather than 13 pixels: an even size keeps half-width characters
    // exactly half as wide as full-width ones, so the phase lines line up.
    logMemo_->setFont(WidgetUtil::logFont(14));
    // Long advice lines wrap instead of running off the edge.
    logMemo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette memoPalette = logMemo_->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    // The window is disabled during an update; its log must stay readable.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Window, QPalette::WindowText})
        memoPalette.setColor(QPalette::Disabled, role, memoPalette.color(QPalette::Active, role));
    logMemo_->setPalette(memoPalette);
    panel1Column->addWidget(logMemo_, 1);

    column->addWidget(toolPanel_);
    column->addWidget(logPanel_, 1);
    setCentralWidget(client);

    statusBar_ = statusBar();
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setFixedHeight(19);
    statusBar_->setSizeGripEnabled(false);
    // A Japanese face throughout: the default face's line is lower than the
    // Japanese glyphs it falls back to, which lose their tops.
    statusBar_->setFont(WidgetUtil::uiFont(12));
    statusNote_ = new QLabel(statusBar_);
    statusNote_->setObjectName(QStringLiteral("StatusNote"));
    QPalette notePalette = statusNote_->palette();
    notePalette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    notePalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    statusNote_->setPalette(notePalette);
    statusNote_->setContentsMargins(0, 0, 6, 0);
    statusBar_->addPermanentWidget(statusNote_);
    statusNote_->hide();
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    connect(noteTimer_, &QTimer::timeout, this, [this] { showStatusNote(QString()); });
}

void MainWindow::openLineView()
{
    // Shown before this window closes, so that the program goes on with it.
    LineWindow *line = LineWindow::openStandalone();
    if (!historyLocation_.isEmpty())
        line->setHistoryLocation(historyLocation_);
}

void MainWindow::clearLogView()
{
    logMemo_->clear();
}

void MainWindow::appendLogView(const QString &line, bool first)
{
    QTextCursor cursor(logMemo_->document());
    cursor.movePosition(QTextCursor::End);
    if (!first)
        cursor.insertBlock();
    cursor.insertText(line);
    logMemo_->verticalScrollBar()->setValue(logMemo_->verticalScrollBar()->maximum());
}

void MainWindow::setStatusText(const QString &text)
{
    if (text.isEmpty())
        statusBar_->clearMessage();
    else
        statusBar_->showMessage(text);
}

void MainWindow::setPhaseTitle(const QString &text)
{
    phaseTitle_->setText(text);
}

void MainWindow::setGauge(int percent)
{
    gauge_->setValue(qBound(0, percent, 100));
}

void MainWindow::setAddressDisplay(const QString &text)
{
    addressDisplay_->setText(text);
}

QRect MainWindow::progressArea() const
{
    return QRect(phaseTitle_->mapToGlobal(QPoint(0, 0)),
                 gaugePanel_->mapToGlobal(QPoint(gaugePanel_->width(), gaugePanel_->height())));
}

void MainWindow::setUpdateCommandsEnabled(bool enabled)
{
    updateButton_->setEnabled(enabled);
    updateAction_->setEnabled(enabled);
}

void MainWindow::showStatusNote(const QString &text, int clearAfterMs)
{
    noteTimer_->stop();
    statusNote_->setText(text);
    statusNote_->setVisible(!text.isEmpty());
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
