// Fleet benchmark: the program executable updates one simulated module at
// real serial timing, then eight at once (one simulator process serving
// eight modules on 127.0.0.2-9). Prints both wall times, their ratio (the
// goal: eight within 1.25 x one) and the CPU time the program used.
//
// usage: bench_fleetbench [modules] [time-scale]   (default 8 1)
// Binds 127.0.0.2.. and UDP port 30718: run it alone, or as root inside
// `unshare -n sh -c 'ip link set lo up; ...'`.

#include "buildsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall = 0, cpu = 0;
    int exitCode = -1;
    QByteArray out;
};

Run runProgram(const QStringList &args)
{
    Run r;
    const double cpu0 = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(ZP4_APP_EXE), QStringList{"--batch"} + args);
    p.waitForFinished(600000);
    r.wall = clock.elapsed() / 1000.0;
    r.cpu = childCpuSeconds() - cpu0;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int modules = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const QString scale = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("1");

    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(QStringLiteral(ZP4_SIM_EXE), QStringList{"--address", "127.0.0.2", "--modules", QString::number(modules),
                                                      "--time-scale", scale}
                                              + moduleArgumentsForThisBuild());
    QByteArray seen;
    while (seen.count("ready") < modules && sim.waitForReadyRead(5000))
        seen += sim.readAll();
    if (seen.count("ready") < modules) {
        std::fprintf(stderr, "simulator did not start: %s\n", seen.constData());
        return 1;
    }

    const Run one = runProgram({"--address", "127.0.0.2"});
    QStringList fleetArgs;
    for (int i = 0; i < modules; ++i)
        fleetArgs << "--address" << QStringLiteral("127.0.0.%1").arg(2 + i);
    const Run all = runProgram(fleetArgs);
    sim.terminate();
    sim.waitForFinished(10000);

    std::printf("one module          : %6.1f s wall, %5.2f s CPU, exit %d\n", one.wall, one.cpu, one.exitCode);
    std::printf("%2d modules at once  : %6.1f s wall, %5.2f s CPU, exit %d\n", modules, all.wall, all.cpu,
                all.exitCode);
    std::printf("ratio               : %6.2f x one module's time (goal <= 1.25)\n", all.wall / one.wall);
    std::printf("modules updated     : %d of %d\n", int(all.out.count(" OK ")), modules);
    if (all.exitCode != 0)
        std::printf("%s", all.out.constData());
    return one.exitCode == 0 && all.exitCode == 0 ? 0 : 1;
}
