#pragma once
// The view of the batch front end: log lines to stdout exactly as the GUI's
// log shows them, message-box texts to stderr, and a one-line progress
// display on stderr while stderr is a terminal. The TCP/IP settings step is
// answered from the command line.

#include "settings/tcpipparams.h"
#include "view.h"

#include <QString>

class BatchView : public IView {
public:
    BatchView(const QString &address, int port, bool rewrite);

    int logLineCount() const override { return lines_; }
    void clearLog() override { lines_ = 0; }
    void appendLogLine(const QString &line) override;
    void setStatusText(const QString &) override {}
    void setPhaseTitle(const QString &text) override;
    void setGauge(int percent) override;
    void setAddressDisplay(const QString &text) override;
    void setMainWindowEnabled(bool) override {}
    void setUpdateCommandsEnabled(bool) override {}
    void bringToFront() override {}
    void closeMainWindow() override {}
    void showMessage(MessageKind kind, const QString &text) override;
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) override;
    void showPleaseWait(PleaseWaitId, const QString &, const QString &, bool) override {}
    void closePleaseWait(PleaseWaitId) override {}
    void resultOpen() override {}
    void resultSetMessage(const QString &) override {}
    void resultSetStatus(const QString &text) override;
    void resultSetVerdict(bool) override {}
    void resultFinish() override { clearProgress(); }
    void playSound(SoundKind) override {}

private:
    void drawProgress();
    void clearProgress();

    QString address_;
    int port_;
    bool rewrite_;
    int lines_ = 0;
    bool progressOnTerminal_;
    bool progressShown_ = false;
    QString phase_;
    int percent_ = 0;
    QString addressText_;
};
