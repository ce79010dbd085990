// Fault matrix: for each step of the start-up search and the update and each
// fault the simulator can inject, run the program (search, then update) and
// record the verdict, the fail phase, the time taken, the module's true state
// after the run, whether a success was false, and whether a module left in
// its boot program comes back with a rewrite-mode run. Prints a Markdown
// table; scripts/fault-matrix.sh writes it to docs/fault-matrix.md.
//
// A success is true only when, right after the run, the module runs its
// application, the application region holds the image that was sent, and
// the version the program printed is the one the module reports.
//
// usage: bench_faultmatrix [--quick] [--strict]
//   --quick   one fault kind per step
//   --strict  exit status 1 when any success was false

#include "core/appcore.h"
#include "buildsim.h"
#include "devsim.h"
#include "benchview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace devsim;

namespace {

struct Step {
    const char *name;
    EventKind event;
    bool duringSearch; // the fault is armed before the start-up search
    int nth;
    bool rewrite = false; // the module waits in its boot program; rewrite mode ticked
};

const Step kSteps[] = {
    {"UDP speed exchange", EventKind::UdpQuery, true, 1},
    {"TCP connect", EventKind::TcpConnect, true, 1},
    {"operation mode probe", EventKind::RwOperationMode, true, 1},
    {"ROM version", EventKind::RwRomVersion, true, 1},
    {"model name", EventKind::RwModelName, true, 1},
    {"program mode", EventKind::RwProgMode, false, 1},
    {"bit-rate matching", EventKind::BitRateMatch, false, 1},
    {"device selection", EventKind::BootDeviceSelect, false, 1},
    {"new bit rate", EventKind::BootNewBitRate, false, 1},
    {"confirmation", EventKind::BootConfirm, false, 1},
    {"state transition", EventKind::BootStateTransition, false, 1},
    {"ID code", EventKind::BootIdCode, false, 1},
    {"blank check", EventKind::BootBlankCheck, false, 1},
    {"erase", EventKind::BootEraseBlock, false, 30},
    {"programming", EventKind::BootProgram, false, 100},
    {"CRC check", EventKind::BootCrc, false, 1},
    {"restart (0x9D)", EventKind::BootRestart, false, 1},
    {"version read", EventKind::RwRomVersion, false, 1},
    {"restart (0x9D), rewrite mode", EventKind::BootRestart, false, 1, true},
    {"version read, rewrite mode", EventKind::RwRomVersion, false, 1, true},
};

struct Fault {
    const char *name;
    FaultAction action;
    std::uint8_t code;
    int delayMs;
    bool udp;
};

const Fault kFaults[] = {
    {"connection closed", FaultAction::CloseConnection, 0, 0, false},
    {"silence", FaultAction::Silent, 0, 0, false},
    {"error reply", FaultAction::ErrorReply, 0x80, 0, false},
    {"corrupted byte", FaultAction::CorruptByte, 0x01, 0, false},
    {"delay past time-out", FaultAction::Delay, 0, 3500, false},
    {"power cycle", FaultAction::PowerCycle, 0, 0, false},
    {"UDP silent", FaultAction::UdpSilent, 0, 0, true},
    {"UDP late", FaultAction::UdpLate, 0, 1500, true},
    {"UDP foreign", FaultAction::UdpForeign, 0, 0, true},
};

// One program run and what the module says about it afterwards.
struct Run {
    QString verdict;        // OK, NG, not found/refused
    bool updated = false;   // the program reported success
    int failPhase = -1;
    QString module;         // the module's state after the run, in words
    QString falseBecause;   // why a success was false; empty = not false
};

struct Outcome {
    Run first;
    double seconds = 0;
    QString recovery = QStringLiteral("—");
    QString recoveryFalse;  // why the recovery run's success was false
    bool leftInBoot = false;
};

// The version the program printed last ("ROM Verision : " and the text).
std::optional<QByteArray> printedVersion(const QStringList &log)
{
    static const QString prefix = QStringLiteral("ROM Verision : ");
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->startsWith(prefix))
            return it->mid(prefix.size()).toLatin1();
    return std::nullopt;
}

