// Commands, first show, close request and file drops of the main window.
#include "rxprogappform.h"

#include "aboutbox.h"
#include "appcore.h"
#include "configdlg.h"
#include "engineering/bootcommandmenu.h"
#include "guiview.h"
#include "soundplayer.h"
#include "widgetutil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

// Marks a command or the start-up search as running. Closing the window
// destroys the core, so a close that arrives meanwhile (from a nested
// event loop) waits until the last one has returned.
class TRXProgAppForm::BusyScope {
public:
    explicit BusyScope(TRXProgAppForm *form) : form_(form) { ++form_->busy_; }
    ~BusyScope()
    {
        if (--form_->busy_ == 0 && form_->closePending_)
            QTimer::singleShot(0, form_, &QWidget::close);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    TRXProgAppForm *form_;
};

bool TRXProgAppForm::commandsBlocked() const
{
    // The update disables the window; a shortcut or a queued click that
    // still slips through must not start a second update inside the first.
    return !app_ || closePending_ || app_->UpdateRunning();
}

namespace {
const char kSearchingNote[] = "R/Wの検索中です。検索の終了後に実行してください";
const char kCloseAfterSearch[] = "検索の終了後に終了します";
const char kCloseAfterUpdate[] = "アップデートの終了後に終了します";
const char kCloseAfterCommand[] = "処理の終了後に終了します";
const char kCloseWithdrawn[] = "終了を取り消しました。ログの指示をご覧ください";
constexpr int kNoteMs = 6000;
} // namespace

bool TRXProgAppForm::searching() const
{
    return (startUp_ == StartUp::Search && !startUpSearchDone_)
        || (app_ && app_->search().running());
}

void TRXProgAppForm::TB_WriteClick()
{
    if (commandsBlocked())
        return;
    // Before the search has a verdict there is nothing to update and no
    // error to show: a box here would also sit behind the please-wait dialog.
    if (searching()) {
        ShowStatusNote(QString::fromUtf8(kSearchingNote), kNoteMs);
        return;
    }
    BusyScope busy(this);
    const bool updating = app_->search().updateEnabled();
    app_->TB_WriteClick();
    // A close asked for during a failed update would take the advice in
    // the log with it: the window stays, and the next close ends it.
    if (updating && closePending_ && app_ && !app_->LastUpdateSucceeded()) {
        closePending_ = false;
        ShowStatusNote(QString::fromUtf8(kCloseWithdrawn));
    }
}

void TRXProgAppForm::FileExit1Execute()
{
    close();
}

void TRXProgAppForm::HelpAbout1Execute()
{
    WidgetUtil::centerOnScreen(AboutBox);
    AboutBox->exec();
}

void TRXProgAppForm::MnClearClick()
{
    if (view_)
        view_->clearLog();
}

void TRXProgAppForm::Clsoe1Click()
{
    if (commandsBlocked())
        return;
    BusyScope busy(this);
    app_->Close1Click();
}

void TRXProgAppForm::Rom1Click()
{
    if (commandsBlocked())
        return;
    BusyScope busy(this);
    app_->Rom1Click();
}

void TRXProgAppForm::Boot1Click()
{
    if (commandsBlocked())
        return;
    BusyScope busy(this);
    app_->Boot1Click();
}

void TRXProgAppForm::MnSetConfigClick()
{
    if (commandsBlocked())
        return;
    BusyScope busy(this);
    TConfigDlg dlg(this);
    dlg.LoadFrom(*app_);
    if (dlg.exec() != QDialog::Accepted || !app_)
        return;
    dlg.StoreTo(*app_);
}

void TRXProgAppForm::runCommand(void (BootCommandMenu::*handler)())
{
    if (commandsBlocked() || !bootMenu_)
        return;
    BusyScope busy(this);
    (bootMenu_.get()->*handler)();
}

void TRXProgAppForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    setWindowTitle(windowTitle() + QStringLiteral(" for ZP4K-B460"));
    // The search opens a modal dialog; let the window appear first.
    QTimer::singleShot(0, this, &TRXProgAppForm::FormShow);
}

void TRXProgAppForm::FormShow()
{
    if (!app_ || closePending_)
        return;
    BusyScope busy(this);
    // The menu bar's real height is known only once shown; keep the client
    // area at its designed height.
    if (layout())
        layout()->activate();
    resize(width(), 307 + menuBar()->height());
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    BringToFront();
    if (startUp_ == StartUp::Search && app_) {
        app_->search().find();
        // The please-wait dialogs took the focus; give it back so the
        // shortcuts work at once.
        if (!closePending_)
            BringToFront();
    }
    startUpSearchDone_ = true;
}

void TRXProgAppForm::RequestClose()
{
    closePending_ = true;
    if (busy_ == 0)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TRXProgAppForm::closeEvent(QCloseEvent *event)
{
    const bool updateRunning = app_ && app_->UpdateRunning();
    const bool searchRunning = app_ && app_->search().running();
    if (busy_ > 0 || updateRunning || searchRunning) {
        // Deferred: the search or command returns first, then the window
        // closes. Say so, or the close box seems dead for the whole wait.
        closePending_ = true;
        ShowStatusNote(QString::fromUtf8(searchRunning   ? kCloseAfterSearch
                                         : updateRunning ? kCloseAfterUpdate
                                                         : kCloseAfterCommand));
        event->ignore();
        return;
    }
    FormCloseQuery();
    event->accept();
}

void TRXProgAppForm::FormCloseQuery()
{
    closePending_ = true;
    bootMenu_.reset();
    app_.reset(); // the module, its link and its image go with it
    delete Sounds;
    Sounds = nullptr;
}

void TRXProgAppForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRXProgAppForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRXProgAppForm::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FilesDropped(event->mimeData()->urls());
}

void TRXProgAppForm::FilesDropped(const QList<QUrl> &urls)
{
    BringToFront();
    if (commandsBlocked())
        return;
    // Only the first file of a drop counts; the others are ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return;
    BusyScope busy(this);
    app_->LoadDroppedFile(path);
}
