#pragma once
// The program executable in batch mode and the simulator executable, each a
// child process, for the end-to-end tests.

#include "buildsim.h"
#include "childsignals.h"
#include "shorttiming.h"
#include "testsystem.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#ifndef _WIN32
// Files of this kind that still call the system directly take its headers from here.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace e2e {

inline QString simExe() { return QString::fromLocal8Bit(qgetenv("ZP4_SIM_EXE")); }
inline QString appExe() { return QString::fromLocal8Bit(qgetenv("ZP4_APP_EXE")); }

// Moves the test (and so every child it starts) into a network of its own
// with only the loopback interface up, so that the program's UDP port 30718
// and the simulator's 127.0.0.2 are nobody else's on this machine (see
// testsystem.h). Call first thing in main(), before any thread or socket
// exists. Without the rights to do so the test stays in the machine's.
inline void EnterPrivateNetwork() { TestSystem::EnterPrivateNetwork("e2e"); }

struct SimProcess {
    QProcess process;
    QString flashDump;
    // 0: no pacing and no restart windows; 1: the device's real times.
    QString timeScale = QStringLiteral("0");

    bool start(const QStringList &extra, const QString &dumpPath)
    {
        flashDump = dumpPath;
        QStringList args{"--address", "127.0.0.2", "--time-scale", timeScale, "--flash-dump", dumpPath};
        args << moduleArgumentsForThisBuild() << extra;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(simExe(), args);
        if (!process.waitForStarted(5000))
            return false;
        QByteArray seen;
        while (!seen.contains("ready") && process.waitForReadyRead(5000))
            seen += process.readAll();
        return seen.contains("ready");
    }

    // Stops it cleanly, so that it writes the flash dump.
    void stop() { ChildSignals::stopCleanly(process); }
    ~SimProcess() { stop(); }
};

struct BatchResult {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// The program's pauses: short against a simulator at time-scale 0 (see
// shorttiming.h), production for the one run against real restart windows.
enum class Timing { Short, Production };

// The options that give the program short pauses.
inline QStringList shortTimingArgs() { return {QStringLiteral("--timing"), ShortTimingOption()}; }

// A running batch process whose stdout is read line by line as it comes, so
// a test can act at a point of the run named by a log line.
class BatchProcess {
public:
    explicit BatchProcess(const QStringList &args,
                          const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                          Timing timing = Timing::Short)
    {
        process_.setProcessEnvironment(env);
        // A test that gives its own --timing keeps it.
        const bool own = args.contains(QStringLiteral("--timing"));
        process_.start(appExe(), QStringList{"--batch"}
                                     + (timing == Timing::Short && !own ? shortTimingArgs() : QStringList()) + args);
    }
    ~BatchProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Reads until `line` has appeared (counting only lines after the last
    // match) or the process has ended; true when it appeared.
    bool waitForLine(const QString &line, int timeoutMs = 120000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (next_ < lines_.size())
                if (lines_.at(next_++) == line)
                    return true;
            if (process_.state() == QProcess::NotRunning || t.elapsed() > timeoutMs)
                return false;
            process_.waitForReadyRead(100);
            take();
        }
    }

    // For ZP4_SEND_TO_CHILD (childsignals.h): an interrupt at a point of the run.
    QProcess &process() { return process_; }

    BatchResult finish(int timeoutMs = 120000)
    {
        BatchResult r;
        if (!process_.waitForFinished(timeoutMs)) {
            process_.kill();
            process_.waitForFinished();
            return r;
        }
        take();
        if (!partial_.isEmpty())
            lines_ << QString::fromUtf8(partial_);
        r.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        r.out = lines_;
        r.err = QString::fromUtf8(process_.readAllStandardError());
        return r;
    }

private:
    void take()
    {
        partial_ += process_.readAllStandardOutput();
        int nl;
        while ((nl = int(partial_.indexOf('\n'))) >= 0) {
            lines_ << QString::fromUtf8(partial_.left(nl));
            partial_.remove(0, nl + 1);
        }
    }

    QProcess process_;
    QByteArray partial_;
    QStringList lines_;
    int next_ = 0;
};

inline BatchResult runBatch(const QStringList &args, int timeoutMs = 120000,
                            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                            Timing timing = Timing::Short)
{
    BatchProcess p(args, env, timing);
    return p.finish(timeoutMs);
}

// The environment of a cron job or a service: PATH and nothing else (no
// display, no runtime directory, no locale, no home).
inline QProcessEnvironment bareEnvironment() { return TestSystem::BareEnvironment(); }

// The image's CRC window as the module's flash must hold it after an update.
inline QByteArray imageWindow()
{
    QFile f(QString::fromLocal8Bit(qgetenv("ZP4_IMAGE_BIN")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().left(0x3C000);
}

inline QByteArray flashWindow(const QString &dumpPath)
{
    QFile dump(dumpPath);
    if (!dump.open(QIODevice::ReadOnly))
        return {};
    return dump.readAll().left(0x3C000);
}

// A fault rule file for the simulator.
inline QString writeFaults(const QString &path, const QByteArray &rules)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(rules);
    return path;
}

} // namespace e2e
