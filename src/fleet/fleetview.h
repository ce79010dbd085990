#pragma once
// The view of one module in a fleet run, and the progress display of all.
// ModuleView keeps what the module's core tells: its log lines go to the
// module's own log file (the lines the window's log would show, message
// texts with their kind), the running phase and the gauge go to the
// progress display. The TCP/IP step is answered with the module's target.

#include "core/settings/tcpipparams.h"
#include "fleet/fleetresult.h"
#include "core/events/coreevents.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

class ModuleView {
public:
    ModuleView(const BatchTarget &target, bool rewrite) : target_(target), rewrite_(rewrite) {}

    // Opens DIR/<address>_<port>.log for writing (the name comes from the
    // validated address only): a new or existing regular file, never a
    // symbolic link, FIFO or device found under that name. False with the
    // reason (already sanitized); the module's log lines are then dropped.
    bool openLog(const QString &dir, QString *error);
    void closeLog();
    QString logPath() const { return logPath_; }

    QString phase() const { return phase_; }
    int percent() const { return percent_; }
    void setPhase(const QString &text, int percent);
    // Called when the phase or the gauge changed.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    // Called with every line the module's log gets, whether or not its file
    // is open.
    void setLineHandler(std::function<void(const QString &)> handler) { onLine_ = std::move(handler); }

    // Keeps what `events` tells from now on (on its thread).
    void attach(const CoreEvents &events);

private:
    void writeLine(const QString &line);
    void appendLogLine(const QString &line);
    void showMessage(MessageKind kind, const QString &text);
    void answer(const CoreRequest &request);

    BatchTarget target_;
    bool rewrite_;
    QFile log_;
    QString logPath_;
    QString phase_;
    int percent_ = 0;
    std::function<void()> onChange_;
    std::function<void(const QString &)> onLine_;
};

// One line per module on stderr: redrawn in place (at most ten times a
// second) when stderr is a terminal, otherwise a plain line whenever a
// module's phase changes or its gauge passes a tenth.
class FleetProgress {
public:
    explicit FleetProgress(bool terminal);
    // A row: the module's name, and where its phase and gauge are read.
    void add(const QString &name, std::function<QString()> phase, std::function<int()> percent);
    void changed();       // a view changed
    void message(const QString &text); // a line of our own between the progress
    void finish();        // last state drawn, cursor below it

private:
    void draw();
    QString rowText(int row) const;

    struct Row {
        QString name;
        std::function<QString()> phase;
        std::function<int()> percent;
        QString lastPlain;
    };
    bool terminal_;
    QList<Row> rows_;
    int drawnRows_ = 0;
    bool dirty_ = false;
    QTimer timer_;
};
