#pragma once
// Trace of what crossed each layer, as JSON lines, and the counters.
#include "devsim.h"
#include <QElapsedTimer>
#include <QFile>
#include <functional>

namespace devsim::detail {

class Trace {
public:
    void open(const QString &path);
    void close();
    void startClock() { m_clock.start(); }
    qint64 nowUs() const { return m_clock.isValid() ? m_clock.nsecsElapsed() / 1000 : 0; }

    // layer: tcp, udp, serial, xport, rw, boot, module, fault;
    // direction: "in" (towards the module), "out" (towards the PC), "-".
    void log(const char *layer, const char *direction, const QString &command,
             const QByteArray &bytes, const QString &outcome);
    void countFrame(const QString &command) { ++counters.framesPerCommand[command]; }

    QStringList lines;
    Counters counters;
    std::function<void(const QString &)> onLine;

private:
    QElapsedTimer m_clock;
    QFile m_file;
    static constexpr int kMaxLines = 200000; // memory bound for long demo runs
};

} // namespace devsim::detail
