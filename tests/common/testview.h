#pragma once
// A recorder for tests: the emitter a core under test talks to (or a
// listener of a session's events), keeping what a window would have shown
// and answering the core's requests from a script.

#include "core/events/coreevents.h"
#include "core/events/logmemo.h"
#include "core/settings/tcpipparams.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// The sound a window would play for a verdict.
enum class TestSound { Success, Failure };

class TestView : public CoreEvents {
public:
    TestView() { record(*this); }

    // ---- recorded state
    QStringList log;                 // the memo's lines (1,000 at most, as the window's)
    QList<LogLine> logLines;         // every line with its kind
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
    QStringList pleaseWaitEvents;    // "show Search <caption> <label> normal", "close Speed", ...
    QStringList resultEvents;        // "open", "message <t>", "status <t>", "verdict NG", "finish"
    QString resultMessage, resultStatus;
    QList<TestSound> sounds;
    int tcpIpDialogCount = 0;
    QList<SearchEvent> searchEvents;
    QList<PhaseEvent> phaseEvents;
    QList<Verdict> verdicts;

    // ---- scripted answers
    // The TCP/IP step: return false to cancel; may edit para / rewriteMode.
    std::function<bool(TcpIpParams &, bool &)> onTcpIpSettings;
    std::function<void(MessageKind, const QString &)> onMessage;
    std::function<void(const QString &)> onLogLine;

    // Records what `source` tells from now on (this object's own signals
    // are recorded from the start).
    void record(const CoreEvents &source)
    {
        connect(&source, &CoreEvents::logLine, this, [this](const LogLine &l) {
            // The window's bound, counted on the list itself so that a test
            // may empty it as the window's clear does.
            if (log.size() >= LogMemoBound::MaxLines)
                log.clear();
            log.append(l.text);
            logLines.append(l);
            if (onLogLine)
                onLogLine(l.text);
        });
        connect(&source, &CoreEvents::statusText, this, [this](const QString &t) { setStatus(t); });
        connect(&source, &CoreEvents::searchEvent, this, [this](const SearchEvent &e) { onSearch(e); });
        connect(&source, &CoreEvents::updateEvent, this, [this](const UpdateEvent &e) { onUpdate(e); });
        connect(&source, &CoreEvents::phaseEvent, this, [this](const PhaseEvent &e) { onPhase(e); });
        connect(&source, &CoreEvents::progress, this, [this](const ProgressEvent &e) {
            if (e.hasAddress) {
                addressTexts.append(QStringLiteral("%1").arg(e.address, 8, 16, QLatin1Char('0')).toUpper());
            } else {
                gauge = e.done;
                gaugeValues.append(e.done);
            }
        });
        connect(&source, &CoreEvents::verdict, this, [this](const Verdict &v) { onVerdict(v); });
        connect(&source, &CoreEvents::request, this, [this](const CoreRequest &r) { answer(r); });
    }

    // Forgets everything recorded and scripted, as a new recorder.
    void reset()
    {
        onTcpIpSettings = nullptr;
        onMessage = nullptr;
        onLogLine = nullptr;
        log.clear();
        logLines.clear();
        statusTexts.clear();
        status.clear();
        phaseTitles.clear();
        phaseTitle.clear();
        gaugeValues.clear();
        gauge = 0;
        addressTexts.clear();
        mainEnabled = updateCommandsEnabled = true;
        bringToFrontCount = 0;
        closeRequested = false;
        messages.clear();
        pleaseWaitEvents.clear();
        resultEvents.clear();
        resultMessage.clear();
        resultStatus.clear();
        sounds.clear();
        tcpIpDialogCount = 0;
        searchEvents.clear();
        phaseEvents.clear();
        verdicts.clear();
    }
    void clearLog() { log.clear(); }

    // ---- helpers
    // A log sink for parts that take one (the X-Port exchange).
    std::function<void(const QString &, bool)> sink()
    {
        return [this](const QString &text, bool force) {
            CoreEvents::log(text, force ? LogKind::Forced : LogKind::Debug);
        };
    }
    int indexOf(const QString &line, int from = 0) const { return log.indexOf(line, from); }
    bool has(const QString &line) const { return log.contains(line); }
    int logLineCount() const { return log.size(); }