QString describe(const ModuleState &m, const QByteArray &image, const QByteArray &oldApp)
{
    QString where = m.program == RunningProgram::Application ? QStringLiteral("application")
                    : m.program == RunningProgram::BootProgram ? QStringLiteral("boot program")
                                                               : QStringLiteral("restarting");
    const QByteArray app = m.application();
    const QString flash = app == image ? QStringLiteral("new image")
                          : app == oldApp ? QStringLiteral("old image")
                                          : QStringLiteral("other flash");
    QString s = where + QStringLiteral(", ") + flash;
    if (!m.appValid)
        s += QStringLiteral(" (not valid)");
    if (m.program == RunningProgram::Application) {
        QString version = QString::fromLatin1(m.version).trimmed();
        for (QChar &ch : version)
            if (ch.unicode() < 0x20 || ch.unicode() > 0x7E || ch == QLatin1Char('|'))
                ch = QLatin1Char('?'); // keeps the table a table
        s += QStringLiteral(", \"%1\"").arg(version);
    }
    return s;
}

QString hexText(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

// The rule: OK is true only when the module runs the image that was sent
// and reports the version the program printed. Empty when it does.
QString whyFalse(const ModuleState &m, const QByteArray &image, const std::optional<QByteArray> &printed)
{
    QStringList why;
    if (!m.runsApplication())
        why << (m.program == RunningProgram::BootProgram ? QStringLiteral("module in its boot program")
                                                         : QStringLiteral("module restarting"));
    if (m.application() != image)
        why << QStringLiteral("flash is not the image sent");
    if (!printed)
        why << QStringLiteral("no version printed");
    else if (!m.runsApplication())
        why << QStringLiteral("printed version %1 while the module reports none").arg(hexText(*printed));
    else if (*printed != m.version)
        why << QStringLiteral("printed version %1, the module reports %2").arg(hexText(*printed), hexText(m.version));
    return why.join(QStringLiteral("; "));
}

// One program run: search, then update when accepted.
Run programRun(DeviceSimulator &sim, bool rewrite, const QByteArray &oldApp,
               const std::function<void()> &armAfterSearch = {})
{
    Run run;
    BenchView view;
    view.address = sim.config().address.toString();
    view.port = sim.config().tcpPort;
    view.rewrite = rewrite;
    AppCore core(&view);
    const FirmwareImage &firmware = core.image();
    const int window = int(firmware.appAreaEnd() - firmware.areaStart() + 1);
    core.search().find();
    if (!core.search().updateEnabled()) {
        run.verdict = QStringLiteral("not found/refused");
        run.module = describe(sim.moduleState(), firmware.bytes().left(window), oldApp);
        return run;
    }
    if (armAfterSearch)
        armAfterSearch();
    core.startUpdate();
    run.failPhase = core.failPhase();
    run.updated = core.lastUpdateSucceeded();
    run.verdict = run.updated ? QStringLiteral("OK") : QStringLiteral("NG");
    // Judged at the verdict: what runs on the module now.
    QCoreApplication::processEvents();
    const ModuleState state = sim.moduleState();
    const QByteArray image = firmware.bytes().left(window);
    run.module = describe(state, image, oldApp);
    if (run.updated)
        run.falseBecause = whyFalse(state, image, printedVersion(view.log));
    return run;
}

Outcome runCell(const Step &step, const Fault &fault)
{
    SimConfig config = moduleForThisBuild();
    config.timeScale = 0;
    config.startInBootProgram = step.rewrite;
    DeviceSimulator sim(config);
    Outcome out;
    if (!sim.start()) {
        out.first.verdict = QStringLiteral("simulator failed to start");
        return out;
    }
    const QByteArray oldApp = sim.moduleState().application();
    FaultRule rule;
    rule.event = step.event;
    rule.nth = step.nth;
    rule.action = fault.action;
    rule.code = fault.code;
    rule.delayMs = fault.delayMs;
    if (step.duringSearch)
        sim.addFault(rule);

    QElapsedTimer timer;
    timer.start();
    out.first = programRun(sim, step.rewrite, oldApp, [&] {
        if (!step.duringSearch)
            sim.addFault(rule);
    });
    out.seconds = timer.elapsed() / 1000.0;

    // What the advice tells the user: cycle the module's power and run the
    // program again, with the rewrite box ticked when the module stays in
    // its boot program (its application is no longer valid).
    if (!out.first.updated) {
        sim.clearFaults();
        sim.powerCycle();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool rewrite = sim.inBootProgram();
        const Run again = programRun(sim, rewrite, oldApp);
        out.recoveryFalse = again.falseBecause;
        out.leftInBoot = rewrite;
        out.recovery = QStringLiteral("%1 run: %2")
                           .arg(rewrite ? QStringLiteral("rewrite") : QStringLiteral("normal"),
                                again.updated ? QStringLiteral("recovered") : QStringLiteral("NOT recovered"));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Production timing throughout: the matrix says what a user's run does,
    // and some verdicts hang on a pause (a restart that answers late is
    // still waited for by the pause after the restart command).
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const bool strict = app.arguments().contains(QStringLiteral("--strict"));
    QTextStream out(stdout);
    out << "| Step | Fault | Verdict | FailPhase | Time (s) | Module after the run | False success | After a power cycle |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    out.flush();
    int cells = 0, slow = 0, interrupted = 0, recovered = 0, notRecovered = 0;
    QStringList falseCells;
    for (const Step &step : kSteps) {
        const bool udpStep = step.event == EventKind::UdpQuery;
        for (const Fault &fault : kFaults) {
            if (fault.udp != udpStep)
                continue;
            const Outcome o = runCell(step, fault);
            ++cells;
            if (o.seconds > 120)
                ++slow;
            if (o.leftInBoot) {
                ++interrupted;
                recovered += o.recovery.endsWith(QStringLiteral(": recovered"));
            }
            if (o.recovery.endsWith(QStringLiteral("NOT recovered")))
                ++notRecovered;
            QString falseText = QStringLiteral("no");
            const QString cell = QStringLiteral("%1 / %2").arg(QLatin1String(step.name), QLatin1String(fault.name));
            if (!o.first.falseBecause.isEmpty() || !o.recoveryFalse.isEmpty()) {
                const QString why = !o.first.falseBecause.isEmpty()
                                        ? o.first.falseBecause
                                        : QStringLiteral("the run after the power cycle: ") + o.recoveryFalse;
                falseText = QStringLiteral("**FALSE SUCCESS**: ") + why;
                falseCells << cell + QStringLiteral(": ") + why;
                std::fprintf(stderr, "FALSE SUCCESS: %s: %s\n", qPrintable(cell), qPrintable(why));
            }
            out << "| " << step.name << " | " << fault.name << " | " << o.first.verdict << " | "
                << (o.first.failPhase < 0 ? QStringLiteral("—") : QString::number(o.first.failPhase)) << " | "
                << QString::number(o.seconds, 'f', 1) << " | " << o.first.module << " | " << falseText << " | "
                << o.recovery << " |\n";
            out.flush();
            if (quick)
                break;
        }
    }
    out << "\nCells: " << cells << ", false successes: " << falseCells.size() << ", runs over 120 s: " << slow
        << ", modules left in their boot program after a power cycle: " << interrupted
        << ", of them recovered by a rewrite-mode run: " << recovered
        << ", failed runs not recovered by the next run: " << notRecovered << "\n";
    if (!falseCells.isEmpty()) {
        out << "\n**" << falseCells.size() << " FALSE SUCCESSES** (OK while the module does not run the image sent, "
            << "or reports another version than the one printed):\n\n";
        for (const QString &c : falseCells)
            out << "- " << c << "\n";
    }
    out.flush();
    return strict && !falseCells.isEmpty() ? 1 : 0;
}
