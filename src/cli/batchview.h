#pragma once
// What the batch front end shows of the core's events: log lines to stdout
// exactly as the GUI's log shows them, message-box texts to stderr, and a
// one-line progress display on stderr while stderr is a terminal. The
// TCP/IP settings step is answered from the command line.

#include "core/events/coreevents.h"

#include <QString>

class BatchView {
public:
    BatchView(const QString &address, int port, bool rewrite);

    // Shows what `events` tells from now on (on its thread).
    void attach(const CoreEvents &events);

private:
    void appendLogLine(const QString &line);
    void showMessage(MessageKind kind, const QString &text);
    void answer(const CoreRequest &request);
    void setPhase(const QString &text);
    void drawProgress();
    void clearProgress();

    QString address_;
    int port_;
    bool rewrite_;
    bool progressOnTerminal_;
    bool progressShown_ = false;
    QString phase_;
    int percent_ = 0;
    QString addressText_;
};
