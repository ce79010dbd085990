#pragma once
// MainWindow: the main window. It runs one module's core (its connection,
// search, image and update sequence) on a Session and reaches it only through
// the session's commands; it owns the two result sounds and the version
// dialog. Its GuiView reads the core's events, which the session delivers on
// this thread, and decides how the log, phase title, gauge, status bar,
// dialogs and sounds show them.

#include "core/corestatus.h"
#include "core/engineering/bootcommandmenu.h"
#include "gui/settings/networkaccess.h"
#include "core/session/session.h"
#include "gui/viewwindow.h"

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

// Its controls are private; each keeps the objectName of the original form
// (misspellings mended in the member names only), by which tests find them.
class MainWindow : public QMainWindow, public ViewWindow {
    Q_OBJECT
public:
    // NoSearch leaves out the start-up search of the first show; tests that
    // only look at the window use it.
    enum class StartUp { Search, NoSearch };

    // `network`: the PC's adapters and network settings as the TCP/IP
    // dialog reaches them (empty parts: the system's).
    explicit MainWindow(StartUp startUp = StartUp::Search, NetworkAccess network = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Null once the window has closed. Commands given to it directly are
    // the caller's business: the window neither counts nor waits for them.
    Session *session() const { return session_.get(); }
    GuiView *view() const { return view_.get(); }
    // The core's state as of the window's last job.
    const CoreStatus &status() const { return status_; }
    // No job of the window is queued or running, and no settings dialog or
    // question about the image is open.
    bool idle() const { return jobs_ == 0 && !settingsOpen_ && !askingImage_; }

    // A line of the window's own, under the core's log rule.
    void addLog(const QString &text, bool force);
    void playSuccessSound() override;
    void playFailureSound() override;
    void bringToFront() override;
    // Closes the window as soon as no job is left.
    void requestClose() override;
    bool closePending() const override { return closePending_; }
    // A note of the window's own at the right of the status bar (a pending
    // close, a refused command); the core's texts keep the left part.
    // Cleared after `clearAfterMs` unless that is 0.
    void showStatusNote(const QString &text, int clearAfterMs = 0);
    bool startUpSearchDone() const { return startUpSearchDone_; }
    // The search running is one the user asked for after start-up
    // (ファイル → 再接続...): its TCP/IP step starts from the present target
    // and its Cancel leaves the window as it was.
    bool reconnecting() const override { return reconnecting_; }
    // Writes the whole log since the program started (cleared lines
    // included) as UTF-8. False with the reason.
    bool saveLogTo(const QString &path, QString *error) const;
    // Where update attempts are recorded: --history-db for this run, else
    // the window's setting (HistoryPanel::savedLocation()).
    void setHistoryLocation(const QString &location);
    QString historyLocation() const;

    // ---- what GuiView shows in the window (ViewWindow)
    QWidget *widget() override { return this; }
    void clearLogView() override;
    void appendLogView(const QString &line, bool first) override;
    void setStatusText(const QString &text) override;
    void setPhaseTitle(const QString &text) override;
    void setGauge(int percent) override;
    void setAddressDisplay(const QString &text) override;
    QRect progressArea() const override;
    // The update's tool button and menu item (with its Ctrl+U); the menu
    // stays.
    void setUpdateCommandsEnabled(bool enabled) override;
    void openLineView() override;

public slots:
    void startUpdate();       // tool button, Ctrl+U, F9
    // The search again, at the same or another address: the TCP/IP dialog
    // (with its rewrite switch), then the search; no restart needed.
    void reconnect();
    // Esc, the close box or a please-wait dialog's close: the search under
    // way stops at once.
    void stopSearch() override;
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
    void beginStartUpSearch();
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

    // ---- controls (objectName in quotes)
    QFrame *toolPanel_ = nullptr;        // "Panel3"
    QFrame *toolBarPanel_ = nullptr;     // "Panel2"
    QToolBar *toolBar_ = nullptr;        // "ToolBar1"
    QToolButton *updateButton_ = nullptr; // "TB_Write"
    QLabel *addressDisplay_ = nullptr;   // "STAddr"
    QFrame *logPanel_ = nullptr;         // "Panel1"
    QLabel *phaseTitle_ = nullptr;       // "STTitle"
    QFrame *gaugePanel_ = nullptr;       // "Panel4"
    QProgressBar *gauge_ = nullptr;      // "CGauge1"
    QPlainTextEdit *logMemo_ = nullptr;  // "SPTMemo"
    QStatusBar *statusBar_ = nullptr;    // "StatusBar"
    QLabel *statusNote_ = nullptr;       // "StatusNote"

    QMenu *fileMenu_ = nullptr;          // "File1"
    QMenu *commandMenu_ = nullptr;       // "MnCmd"
    QMenu *configMenu_ = nullptr;        // "MnConfig"
    QMenu *openCloseMenu_ = nullptr;     // "OpenClose1"
    QMenu *firmwareMenu_ = nullptr;      // "MnFarm"
    QMenu *helpMenu_ = nullptr;          // "Help1"
    QMenu *popupMenu_ = nullptr;         // "PopupMenu1"

    QAction *exitAction_ = nullptr;      // "FileExit1"
    QAction *reconnectAction_ = nullptr; // "MnReconnect": 再接続...
    QAction *saveLogAction_ = nullptr;   // "MnSaveLog": ログを保存...
    QAction *stopSearchAction_ = nullptr; // "SearchStop": Esc stops the search under way
    QAction *fileNewAction_ = nullptr;   // "FileNew1"
    QAction *fileOpenAction_ = nullptr;  // "FileOpen1"
    QAction *fileSaveAction_ = nullptr;  // "FileSave1"
    QAction *fileSaveAsAction_ = nullptr; // "FileSaveAs1"
    QAction *cutAction_ = nullptr;       // "EditCut1"
    QAction *copyAction_ = nullptr;      // "EditCopy1"
    QAction *pasteAction_ = nullptr;     // "EditPaste1"
    QAction *settingsAction_ = nullptr;  // "MnSetConfig"
    QAction *comPortAction_ = nullptr;   // "MnSetCOMPort"
    QAction *openAction_ = nullptr;      // "Open1"
    QAction *closeLinkAction_ = nullptr; // "Clsoe1"
    QAction *romVersionAction_ = nullptr; // "Rom1"
    QAction *bootModeAction_ = nullptr;  // "Boot1"
    QAction *updateAction_ = nullptr;    // "N2"
    QAction *aboutAction_ = nullptr;     // "HelpAbout1"
    QAction *clearAction_ = nullptr;     // "MnClear"
    QAction *programAction_ = nullptr;   // "MnProgram"
    QAction *historyAction_ = nullptr;   // "MnHistory": 更新履歴... (Ctrl+H)

    AboutBox *aboutBox_ = nullptr;       // "TAboutBox"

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
