#pragma once
// TRXProgAppForm: the main window. It owns the AppCore (settings, the
// module, its image and search, the update sequence), the two result
// sounds and the version dialog, shows the log, phase title, gauge and
// status bar, and routes its menus, tool button, shortcuts and file drops
// to the core.

#include <QMainWindow>
#include <QUrl>
#include <memory>

class AppCore;
class BootCommandMenu;
class GuiView;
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
class TAboutBox;

class TRXProgAppForm : public QMainWindow {
    Q_OBJECT
public:
    // NoSearch leaves out the start-up search of the first show; tests that
    // only look at the window use it.
    enum class StartUp { Search, NoSearch };

    explicit TRXProgAppForm(StartUp startUp = StartUp::Search, QWidget *parent = nullptr);
    ~TRXProgAppForm() override;

    // Null once the window has closed.
    AppCore *App() const { return app_.get(); }
    GuiView *View() const { return view_.get(); }

    void AddLog(const QString &text, bool force);
    void PlaySuccessSound();
    void PlayFailureSound();
    void BringToFront();
    // Closes the window as soon as no command and no search is running.
    void RequestClose();
    bool ClosePending() const { return closePending_; }
    // A note of the window's own at the right of the status bar (a pending
    // close, a refused command); the core's texts keep the left part.
    // Cleared after `clearAfterMs` unless that is 0.
    void ShowStatusNote(const QString &text, int clearAfterMs = 0);
    bool StartUpSearchDone() const { return startUpSearchDone_; }

    // ---- controls, named as in the layout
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
    QMenu *MnFarm = nullptr;
    QMenu *Help1 = nullptr;
    QMenu *PopupMenu1 = nullptr;

    QAction *FileExit1 = nullptr;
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
    QAction *Clsoe1 = nullptr;
    QAction *Rom1 = nullptr;
    QAction *Boot1 = nullptr;
    QAction *N2 = nullptr;
    QAction *HelpAbout1 = nullptr;
    QAction *MnClear = nullptr;
    QAction *MnProgram = nullptr;

    TAboutBox *AboutBox = nullptr;

public slots:
    void TB_WriteClick();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void MnClearClick();
    void MnSetConfigClick();
    void MnSetCOMPortClick() {}
    void Open1Click() {}
    void Clsoe1Click();
    void Rom1Click();
    void Boot1Click();
    // The drop handler: the first local file becomes the image.
    void FilesDropped(const QList<QUrl> &urls);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class BusyScope;
    friend class BusyScope;

    void buildLayout();
    void buildMenus();
    void buildActions();
    void FormShow();
    void FormCloseQuery();
    void runCommand(void (BootCommandMenu::*handler)());
    void editAction(void (*apply)(QPlainTextEdit *));
    bool commandsBlocked() const;
    bool searching() const;

    StartUp startUp_;
    std::unique_ptr<GuiView> view_;
    std::unique_ptr<AppCore> app_;
    std::unique_ptr<BootCommandMenu> bootMenu_;
    SoundPlayer *Sounds = nullptr; // "Sound_ring5" and "Sound_alarm1"
    QTimer *noteTimer_ = nullptr;
    int busy_ = 0;               // commands and the search on the stack
    bool closePending_ = false;
    bool shownOnce_ = false;
    bool startUpSearchDone_ = false;
};
