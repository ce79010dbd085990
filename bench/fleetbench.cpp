// Fleet benchmark: the program executable updates one simulated module at
// real serial timing, then eight at once (one simulator process serving
// eight modules on 127.0.0.2-9). Prints both wall times, their ratio (the
// goal: eight within 1.25 x one) and the CPU time the program used.
// Then the resources of larger runs without pacing (64 modules with
// --jobs 16, 32 with --jobs 16, 64 with --jobs 8, each with --log-dir):
// the program's peak threads, open descriptors (Windows: handles) and
// resident memory, sampled while it runs (processwatch.h). They should
// follow --jobs, not the number of modules.
//
// usage: bench_fleetbench [modules] [time-scale]   (default 8 1)
//        bench_fleetbench resources                (the resource runs only)
// Binds 127.0.0.2.. and UDP port 30718: run it alone, or as root inside
// `unshare -n sh -c 'ip link set lo up; ...'`.

#include "shorttiming.h"
#include "buildsim.h"
#include "childsignals.h"
#include "processwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Run {
    double wall = 0, cpu = 0;
    int exitCode = -1;
    QByteArray out;
};

// Short pauses for a simulator at time-scale 0 (no restart windows).
QStringList gTimingArgs;

Run runProgram(const QStringList &args)
{
    Run r;
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(ZP4_APP_EXE), QStringList{"--batch"} + gTimingArgs + args);
    if (!p.waitForStarted(10000))
        return r;
    ProcessWatch watch(p.processId());
    p.waitForFinished(600000);
    r.wall = clock.elapsed() / 1000.0;
    r.cpu = watch.cpuSeconds();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

bool startSimulator(QProcess &sim, int modules, const QString &scale)
{
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(QStringLiteral(ZP4_SIM_EXE), QStringList{"--address", "127.0.0.2", "--modules", QString::number(modules),
                                                      "--time-scale", scale}
                                              + moduleArgumentsForThisBuild());
    QByteArray seen;
    while (seen.count("ready") < modules && sim.waitForReadyRead(5000))
        seen += sim.readAll();
    if (seen.count("ready") < modules) {
        std::fprintf(stderr, "simulator did not start: %s\n", seen.constData());
        return false;
    }
    return true;
}

QStringList addressArgs(int modules)
{
    QStringList args;
    for (int i = 0; i < modules; ++i)
        args << "--address" << QStringLiteral("127.0.0.%1").arg(2 + i);
    return args;
}

// Peaks of the program's own figures, sampled every 10 ms.
struct Peaks {
    int threads = 0, descriptors = 0;
    qint64 rssKb = 0; // the system's own peak
    double wall = 0;
    int exitCode = -1, updated = 0;
};

Peaks measureRun(int modules, int jobs)
{
    Peaks peaks;
    QTemporaryDir logs;
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(ZP4_APP_EXE), QStringList{"--batch", "--jobs", QString::number(jobs), "--log-dir",
                                                     logs.path()}
                                             + gTimingArgs + addressArgs(modules));
    if (!p.waitForStarted(10000))
        return peaks;
    ProcessWatch watch(p.processId());
    while (!p.waitForFinished(10))
        watch.sample();
    peaks.wall = clock.elapsed() / 1000.0;
    peaks.threads = watch.peakThreads();
    peaks.descriptors = watch.peakDescriptors();
    peaks.rssKb = watch.peakResidentKb();
    peaks.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    peaks.updated = int(out.count(" OK "));
    if (peaks.exitCode != 0)
        std::fprintf(stderr, "%s", out.constData());
    return peaks;
}

int resourceRuns()
{
    QProcess sim;
    if (!startSimulator(sim, 64, QStringLiteral("0")))
        return 1;
    struct Case {
        int modules, jobs;
    };
    bool allOk = true;
    std::printf("modules  --jobs  peak threads  peak descriptors  peak RSS          wall      updated\n");
    for (const Case c : {Case{64, 16}, Case{32, 16}, Case{64, 8}}) {
        const Peaks p = measureRun(c.modules, c.jobs);
        std::printf("%7d  %6d  %12d  %16d  %12.1f MB  %6.1f s  %d of %d\n", c.modules, c.jobs, p.threads,
                    p.descriptors, p.rssKb / 1024.0, p.wall, p.updated, c.modules);
        std::fflush(stdout);
        allOk &= p.exitCode == 0;
    }
    ChildSignals::stopCleanly(sim);
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "resources") == 0)
        return resourceRuns();
    const int modules = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const QString scale = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1");
    if (scale.toDouble() == 0)
        gTimingArgs = QStringList{QStringLiteral("--timing"), ShortTimingOption()};

    QProcess sim;
    if (!startSimulator(sim, modules, scale))
        return 1;

    const Run one = runProgram({"--address", "127.0.0.2"});
    const Run all = runProgram(addressArgs(modules));
    ChildSignals::stopCleanly(sim);

    std::printf("one module          : %6.1f s wall, %5.2f s CPU, exit %d\n", one.wall, one.cpu, one.exitCode);
    std::printf("%2d modules at once  : %6.1f s wall, %5.2f s CPU, exit %d\n", modules, all.wall, all.cpu,
                all.exitCode);
    std::printf("ratio               : %6.2f x one module's time (goal <= 1.25)\n", all.wall / one.wall);
    std::printf("modules updated     : %d of %d\n", int(all.out.count(" OK ")), modules);
    if (all.exitCode != 0)
        std::printf("%s", all.out.constData());
    std::fflush(stdout);
    const int resources = resourceRuns();
    return one.exitCode == 0 && all.exitCode == 0 && resources == 0 ? 0 : 1;
}
