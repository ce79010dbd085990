#pragma once
// GuiView: how the main window shows what its core tells. It turns the
// session's events into widgets: the log (with its 1,000-line bound), the
// status bar, phase title and gauge, the please-wait dialogs of the search,
// the result dialog and sounds of an update, the window's enabling, and it
// answers the core's requests with message boxes and the TCP/IP dialog.
// The window's side goes through ViewWindow: what happens, never which
// widget shows it.

#include "core/events/coreevents.h"
#include "core/events/logmemo.h"
#include "gui/settings/networkaccess.h"
#include "core/settings/tcpipmodel.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class ResultDialog;
class PleaseWaitDialog;
class ViewWindow;

enum class SoundKind { Success, Failure };
enum class PleaseWaitId { Search, Speed };

class GuiView {
public:
    // `network`: where the TCP/IP dialog gets the PC's addresses from and
    // how it opens the desktop's network settings (empty parts: the
    // system's).
    explicit GuiView(ViewWindow *window, NetworkAccess network = {});
    ~GuiView();

    // Shows what `events` tells from now on (on this thread).
    void attach(const CoreEvents &events);
    // The line the search logs when it finds no module: the way back for a
    // module that a failed update left in its boot program.
    static QString searchNotFoundHint();

    ResultDialog *resultDialog() const;
    PleaseWaitDialog *pleaseWait(PleaseWaitId id) const;

    // A search is past its TCP/IP step and has not ended: it can be stopped.
    bool searchUnderWay() const { return searchUnderWay_; }
    // Every log line since the program started, cleared ones included, in
    // UTF-8, one line each ending in a line feed.
    const QByteArray &fullLog() const { return fullLog_; }

    // ---- The widgets' side
    int logLineCount() const { return memo_.lines(); }
    void clearLog();
    void appendLogLine(const QString &line);
    void setStatusText(const QString &text);
    void setPhaseTitle(const QString &text);
    void setGauge(int percent);
    void setAddressDisplay(const QString &text);
    void setMainWindowEnabled(bool enabled);
    void setUpdateCommandsEnabled(bool enabled); // the tool button and ファーム → アップデート
    void bringToFront();
    void showMessage(MessageKind kind, const QString &text);
    // The TCP/IP step: the dialog built from `para`, with the start-up
    // presets applied. On OK the dialog's values are written back into
    // `para` and true is returned; the rewrite dialog reachable from it may
    // change `rewriteMode` (OK or Cancel alike). Left for the line view
    // (ライン一括...), it opens that and the single-module start-up ends as
    // after a cancel.
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode);
    void showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label, bool stayOnTop);
    void closePleaseWait(PleaseWaitId id);
    void showSearchSpeed(const QString &text);
    // Result dialog: created disabled with empty labels and Label1 at font
    // size 18, then shown.
    void resultOpen();
    void resultSetMessage(const QString &text); // Label2
    void resultSetStatus(const QString &text);  // Label1
    void resultSetVerdict(bool ok);
    // Enables the dialog and waits for "確認", then destroys it.
    void resultFinish();
    void playSound(SoundKind kind);

private:
    void onSearch(const SearchEvent &e);
    void onUpdate(const UpdateEvent &e);
    void onPhase(const PhaseEvent &e);
    void onProgress(const ProgressEvent &e);
    void onVerdict(const Verdict &v);
    void answer(const CoreRequest &request);

    QWidget *dialogParent() const;
    bool stayOnTopShown() const;
    void insertMemoLine(const QString &line);

    ViewWindow *window_;
    NetworkAccess network_;
    LogMemoBound memo_;
    QByteArray fullLog_;
    // The last update's verdict and advice: a clear of the memo for its
    // 1,000-line bound keeps them at its top. `recent_` holds the last
    // lines, from which the verdict's are taken when it comes.
    QStringList recent_;
    QStringList kept_;
    bool keeping_ = false; // from the verdict to the update's end: its lines join kept_
    bool searchUnderWay_ = false;
    bool lineRequested_ = false; // the TCP/IP dialog was left for the line view
    QObject *stopFilter_ = nullptr; // Escape and close on the please-wait dialogs
    QPointer<PleaseWaitDialog> searchGauge_;
    QPointer<PleaseWaitDialog> speedGauge_;
    QPointer<ResultDialog> result_;
};
