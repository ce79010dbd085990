// Fault matrix: for each step of the start-up search and the update and each
// fault the simulator can inject, run the program (search, then update) and
// record the verdict, FailPhase, the time taken, whether a success was
// false, and whether a module left in its boot program comes back with a
// rewrite-mode run. Prints a Markdown table; scripts/fault-matrix.sh writes
// it to docs/fault-matrix.md.
//
// usage: bench_faultmatrix [--quick]   (--quick: one fault kind per step)

#include "appcore.h"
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

using namespace devsim;

namespace {


struct Step {
    const char *name;
    EventKind event;
    bool duringSearch; // the fault is armed before the start-up search
    int nth;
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
    {"restart", EventKind::BootRestart, false, 1},
    {"version read", EventKind::RwRomVersion, false, 1},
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

struct Outcome {
    QString verdict;
    int failPhase = -1;
    double seconds = 0;
    bool falseSuccess = false;
    QString recovery = QStringLiteral("—");
    bool leftInBoot = false;
};

QByteArray g_image;

bool flashMatches(const DeviceSimulator &sim, const TFlashWrRXCont &c)
{
    const int window = int(c.AppAreaEnd - c.UserAreaStart + 1);
    return sim.flash().left(window) == c.ImageBuffer.left(window);
}

// One program run: search, then update when accepted.
QString programRun(DeviceSimulator &sim, bool rewrite, bool &updated, int &failPhase, bool &falseSuccess,
                   const std::function<void()> &armAfterSearch = {})
{
    BenchView view;
    view.address = sim.config().address.toString();
    view.port = sim.config().tcpPort;
    view.rewrite = rewrite;
    AppCore core(&view);
    TFlashWrRXCont *c = core.Controller();
    c->FindRwModule();
    updated = false;
    if (!c->UpdateEnabled)
        return QStringLiteral("not found/refused");
    if (armAfterSearch)
        armAfterSearch();
    core.TB_WriteClick();
    failPhase = core.FailPhase;
    updated = core.LastUpdateSucceeded();
    falseSuccess = updated && !flashMatches(sim, *c);
    return updated ? QStringLiteral("OK") : QStringLiteral("NG");
}

Outcome runCell(const Step &step, const Fault &fault)
{
    SimConfig config;
    config.timeScale = 0;
    DeviceSimulator sim(config);
    Outcome out;
    if (!sim.start()) {
        out.verdict = QStringLiteral("simulator failed to start");
        return out;
    }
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
    bool updated = false, falseSuccess = false;
    int failPhase = -1;
    out.verdict = programRun(sim, false, updated, failPhase, falseSuccess, [&] {
        if (!step.duringSearch)
            sim.addFault(rule);
    });
    out.seconds = timer.elapsed() / 1000.0;
    out.failPhase = failPhase;
    out.falseSuccess = falseSuccess;

    // What the advice tells the user: cycle the module's power and run the
    // program again, with the rewrite box ticked when the module stays in
    // its boot program (its application is no longer valid).
    if (!updated) {
        sim.clearFaults();
        sim.powerCycle();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool rewrite = sim.inBootProgram();
        bool again = false, againFalse = false;
        int againPhase = -1;
        programRun(sim, rewrite, again, againPhase, againFalse);
        out.falseSuccess = out.falseSuccess || againFalse;
        out.leftInBoot = rewrite;
        out.recovery = QStringLiteral("%1 run: %2")
                           .arg(rewrite ? QStringLiteral("rewrite") : QStringLiteral("normal"),
                                again ? QStringLiteral("recovered") : QStringLiteral("NOT recovered"));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QTextStream out(stdout);
    out << "| Step | Fault | Verdict | FailPhase | Time (s) | False success | After a power cycle |\n";
    out << "|---|---|---|---|---|---|---|\n";
    out.flush();
    int cells = 0, falseSuccesses = 0, slow = 0, interrupted = 0, recovered = 0, notRecovered = 0;
    for (const Step &step : kSteps) {
        const bool udpStep = step.event == EventKind::UdpQuery;
        for (const Fault &fault : kFaults) {
            if (fault.udp != udpStep)
                continue;
            const Outcome o = runCell(step, fault);
            ++cells;
            falseSuccesses += o.falseSuccess;
            if (o.seconds > 120)
                ++slow;
            if (o.leftInBoot) {
                ++interrupted;
                recovered += o.recovery.endsWith(QStringLiteral(": recovered"));
            }
            if (o.recovery.endsWith(QStringLiteral("NOT recovered")))
                ++notRecovered;
            out << "| " << step.name << " | " << fault.name << " | " << o.verdict << " | "
                << (o.failPhase < 0 ? QStringLiteral("—") : QString::number(o.failPhase)) << " | "
                << QString::number(o.seconds, 'f', 1) << " | " << (o.falseSuccess ? "YES" : "no") << " | "
                << o.recovery << " |\n";
            out.flush();
            if (quick)
                break;
        }
    }
    out << "\nCells: " << cells << ", false successes: " << falseSuccesses << ", runs over 120 s: " << slow
        << ", modules left in their boot program after a power cycle: " << interrupted
        << ", of them recovered by a rewrite-mode run: " << recovered
        << ", failed runs not recovered by the next run: " << notRecovered << "\n";
    return falseSuccesses == 0 && slow == 0 && notRecovered == 0 ? 0 : 1;
}
