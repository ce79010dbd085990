#pragma once
// GuiView: the main window's side of IView. The core's log lines, displays,
// message boxes and modal steps land here and are shown with widgets.

#include "settings/tcpipmodel.h"
#include "view.h"

#include <QPointer>
#include <functional>
#include <memory>

class QWidget;
class ResultDialog;
class PleaseWaitDialog;
class MainWindow;

class GuiView : public IView {
public:
    explicit GuiView(MainWindow *form);
    ~GuiView() override;

    // Where the TCP/IP dialog gets the PC's addresses from; tests hand in
    // a list. Empty = the system's interfaces.
    AdapterSource Adapters;
    // Opens the desktop's network settings; tests replace it. Empty = the
    // default launcher of the TCP/IP dialog.
    std::function<void()> OpenNetworkSettings;

    ResultDialog *resultDialog() const;
    PleaseWaitDialog *pleaseWait(PleaseWaitId id) const;

    // ---- IView
    int logLineCount() const override { return logLines_; }
    void clearLog() override;
    void appendLogLine(const QString &line) override;
    void setStatusText(const QString &text) override;
    void setPhaseTitle(const QString &text) override;
    void setGauge(int percent) override;
    void setAddressDisplay(const QString &text) override;
    void setMainWindowEnabled(bool enabled) override;
    void setUpdateCommandsEnabled(bool enabled) override;
    void bringToFront() override;
    void closeMainWindow() override;
    void showMessage(MessageKind kind, const QString &text) override;
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) override;
    void showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label, bool stayOnTop) override;
    void closePleaseWait(PleaseWaitId id) override;
    void showSearchSpeed(const QString &text) override;
    QString searchNotFoundHint() const override;
    void resultOpen() override;
    void resultSetMessage(const QString &text) override;
    void resultSetStatus(const QString &text) override;
    void resultSetVerdict(bool ok) override;
    void resultFinish() override;
    void playSound(SoundKind kind) override;

private:
    QWidget *dialogParent() const;
    bool stayOnTopShown() const;

    MainWindow *form_;
    int logLines_ = 0;
    QPointer<PleaseWaitDialog> searchGauge_;
    QPointer<PleaseWaitDialog> speedGauge_;
    QPointer<ResultDialog> result_;
};
