// Line view benchmark: the line view (offscreen) updates 64 simulated
// modules (one simulator process serving 127.0.0.2-65, no pacing, short
// pauses) with the default jobs setting, while a 10 ms timer on the GUI
// thread measures how late the event loop serves it. Prints the lateness
// (median, p99, max), the number of samples, the run's wall time and its
// verdicts, and how many history records the run left (one per module,
// none twice, in a history of its own). The goal: the window stays
// responsive (no protocol wait on the GUI thread, repaints coalesced).
//
// usage: bench_linebench [modules]   (default 64)
// LINEBENCH_TRACE=1 also prints every lateness over 20 ms and when each
// module started, to tell what held the event loop up.
// Binds 127.0.0.2.. and UDP port 30718: as root it moves into a network
// namespace of its own first; otherwise run it alone.

#include "buildsim.h"
#include "gui/linemodel.h"
#include "gui/linewindow.h"
#include "history/updatehistory.h"
#include "shorttiming.h"
#include "childsignals.h"
#include "testsystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v.at(i);
}

} // namespace

int main(int argc, char **argv)
{
    TestSystem::EnterPrivateNetwork("linebench");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int modules = argc > 1 ? std::clamp(QString::fromLocal8Bit(argv[1]).toInt(), 1, 64) : 64;
    ModuleTiming::setProcessDefault(ShortTiming());

    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(QStringLiteral(ZP4_SIM_EXE), QStringList{"--address", "127.0.0.2", "--modules", QString::number(modules),
                                                      "--time-scale", "0"}
                                              + moduleArgumentsForThisBuild());
    QByteArray seen;
    while (seen.count("ready") < modules && sim.waitForReadyRead(5000))
        seen += sim.readAll();
    if (seen.count("ready") < modules) {
        std::fprintf(stderr, "simulator did not start: %s\n", seen.constData());
        return 1;
    }

    LineWindow window;
    // The run's records go to a history of the benchmark's own, not the user's.
    QTemporaryDir historyDir;
    window.setHistoryLocation(historyDir.filePath(QStringLiteral("history.sqlite")));
    window.resize(1280, 800);
    window.show();
    QString why;
    QList<BatchTarget> targets;
    for (int i = 0; i < modules; ++i)
        targets << BatchTarget{QStringLiteral("127.0.0.%1").arg(2 + i), 10777};
    if (!window.model()->addTargets(targets, &why)) {
        std::fprintf(stderr, "targets: %s\n", qPrintable(why));
        return 1;
    }
    while (!window.hasImage() || window.imageLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The probe: every 10 ms, how late the event loop ran the timer.
    std::vector<double> lateMs;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateMs.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        if (qEnvironmentVariableIsSet("LINEBENCH_TRACE") && lateMs.back() > 20)
            std::fprintf(stderr, "late %.1f ms at %.3f s\n", lateMs.back(), double(now) / 1e9);
        last = now;
    });

    QElapsedTimer wall;
    wall.start();
    clock.start();
    probe.start();
    bool done = false;
    QObject::connect(&window, &LineWindow::runFinished, [&] { done = true; });
    QElapsedTimer call;
    call.start();
    const bool started = window.runAll();
    if (qEnvironmentVariableIsSet("LINEBENCH_TRACE"))
        std::fprintf(stderr, "runAll took %.1f ms\n", call.nsecsElapsed() / 1e6);
    if (qEnvironmentVariableIsSet("LINEBENCH_TRACE") && window.run())
        QObject::connect(window.run(), &FleetRun::moduleStarted, [&](int row) {
            std::fprintf(stderr, "module %d started at %.3f s\n", row, clock.nsecsElapsed() / 1e9);
        });
    if (!started) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(window.note()));
        return 1;
    }
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = wall.elapsed() / 1000.0;
    probe.stop();

    // What one repaint of the whole table costs (the coalesced repaint's
    // worst case: every row dirty), averaged over 20.
    QElapsedTimer paint;
    paint.start();
    for (int i = 0; i < 20; ++i) {
        emit window.model()->dataChanged(window.model()->index(0, 0),
                                         window.model()->index(window.model()->rowCount() - 1, LineModel::ColumnCount - 1));
        window.findChild<QTableView *>(QStringLiteral("LineTable"))->viewport()->repaint();
    }
    const double paintMs = paint.nsecsElapsed() / 1e6 / 20;
    paint.restart();
    for (int i = 0; i < 20; ++i)
        window.findChild<QTableView *>(QStringLiteral("LineTable"))->viewport()->repaint();
    const double paintOnlyMs = paint.nsecsElapsed() / 1e6 / 20;
    paint.restart();
    for (int i = 0; i < 20; ++i)
        emit window.model()->dataChanged(window.model()->index(0, 0),
                                         window.model()->index(window.model()->rowCount() - 1, LineModel::ColumnCount - 1));
    const double changedOnlyMs = paint.nsecsElapsed() / 1e6 / 20;

    int ok = 0;
    for (int r = 0; r < window.model()->rowCount(); ++r)
        ok += window.model()->index(r, LineModel::Verdict).data().toString() == QLatin1String("OK");
    std::printf("line view, %d modules (jobs: default), simulator at time-scale 0, short pauses\n", modules);
    std::printf("  run wall time          %.1f s, %d of %d OK\n", seconds, ok, modules);
    std::printf("  GUI event loop, 10 ms timer lateness over %zu samples:\n", lateMs.size());
    std::printf("    median %.2f ms   p99 %.2f ms   max %.2f ms\n", percentile(lateMs, 0.5), percentile(lateMs, 0.99),
                lateMs.empty() ? 0.0 : *std::max_element(lateMs.begin(), lateMs.end()));
    std::printf("  one full repaint of the table (all rows changed): %.2f ms (painting %.2f ms, columns fitted %.2f ms)\n",
                paintMs, paintOnlyMs, changedOnlyMs);
    std::printf("  %s\n", qPrintable(window.findChild<QLabel *>(QStringLiteral("SummaryLabel"))->text()));
    // Every module's record, once each.
    QElapsedTimer recordWait;
    recordWait.start();
    QList<HistoryRecord> records;
    QSet<QString> addresses;
    while (recordWait.elapsed() < 20000) {
        QString error;
        auto store = HistoryStore::open(window.historyLocation(), &error);
        records.clear();
        if (store && store->query(HistoryFilter(), &records, &error) && records.size() >= modules)
            break;
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    for (const HistoryRecord &r : std::as_const(records))
        addresses.insert(r.address);
    std::printf("  history: %lld records for %lld modules (all in %lld ms after the run's end)\n", qlonglong(records.size()),
                qlonglong(addresses.size()), qlonglong(recordWait.elapsed()));
    ChildSignals::stopCleanly(sim);
    return ok == modules ? 0 : 1;
}
