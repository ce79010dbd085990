#pragma once
// A view for tests: records everything the core shows and answers the
// modal steps from a script.

#include "settings/tcpipparams.h"
#include "view.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TestView : public IView {
public:
    // ---- recorded state
    QStringList log;                 // the memo's lines
    QStringList statusTexts;         // every text put into the status bar
    QString status;
    QStringList phaseTitles;
    QString phaseTitle;
    QList<int> gaugeValues;
    int gauge = 0;
    QStringList addressTexts;
    bool mainEnabled = true;
    bool updateCommandsEnabled = true;
    int bringToFrontCount = 0;
    bool closeRequested = false;
    QList<QPair<MessageKind, QString>> messages;
    QStringList pleaseWaitEvents;    // "show Search <label>", "close Speed", ...
    QStringList resultEvents;        // "open", "message <t>", "status <t>", "verdict NG", "finish"
    QString resultMessage, resultStatus;
    QList<SoundKind> sounds;
    int tcpIpDialogCount = 0;

    // ---- scripted answers
    // The TCP/IP step: return false to cancel; may edit para / rewriteMode.
    std::function<bool(TcpIpParams &, bool &)> onTcpIpSettings;
    std::function<void(MessageKind, const QString &)> onMessage;
    std::function<void(const QString &)> onLogLine;

    // ---- IView
    int logLineCount() const override { return log.size(); }
    void clearLog() override { log.clear(); }
    void appendLogLine(const QString &line) override
    {
        log.append(line);
        if (onLogLine)
            onLogLine(line);
    }
    void setStatusText(const QString &text) override
    {
        status = text;
        statusTexts.append(text);
    }
    void setPhaseTitle(const QString &text) override
    {
        phaseTitle = text;
        phaseTitles.append(text);
    }
    void setGauge(int percent) override
    {
        gauge = percent;
        gaugeValues.append(percent);
    }
    void setAddressDisplay(const QString &text) override { addressTexts.append(text); }
    void setMainWindowEnabled(bool enabled) override { mainEnabled = enabled; }
    void setUpdateCommandsEnabled(bool enabled) override { updateCommandsEnabled = enabled; }
    void bringToFront() override { ++bringToFrontCount; }
    void closeMainWindow() override { closeRequested = true; }
    void showMessage(MessageKind kind, const QString &text) override
    {
        messages.append({kind, text});
        if (onMessage)
            onMessage(kind, text);
    }
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) override
    {
        ++tcpIpDialogCount;
        return onTcpIpSettings ? onTcpIpSettings(para, rewriteMode) : false;
    }
    void showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label, bool stayOnTop) override
    {
        pleaseWaitEvents.append(QStringLiteral("show %1 %2 %3 %4")
                                    .arg(id == PleaseWaitId::Search ? "Search" : "Speed", caption, label,
                                         stayOnTop ? "top" : "normal"));
    }
    void closePleaseWait(PleaseWaitId id) override
    {
        pleaseWaitEvents.append(QStringLiteral("close %1").arg(id == PleaseWaitId::Search ? "Search" : "Speed"));
    }
    void resultOpen() override { resultEvents.append("open"); }
    void resultSetMessage(const QString &text) override
    {
        resultMessage = text;
        resultEvents.append("message " + text);
    }
    void resultSetStatus(const QString &text) override
    {
        resultStatus = text;
        resultEvents.append("status " + text);
    }
    void resultSetVerdict(bool ok) override { resultEvents.append(ok ? "verdict OK" : "verdict NG"); }
    void resultFinish() override { resultEvents.append("finish"); }
    void playSound(SoundKind kind) override { sounds.append(kind); }

    // ---- helpers
    int indexOf(const QString &line, int from = 0) const { return log.indexOf(line, from); }
    bool has(const QString &line) const { return log.contains(line); }
};
