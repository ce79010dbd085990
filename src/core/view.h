#pragma once
// The one interface through which the core speaks to a front end (the
// Qt Widgets main window, the console batch mode, or a test). Everything
// the core shows or asks goes through here; the core never touches widgets.

#include <QString>

struct TcpIpParams;

enum class MessageKind { Error, Warning, Information };
enum class SoundKind { Success, Failure };
enum class PleaseWaitId { Search, Speed };

class IView {
public:
    virtual ~IView() = default;

    // --- The log memo (SPTMemo). The addLog rules live in the core; the
    // view only stores lines.
    virtual int logLineCount() const = 0;
    virtual void clearLog() = 0;
    virtual void appendLogLine(const QString &line) = 0;

    // --- Main window displays.
    virtual void setStatusText(const QString &text) = 0;      // StatusBar simple text
    virtual void setPhaseTitle(const QString &text) = 0;      // STTitle
    virtual void setGauge(int percent) = 0;                   // CGauge1, 0..100
    virtual void setAddressDisplay(const QString &text) = 0;  // STAddr (hidden in the GUI)
    virtual void setMainWindowEnabled(bool enabled) = 0;
    virtual void setUpdateCommandsEnabled(bool enabled) = 0;  // TB_Write and MnFarm
    virtual void bringToFront() = 0;
    virtual void closeMainWindow() = 0;                       // ends the program once control returns

    // --- Modal steps. Each returns when the user has answered.
    virtual void showMessage(MessageKind kind, const QString &text) = 0;
    // The TCP/IP settings step of the start-up search: builds the dialog
    // from `para`, applies the start-up presets, shows it modally. On OK
    // the dialog's four values are written back into `para` and true is
    // returned. The rewrite dialog reachable from it may change
    // `rewriteMode` (OK or Cancel alike).
    virtual bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) = 0;

    // --- Please-wait dialogs (PleaseWaitDialog) of the start-up search.
    virtual void showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label,
                                bool stayOnTop) = 0;
    virtual void closePleaseWait(PleaseWaitId id) = 0;
    // The speed the search is trying now: the please-wait text followed by
    // the speed's label (" 19.2kbps"). A front end without a please-wait
    // display may ignore it.
    virtual void showSearchSpeed(const QString &text) { (void)text; }
    // A line for the log when the search found no module: how this front
    // end recovers a module that a failed update left in its boot program
    // (such a module does not answer the search). Empty = no line.
    virtual QString searchNotFoundHint() const { return {}; }

    // --- Result dialog (ResultDialog) of an update.
    // Created disabled with empty labels and Label1 at font size 18, then shown.
    virtual void resultOpen() = 0;
    virtual void resultSetMessage(const QString &text) = 0;                       // Label2
    virtual void resultSetStatus(const QString &text) = 0;                        // Label1 text
    // The verdict is in (OK or NG), before its text: how it stands out is
    // the front end's choice.
    virtual void resultSetVerdict(bool ok) = 0;
    // Enables the dialog and its button, lets the user read the verdict
    // (the GUI waits for "確認"), then destroys it.
    virtual void resultFinish() = 0;

    // --- Sounds, played once and asynchronously.
    virtual void playSound(SoundKind kind) = 0;
};
