// Commands, first show, close request and file drops of the main window.
// Every command that reaches the core is a job of the window's session:
// this thread only shows, asks and posts, and never waits for the module.
#include "gui/mainwindow.h"

#include "gui/aboutbox.h"
#include "gui/settings/environmentdialog.h"
#include "gui/guiview.h"
#include "fleet/historyentry.h"
#include "gui/historypanel.h"
#include "fleet/reportfile.h"
#include "core/settings/ipv4address.h"
#include "history/updatehistory.h"
#include "core/session/session.h"
#include "gui/soundplayer.h"
#include "core/text/displaytext.h"
#include "gui/widgetutil.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char kSearchingNote[] = "R/Wの検索中です。検索の終了後に実行してください";
const char kCloseStopsSearch[] = "検索を中断して終了します";
const char kCloseAfterUpdate[] = "アップデートの終了後に終了します";
const char kCloseAfterCommand[] = "処理の終了後に終了します";
const char kCloseWithdrawn[] = "終了を取り消しました。ログの指示をご覧ください";
// Dropped file, kept image (file name or 内蔵データ), its CRC.
const char kKeptImageQuestion[] = "ドロップしたファイル（%1）は読み込めませんでした。\n"
                                  "前のＲＯＭデータ（%2  CRC: %3）を書き込みますか？";
const char kUpdateCancelled[] = "アップデートを中止しました。";
const char kLogSaved[] = "ログを保存しました: %1";
const char kLogNotSaved[] = "ログを保存できませんでした。\n%1";
constexpr int kNameWidth = 300; // pixels for a file name in the question
constexpr int kNoteMs = 6000;
} // namespace

Session::Done MainWindow::track(JobKind kind, std::function<void()> done)
{
    ++jobs_;
    if (kind == JobKind::Search)
        searchRunning_ = true;
    else if (kind == JobKind::Update)
        updateRunning_ = true;
    // The session hands the state back queued behind everything the command
    // told, so `done` sees the window as the command left it.
    return [this, kind, done = std::move(done)](const CoreStatus &status) { jobDone(kind, status, done); };
}

void MainWindow::jobDone(JobKind kind, const CoreStatus &status, const std::function<void()> &done)
{
    status_ = status;
    --jobs_;
    if (kind == JobKind::Search)
        searchRunning_ = false;
    else if (kind == JobKind::Update)
        updateRunning_ = false;
    if (done)
        done();
    if (!idle())
        return;
    emit becameIdle();
    // Closing destroys the core, so a close asked for meanwhile waited.
    if (closePending_)
        QTimer::singleShot(0, this, &QWidget::close);
}

bool MainWindow::commandsBlocked() const
{
    // The update disables the window; a shortcut or a queued click that
    // still slips through must not queue a second update behind the first.
    // Nor may anything change the image while the user is asked about it.
    return !session_ || closePending_ || updateRunning_ || askingImage_;
}

bool MainWindow::searching() const
{
    return (startUp_ == StartUp::Search && !startUpSearchDone_) || searchRunning_;
}

void MainWindow::startUpdate()
{
    if (commandsBlocked())
        return;
    // Before the search has a verdict there is nothing to update and no
    // error to show: a box here would also sit behind the please-wait dialog.
    if (searching()) {
        showStatusNote(QString::fromUtf8(kSearchingNote), kNoteMs);
        return;
    }
    postUpdate(std::nullopt);
}

void MainWindow::reconnect()
{
    if (commandsBlocked() || settingsOpen_)
        return;
    if (searching()) {
        showStatusNote(QString::fromUtf8(kSearchingNote), kNoteMs);
        return;
    }
    reconnecting_ = true;
    session_->findModuleAgain(track(JobKind::Search, [this] {
        reconnecting_ = false;
        if (!closePending_)
            bringToFront();
    }));
}

void MainWindow::stopSearch()
{
    // Only once the TCP/IP step has been answered: that dialog's own
    // Escape is its Cancel.
    if (session_ && searchRunning_ && view_ && view_->searchUnderWay())
        session_->stopSearch();
}

bool MainWindow::saveLogTo(const QString &path, QString *error) const
{
    if (!view_) {
        if (error)
            *error = QStringLiteral("no log");
        return false;
    }
    return writeFileReplacing(path, view_->fullLog(), error);
}