    // The status bar, as a test sets it.
    void setStatus(const QString &text)
    {
        status = text;
        statusTexts.append(text);
    }

private:
    void setTitle(const QString &text)
    {
        phaseTitle = text;
        phaseTitles.append(text);
    }
    void resultStatusText(const QString &text)
    {
        resultStatus = text;
        resultEvents.append("status " + text);
    }
    void resultMessageText(const QString &text)
    {
        resultMessage = text;
        resultEvents.append("message " + text);
    }
    void showWait(const char *id, const SearchEvent &e, bool onTop)
    {
        pleaseWaitEvents.append(
            QStringLiteral("show %1 %2 %3 %4").arg(id, e.caption, e.text, onTop ? "top" : "normal"));
    }

    // As the window shows them.
    void onSearch(const SearchEvent &e)
    {
        searchEvents.append(e);
        switch (e.stage) {
        case SearchEvent::Started:
            setStatus(e.text);
            showWait("Search", e, false);
            if (e.rewriteMode)
                setStatus(QString());
            break;
        case SearchEvent::Cancelled:
            closeRequested = true;
            break;
        case SearchEvent::SpeedSearch:
            if (e.shown) {
                showWait("Speed", e, true);
                setStatus(e.text);
            }
            break;
        case SearchEvent::SpeedSearchEnded:
            setStatus(QString());
            if (e.shown)
                pleaseWaitEvents.append(QStringLiteral("close Speed"));
            break;
        case SearchEvent::Ended:
            if (e.shown)
                pleaseWaitEvents.append(QStringLiteral("close Search"));
            break;
        default:
            break;
        }
    }
    void onUpdate(const UpdateEvent &e)
    {
        if (e.stage == UpdateEvent::Started) {
            mainEnabled = false;
            resultEvents.append("open");
            ++bringToFrontCount;
            resultMessageText(QStringLiteral("書き込み中は、電源を切らないでください"));
            resultStatusText(QStringLiteral("書き込み開始..."));
            return;
        }
        setTitle(QString());
        gauge = 0;
        gaugeValues.append(0);
        mainEnabled = true;
    }
    void onPhase(const PhaseEvent &e)
    {
        phaseEvents.append(e);
        if (!e.started)
            return;
        if (!e.label.isEmpty())
            resultStatusText(e.label);
        if (e.hasTitle) {
            setTitle(e.title);
            addressTexts.append(QString());
        }
    }
    void onVerdict(const Verdict &v)
    {
        verdicts.append(v);
        setTitle(QString());
        resultMessageText(v.ok ? QStringLiteral("アップデートが正常に終了しました")
                               : QStringLiteral("アップデートに失敗しました"));
        resultEvents.append(v.ok ? "verdict OK" : "verdict NG");
        resultStatusText(v.ok ? QStringLiteral("OK") : QStringLiteral("NG"));
        sounds.append(v.ok ? TestSound::Success : TestSound::Failure);
        if (v.ok && v.rewriteMode)
            updateCommandsEnabled = false;
        if (!v.ok) {
            mainEnabled = true;
            updateCommandsEnabled = false;
        }
    }
    void answer(const CoreRequest &r)
    {
        switch (r.kind) {
        case CoreRequest::TcpIpSettings: {
            ++tcpIpDialogCount;
            RequestAnswer a;
            a.params = r.params;
            a.rewriteMode = r.rewriteMode;
            a.accepted = onTcpIpSettings ? onTcpIpSettings(a.params, a.rewriteMode) : false;
            r.answer(a);
            return;
        }
        case CoreRequest::Message:
            messages.append({r.messageKind, r.text});
            if (onMessage)
                onMessage(r.messageKind, r.text);
            break;
        case CoreRequest::VerdictShown:
            ++bringToFrontCount;
            resultEvents.append("finish");
            break;
        }
        r.acknowledge();
    }
};
