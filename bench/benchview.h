#pragma once
// A view for the benchmarks: keeps the log, answers the TCP/IP step with a
// fixed target and shows nothing. Benchmarks override what they measure.

#include "settings/tcpipparams.h"
#include "view.h"

#include <QStringList>

class BenchView : public IView {
public:
    QStringList log;
    QString address;
    int port = 10777;
    bool rewrite = false;
    bool mainEnabled = true;
    bool updateCommandsEnabled = true;

    int logLineCount() const override { return log.size(); }
    void clearLog() override { log.clear(); }
    void appendLogLine(const QString &line) override { log << line; }
    void setStatusText(const QString &) override {}
    void setPhaseTitle(const QString &) override {}
    void setGauge(int) override {}
    void setAddressDisplay(const QString &) override {}
    void setMainWindowEnabled(bool e) override { mainEnabled = e; }
    void setUpdateCommandsEnabled(bool e) override { updateCommandsEnabled = e; }
    void bringToFront() override {}
    void closeMainWindow() override {}
    void showMessage(MessageKind, const QString &) override {}
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) override
    {
        if (address.isEmpty())
            return false;
        para.IPMode = 0;
        para.IPAddress = address;
        para.ClientPort = port;
        rewriteMode = rewrite;
        return true;
    }
    void showPleaseWait(PleaseWaitId, const QString &, const QString &, bool) override {}
    void closePleaseWait(PleaseWaitId) override {}
    void resultOpen() override {}
    void resultSetMessage(const QString &) override {}
    void resultSetStatus(const QString &) override {}
    void resultSetVerdict(bool) override {}
    void resultFinish() override {}
    void playSound(SoundKind) override {}
};