void MainWindow::saveLog()
{
    const QString name = QStringLiteral("zp4update-log-%1.txt")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("ログを保存"), QDir::home().filePath(name),
                                     QStringLiteral("テキスト (*.txt);;すべて (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (saveLogTo(path, &error)) {
        showStatusNote(QString::fromUtf8(kLogSaved).arg(DisplayText::sanitize(QFileInfo(path).fileName())), kNoteMs);
        return;
    }
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("SaveLogError"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("ログを保存"));
    box.setText(QString::fromUtf8(kLogNotSaved).arg(DisplayText::shortened(error, 200)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::postUpdate(std::optional<KeptImage> agreed)
{
    UpdateOrder order;
    // Without the user's word on a kept image, an update that finds the last
    // drop refused writes nothing and its end asks the user first. The core
    // decides that on its own thread: a drop still queued when the command
    // came has been loaded by then.
    order.holdKeptImage = !agreed;
    order.agreed = agreed;
    // The attempt's record: the module as the search found it, the X-Port's
    // MAC and the image the update writes, asked for just before it.
    struct Attempt {
        ModuleOutcome outcome;
        QDateTime started = QDateTime::currentDateTime();
        QElapsedTimer clock;
    };
    std::shared_ptr<Attempt> attempt;
    if (status_.updateEnabled) {
        attempt = std::make_shared<Attempt>();
        attempt->clock.start();
        const QString address = Ipv4::normalized(status_.tcpIp.ipAddress);
        attempt->outcome.target = BatchTarget{address.isEmpty() ? status_.tcpIp.ipAddress : address,
                                              status_.tcpIp.clientPort};
        readSearchOutcome(status_, &attempt->outcome);
        session_->queryXPortMac(attempt->outcome.target.address,
                                [attempt](const CoreStatus &s) { attempt->outcome.mac = s.xportMac; });
        session_->readImage([attempt](const FirmwareImage &image) {
            attempt->outcome.imageCrc = image.crc();
            attempt->outcome.imageSha256 = imageAreaSha256(image);
        });
    }
    // Only the search changes the verdict, and it has ended: the status is
    // the core's.
    session_->startUpdate(order, track(status_.updateEnabled ? JobKind::Update : JobKind::Command, [this, attempt] {
        if (attempt && status_.updateRan) {
            attempt->outcome.imageSent = true;
            attempt->outcome.seconds = attempt->clock.elapsed() / 1000.0;
            readUpdateOutcome(status_, &attempt->outcome);
            recordAttempt(attempt->outcome, attempt->started, status_.imageName);
        }
        if (status_.updateHeld) {
            askAboutKeptImage();
            return;
        }
        // A close asked for during a failed update would take the advice
        // in the log with it: the window stays, and the next close ends it.
        if (status_.updateRan && closePending_ && !status_.lastUpdateOk) {
            closePending_ = false;
            showStatusNote(QString::fromUtf8(kCloseWithdrawn));
        }
    }));
}

void MainWindow::askAboutKeptImage()
{
    // The user dropped a file to write it; the image an update would write
    // now is an older one. Say which, and let No be the easy answer.
    const KeptImage kept{status_.imageName, status_.imageCrc};
    QMessageBox box(this);
    // A name is one unbreakable run that would widen the box past the
    // screen: a long one loses its middle here (the log has it whole).
    const auto shown = [&box](const QString &name) {
        return box.fontMetrics().elidedText(DisplayText::sanitize(name), Qt::ElideMiddle, kNameWidth);
    };
    const QString dropped = shown(QFileInfo(status_.droppedFile).fileName());
    const QString source = kept.name.isEmpty() ? QStringLiteral("内蔵データ") : shown(kept.name);
    const QString crc = QStringLiteral("%1").arg(kept.crc, 4, 16, QLatin1Char('0')).toUpper();
    box.setObjectName(QStringLiteral("KeptImageQuestion"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("確認"));
    box.setText(QString::fromUtf8(kKeptImageQuestion).arg(dropped, source, crc));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    askingImage_ = true;
    const bool yes = box.exec() == QMessageBox::Yes;
    askingImage_ = false;
    // A close asked for meanwhile wins; the window closes after this.
    if (!session_ || closePending_)
        return;
    if (yes)
        postUpdate(kept);
    else
        session_->addLog(QString::fromUtf8(kUpdateCancelled), true, track(JobKind::Command));
}

void MainWindow::setHistoryLocation(const QString &location)
{
    historyLocation_ = location;
    recorder_.reset();
}

QString MainWindow::historyLocation() const
{
    return historyLocation_.isEmpty() ? HistoryPanel::savedLocation() : historyLocation_;
}

HistoryRecorder *MainWindow::recorder()
{
    const QString location = historyLocation();
    if (!recorder_ || recorder_->location() != location)
        recorder_ = std::make_unique<HistoryRecorder>(location);
    return recorder_.get();
}

void MainWindow::recordAttempt(const ModuleOutcome &outcome, const QDateTime &started, const QString &imageName)
{
    QPointer<MainWindow> self(this);
    recorder()->record(historyRecordFor(outcome, HistoryAttempt{QStringLiteral("window"), started, imageName}),
                       [self](bool stored, const QString &why) {
                           if (!stored && self)
                               self->addLog(historyNotStoredLine(why), true);
                       });
}

void MainWindow::showHistory()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("HistoryDialog"));
    dialog.setWindowTitle(QStringLiteral("更新履歴"));
    auto *panel = new HistoryPanel(historyLocation(), &dialog);
    // A location chosen here is the window's setting from now on, and this
    // run's too.
    connect(panel, &HistoryPanel::locationChanged, this, [this](const QString &location) {
        setHistoryLocation(location);
    });
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(panel);
    layout->addWidget(close);
    dialog.resize(900, 400);
    WidgetUtil::centerOnScreen(&dialog);
    dialog.exec();
}

void MainWindow::showAboutBox()
{
    WidgetUtil::centerOnScreen(aboutBox_);
    aboutBox_->exec();
}

void MainWindow::clearLog()
{
    // The memo's bound counts what lands in the memo from now on, lines
    // still on their way from the core included.
    if (view_)
        view_->clearLog();
}

void MainWindow::closeLink()
{
    if (!commandsBlocked())
        session_->closeLink(track(JobKind::Command));
}

void MainWindow::readRomVersion()
{
    if (!commandsBlocked())
        session_->readRomVersion(track(JobKind::Command));
}

void MainWindow::enterProgramMode()
{
    if (!commandsBlocked())
        session_->enterBootMode(track(JobKind::Command));
}

void MainWindow::editSettings()
{
    if (commandsBlocked() || settingsOpen_)
        return;
    // The dialog shows the core's settings as they are once the jobs before
    // it have run; OK hands them back as a job of their own.
    settingsOpen_ = true;
    auto settings = std::make_shared<CoreSettings>();
    session_->readSettings([settings](const CoreSettings &s) { *settings = s; });
    session_->status(track(JobKind::Command, [this, settings] { openSettingsDialog(*settings); }));
}

void MainWindow::openSettingsDialog(CoreSettings settings)
{
    EnvironmentDialog dlg(this);
    dlg.loadFrom(settings);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    settingsOpen_ = false;
    if (!accepted || !session_ || closePending_)
        return;
    dlg.storeTo(settings);
    session_->applySettings(settings, track(JobKind::Command));
}

void MainWindow::runBootCommand(BootCommand command)
{
    if (commandsBlocked())
        return;
    session_->runBootCommand(command, track(JobKind::Command));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    setWindowTitle(windowTitle() + QStringLiteral(" for ZP4K-B460"));
    // The search opens a modal dialog; let the window appear first.
    QTimer::singleShot(0, this, &MainWindow::startUpSearch);
}

void MainWindow::startUpSearch()
{
    if (!session_ || closePending_)
        return;
    // The menu bar's real height is known only once shown; keep the client
    // area at its designed height, and let the window take it (one pass of
    // the event loop) before the search's first dialog centres on it.
    if (layout())
        layout()->activate();
    resize(width(), 307 + menuBar()->height());
    QTimer::singleShot(0, this, &MainWindow::beginStartUpSearch);
}

void MainWindow::beginStartUpSearch()
{
    if (!session_ || closePending_)
        return;
    bringToFront();
    if (startUp_ != StartUp::Search) {
        startUpSearchDone_ = true;
        return;
    }
    session_->findModule(track(JobKind::Search, [this] {
        startUpSearchDone_ = true;
        // The please-wait dialogs took the focus; give it back so the
        // shortcuts work at once.
        if (!closePending_)
            bringToFront();
    }));
}

void MainWindow::requestClose()
{
    closePending_ = true;
    if (idle())
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!idle()) {
        // Deferred: the job returns first, then the window closes. Say so,
        // or the close box seems dead for the whole wait. A search is
        // stopped: it would otherwise run on through every time-out.
        closePending_ = true;
        if (searchRunning_)
            stopSearch();
        showStatusNote(QString::fromUtf8(searchRunning_   ? kCloseStopsSearch
                                         : updateRunning_ ? kCloseAfterUpdate
                                                          : kCloseAfterCommand));
        event->ignore();
        return;
    }
    releaseCore();
    event->accept();
}

void MainWindow::releaseCore()
{
    closePending_ = true;
    session_.reset(); // the core, its connection, link and image go with it
    delete sounds_;
    sounds_ = nullptr;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    loadDroppedFiles(event->mimeData()->urls());
}

void MainWindow::loadDroppedFiles(const QList<QUrl> &urls)
{
    bringToFront();
    if (commandsBlocked())
        return;
    // Only the first file of a drop counts; the others are ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return;
    session_->loadImageFile(path, track(JobKind::Command));
}
