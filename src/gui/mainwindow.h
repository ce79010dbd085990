#pragma once
// MainWindow: the main window. It runs one module's core (its connection,
// search, image and update sequence) on a Session and reaches it only through
// the session's commands; it owns the two result sounds and the version
// dialog. Its GuiView reads the core's events, which the session delivers on
// this thread, and decides how the log, phase title, gauge, status bar,
// dialogs and sounds show them.

#include "core/corestatus.h"
#include "core/engineering/bootcommandmenu.h"
#include "core/session/session.h"

#include <QDateTime>
#include <QMainWindow>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AboutBox;
class GuiView;
class HistoryRecorder;
struct ModuleOutcome;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class SoundPlayer;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // NoSearch leaves out the start-up search of the first show; tests that
    // only look at the window use it.
    enum class StartUp { Search, NoSearch };

    explicit MainWindow(StartUp startUp = StartUp::Search, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Null once the window has closed. Commands given to it directly are
    // the caller's business: the window neither counts nor waits for them.
    Session *session() const { return session_.get(); }
    GuiView *View() const { return view_.get(); }
    // The core's state as of the window's last job.
    const CoreStatus &status() const { return status_; }
    // No job of the window is queued or running, and no settings dialog or
    // question about the image is open.
    bool idle() const { return jobs_ == 0 && !settingsOpen_ && !askingImage_; }

    // A line of the window's own, under the core's log rule.
    void addLog(const QString &text, bool force);
    void playSuccessSound();
    void playFailureSound();
    void bringToFront();
    // Closes the window as soon as no job is left.
    void requestClose();
    bool closePending() const { return closePending_; }
    // A note of the window's own at the right of the status bar (a pending
    // close, a refused command); the core's texts keep the left part.
    // Cleared after `clearAfterMs` unless that is 0.
    void showStatusNote(const QString &text, int clearAfterMs = 0);
    bool startUpSearchDone() const { return startUpSearchDone_; }
    // The search running is one the user asked for after start-up
    // (ファイル → 再接続...): its TCP/IP step starts from the present target
    // and its Cancel leaves the window as it was.
    bool reconnecting() const { return reconnecting_; }
    // Writes the whole log since the program started (cleared lines
    // included) as UTF-8. False with the reason.
    bool saveLogTo(const QString &path, QString *error) const;
    // Where update attempts are recorded: --history-db for this run, else
    // the window's setting (HistoryPanel::savedLocation()).
    void setHistoryLocation(const QString &location);
    QString historyLocation() const;

    // ---- controls, named by their objectName (misspellings mended)
    QFrame *Panel3 = nullptr;
    QFrame *Panel2 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *TB_Write = nullptr;
    QLabel *STAddr = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *STTitle = nullptr;
    QFrame *Panel4 = nullptr;
    QProgressBar *CGauge1 = nullptr;
    QPlainTextEdit *SPTMemo = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusNote = nullptr;

    QMenu *File1 = nullptr;
    QMenu *MnCmd = nullptr;
    QMenu *MnConfig = nullptr;
    QMenu *OpenClose1 = nullptr;
    QMenu *MnFirm = nullptr; // objectName "MnFarm"
    QMenu *Help1 = nullptr;
    QMenu *PopupMenu1 = nullptr;

    QAction *FileExit1 = nullptr;
    QAction *MnReconnect = nullptr; // "再接続..."
    QAction *MnSaveLog = nullptr;   // "ログを保存..."
    QAction *SearchStop = nullptr;  // Esc: stops the search under way
    QAction *FileNew1 = nullptr;
    QAction *FileOpen1 = nullptr;
    QAction *FileSave1 = nullptr;
    QAction *FileSaveAs1 = nullptr;
    QAction *EditCut1 = nullptr;
    QAction *EditCopy1 = nullptr;
    QAction *EditPaste1 = nullptr;
    QAction *MnSetConfig = nullptr;
    QAction *MnSetCOMPort = nullptr;
    QAction *Open1 = nullptr;
    QAction *Close1 = nullptr; // objectName "Clsoe1"
    QAction *Rom1 = nullptr;
    QAction *Boot1 = nullptr;
    QAction *N2 = nullptr;
    QAction *HelpAbout1 = nullptr;
    QAction *MnClear = nullptr;
    QAction *MnProgram = nullptr;
    QAction *MnHistory = nullptr; // "更新履歴..." (Ctrl+H)

    AboutBox *aboutBox = nullptr;

public slots:
    void startUpdate();       // tool button, Ctrl+U, F9
    // The search again, at the same or another address: the TCP/IP dialog
    // (with its rewrite switch), then the search; no restart needed.
    void reconnect();
    // Esc, the close box or a please-wait dialog's close: the search under
    // way stops at once.
    void stopSearch();
    void saveLog();
    void showAboutBox();
    void showHistory();
    void clearLog();
    void editSettings();
    void closeLink();
    void readRomVersion();
    void enterProgramMode();
    // The drop handler: the first local file becomes the image.
    void loadDroppedFiles(const QList<QUrl> &urls);

signals:
    // Every job of the window has ended.
    void becameIdle();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class JobKind { Search, Update, Command };

    void buildLayout();
    void buildMenus();
    void buildActions();
    void startUpSearch();
    void releaseCore();
    // Counts a command given to the session; the returned callback brings
    // the status up to date when it ends, then runs `done`.
    Session::Done track(JobKind kind, std::function<void()> done = {});
    void jobDone(JobKind kind, const CoreStatus &status, const std::function<void()> &done);
    void openSettingsDialog(CoreSettings settings);
    // The update command as a job. Without `agreed`, a job that finds the
    // last drop refused writes nothing and its end asks the user first.
    void postUpdate(std::optional<KeptImage> agreed);
    void askAboutKeptImage();
    void runBootCommand(BootCommand command);
    void editAction(void (*apply)(QPlainTextEdit *));
    bool commandsBlocked() const;
    bool searching() const;
    // Hands the attempt's record to the history; a record not stored is
    // said in the log.
    void recordAttempt(const ModuleOutcome &outcome, const QDateTime &started, const QString &imageName);
    HistoryRecorder *recorder();

    StartUp startUp_;
    std::unique_ptr<GuiView> view_;
    std::unique_ptr<Session> session_;
    CoreStatus status_;
    SoundPlayer *sounds_ = nullptr; // "Sound_ring5" and "Sound_alarm1"
    QTimer *noteTimer_ = nullptr;
    int jobs_ = 0;               // the window's jobs queued or running
    bool searchRunning_ = false; // the start-up search's job
    bool updateRunning_ = false; // an update's job
    bool settingsOpen_ = false;
    bool askingImage_ = false;   // the question after a refused drop is open
    bool closePending_ = false;
    bool shownOnce_ = false;
    bool startUpSearchDone_ = false;
    bool reconnecting_ = false;
    QString historyLocation_; // empty: the window's setting
    std::unique_ptr<HistoryRecorder> recorder_;
};
