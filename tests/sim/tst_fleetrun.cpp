// FleetRun: the fleet run without presentation, against in-process
// simulators over real sockets (one address each on loopback, one UDP port
// number shared by them, as X-Ports share 30718). Outcomes and the order of
// the signals per row, the module's log as the run keeps it, stop() during
// the updates and during a search, and a run destroyed while it works.

#include "buildsim.h"
#include "devsim.h"
#include "eventwait.h"
#include "fleet/fleetrun.h"
#include "core/session/session.h"
#include "shorttiming.h"
#include "testsystem.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>
#include "testmain.h"

namespace {

// Simulated modules on 127.a.b.(20+i) of this process, and addresses of the
// same net where nothing listens.
struct Rack {
    std::vector<std::unique_ptr<devsim::DeviceSimulator>> sims;
    std::uint16_t udpPort = 0;
    std::vector<QByteArray> flashBefore;

    static QString address(int index)
    {
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        return QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg(pid / 100 % 250 + 1).arg(20 + index);
    }

    devsim::DeviceSimulator *add(const std::optional<devsim::FaultRule> &fault = std::nullopt)
    {
        devsim::SimConfig config = moduleForThisBuild();
        config.timeScale = 0;
        config.address = QHostAddress(address(int(sims.size())));
        config.udpPort = udpPort; // the first takes a free one, the others the same
        auto sim = std::make_unique<devsim::DeviceSimulator>(config);
        QString error;
        if (!sim->start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return nullptr;
        }
        udpPort = sim->udpPort();
        if (fault)
            sim->addFault(*fault);
        flashBefore.push_back(sim->flash());
        sims.push_back(std::move(sim));
        return sims.back().get();
    }

    FleetRunOptions options(int deadAddresses = 0) const
    {
        FleetRunOptions o;
        for (int i = 0; i < int(sims.size()) + deadAddresses; ++i)
            o.targets << BatchTarget{address(i), 10777};
        o.xportUdpPort = udpPort;
        o.localUdpPort = 0;
        return o;
    }
};

FirmwareImage BuiltInImage()
{
    Session loader;
    std::optional<FirmwareImage> image;
    QEventLoop wait;
    loader.readImage([&](const FirmwareImage &i) {
        image.emplace(i);
        wait.quit();
    });
    wait.exec();
    return *image;
}

bool ProgramModeSeen(const devsim::DeviceSimulator &sim)
{
    const auto frames = sim.counters().framesPerCommand;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        if (it.key().contains(QLatin1String("progMode")) && it.value() > 0)
            return true;
    return false;
}

// What a run's signals said, in order, one entry per signal ("-1 finished"
// for the run's own).
struct SignalTrace {
    QStringList entries;
    QList<QStringList> lines; // per row, from moduleLog
    int running = 0, mostRunning = 0;

    explicit SignalTrace(FleetRun &run) : lines(run.moduleCount())
    {
        QObject::connect(&run, &FleetRun::moduleStarted, &run, [this](int row) {
            entries << QStringLiteral("%1 started").arg(row);
            mostRunning = std::max(mostRunning, ++running);
        });
        QObject::connect(&run, &FleetRun::moduleChanged, &run,
                         [this](int row) { entries << QStringLiteral("%1 changed").arg(row); });
        QObject::connect(&run, &FleetRun::moduleLog, &run, [this](int row, const QString &line) {
            entries << QStringLiteral("%1 log").arg(row);
            lines[row] << line;
        });
        QObject::connect(&run, &FleetRun::moduleFinished, &run, [this](int row) {
            entries << QStringLiteral("%1 finished").arg(row);
            --running;
        });
        QObject::connect(&run, &FleetRun::finished, &run, [this] { entries << QStringLiteral("-1 finished"); });
    }

    QStringList of(int row) const
    {
        QStringList out;
        for (const QString &e : entries)
            if (e.section(' ', 0, 0).toInt() == row)
                out << e.section(' ', 1);
        return out;
    }

    bool done() const { return entries.contains(QStringLiteral("-1 finished")); }

    // Started first, finished last and once, only changes and lines between.
    bool rowInOrder(int row) const
    {
        const QStringList e = of(row);
        return e.size() >= 2 && e.first() == "started" && e.last() == "finished" && e.count("started") == 1
            && e.count("finished") == 1;
    }
};

} // namespace

class TestFleetRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Short pauses, and a short link time-out for the addresses where
        // nothing answers.
        ModuleTiming::setProcessDefault(ShortTimingToADeadPort());
        image_.emplace(BuiltInImage());
    }
    // A stopped search goes on unseen; the next test starts without it.
    void cleanup()
    {
        WaitUntil([] { return FleetRun::stoppedSearches() == 0; }, 60000);
        QCOMPARE(FleetRun::stoppedSearches(), 0);
    }

    void modulesOfEveryKind();
    void logKeptLikeTheWindowsMemo();
    void stopDuringTheUpdates();
    void stopWhileSearching();
    void destroyedWhileRunning();

private:
    std::optional<FirmwareImage> image_;
};

// Two healthy modules, one that drops the connection while being
// programmed, one address where nothing answers; two at a time.
void TestFleetRun::modulesOfEveryKind()
{
    Rack rack;
    QVERIFY(rack.add());
    QVERIFY(rack.add(devsim::FaultRule{devsim::EventKind::BootProgram, 50, devsim::FaultAction::CloseConnection}));
    QVERIFY(rack.add());
    QTemporaryDir dir;
    FleetRunOptions options = rack.options(1);
    options.jobs = 2;
    options.logDir = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(options.logDir));
    FleetRun run(options, *image_);
    SignalTrace trace(run);
    QVERIFY(!run.isRunning());
    run.start();
    QVERIFY(run.isRunning());
    QVERIFY(WaitUntil([&] { return trace.done(); }, 120000));
    QVERIFY(!run.isRunning());
    QVERIFY(!run.isStopped());

    QCOMPARE(trace.mostRunning, 2);
    // The run's end comes once, after every module's.
    QCOMPARE(trace.entries.count(QStringLiteral("-1 finished")), 1);
    QCOMPARE(trace.entries.last(), QStringLiteral("-1 finished"));

    const QByteArray image = image_->bytes().left(int(image_->appAreaEnd() - image_->areaStart() + 1));
    struct Expected {
        ModuleVerdict verdict;
        QString phase, failedPhase;
    };
    const Expected expected[] = {{ModuleVerdict::Updated, "OK", ""},
                                 {ModuleVerdict::Failed, "NG", "write"},
                                 {ModuleVerdict::Updated, "OK", ""},
                                 {ModuleVerdict::NotFound, "not found", "search"}};
    for (int row = 0; row < 4; ++row) {
        const ModuleOutcome &o = run.outcome(row);
        const QString context = QStringLiteral("row %1: %2").arg(row).arg(trace.of(row).join(' ').left(300));
        QVERIFY2(trace.rowInOrder(row), qPrintable(context));
        QVERIFY2(o.verdict == expected[row].verdict, qPrintable(verdictName(o.verdict) + " " + context));
        QCOMPARE(run.phase(row), expected[row].phase);
        QCOMPARE(o.failedPhase, expected[row].failedPhase);
        QCOMPARE(o.target.address, Rack::address(row));
        // The lines the run keeps are those it told, and those of the file.
        QVERIFY(!run.log(row).isEmpty());
        QCOMPARE(run.log(row), trace.lines.at(row));
        QFile file(o.logFile);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(o.logFile));
        QCOMPARE(QString::fromUtf8(file.readAll()), run.log(row).join('\n') + '\n');
        QVERIFY(o.logError.isEmpty());
    }
    for (int row : {0, 2}) {
        const ModuleOutcome &o = run.outcome(row);
        QCOMPARE(run.percent(row), 100);
        QCOMPARE(o.model, QStringLiteral("B460"));
        QCOMPARE(o.versionBefore, QStringLiteral("VER1.00"));
        QCOMPARE(o.versionAfter, QStringLiteral("VER2.00"));
        QVERIFY(o.advice.isEmpty());
        QVERIFY(o.imageSent);
        QCOMPARE(o.imageCrc, image_->crc());
        QCOMPARE(o.imageSha256.size(), 32);
        QVERIFY(!o.mac.isEmpty());
        QVERIFY(run.log(row).contains(QStringLiteral("ROM Verision : VER2.00  ")));
        QCOMPARE(rack.sims[row]->flash().left(image.size()), image);
    }
    const ModuleOutcome &failed = run.outcome(1);
    QVERIFY(failed.imageSent);
    QVERIFY(failed.versionAfter.isEmpty());
    QVERIFY(!failed.advice.isEmpty());
    QVERIFY(ProgramModeSeen(*rack.sims[1]));
    const ModuleOutcome &nobody = run.outcome(3);
    QVERIFY(!nobody.imageSent);
    QVERIFY(nobody.mac.isEmpty());
    QVERIFY(run.log(3).contains(QStringLiteral("R/Wモジュールが見つかりませんでした。")));

    const FleetReport report = run.report();
    QCOMPARE(report.modules.size(), 4);
    QCOMPARE(report.exitStatus, 1);
    QVERIFY(!report.interrupted);
    QCOMPARE(report.imageSource, QStringLiteral("built-in"));
    QCOMPARE(report.imageCrc, image_->crc());
    QCOMPARE(report.imageSha256, run.outcome(0).imageSha256);
    QVERIFY(report.started.isValid() && report.finished >= report.started);
}

// With the traffic shown an update logs thousands of lines: the run keeps
// what a window's memo would hold (emptied as the 1,001st line comes),
// while the file has them all.
void TestFleetRun::logKeptLikeTheWindowsMemo()
{
    Rack rack;
    QVERIFY(rack.add());
    QTemporaryDir dir;
    FleetRunOptions options = rack.options();
    options.display = DisplayFlags{true, true, true};
    options.logDir = dir.path();
    FleetRun run(options, *image_);
    SignalTrace trace(run);
    run.start();
    QVERIFY(WaitUntil([&] { return trace.done(); }, 120000));
    QVERIFY(run.outcome(0).verdict == ModuleVerdict::Updated);
    QFile file(run.outcome(0).logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList all = QString::fromUtf8(file.readAll()).split('\n');
    QCOMPARE(all.takeLast(), QString());
    QVERIFY2(all.size() > 1000, qPrintable(QString::number(all.size())));
    QCOMPARE(trace.lines.at(0), all);
    const int kept = (int(all.size()) - 1) % 1000 + 1;
    QCOMPARE(run.log(0), all.mid(all.size() - kept));
}

// Stopped while the first module is being written: it ends NG with advice
// (or OK only with the image proved in its flash), the second, still
// searching an address where nothing answers, ends "interrupted", and the
// third is never started.
void TestFleetRun::stopDuringTheUpdates()
{
    Rack rack;
    QVERIFY(rack.add());
    FleetRunOptions options = rack.options(1);
    options.targets << BatchTarget{Rack::address(2), 10777};
    options.jobs = 2;
    FleetRun run(options, *image_);
    SignalTrace trace(run);
    bool stopped = false;
    connect(&run, &FleetRun::moduleChanged, &run, [&](int row) {
        if (row == 0 && run.phase(0) == QStringLiteral("ライト中...") && !stopped) {
            stopped = true;
            run.stop();
        }
    });
    run.start();
    QVERIFY(WaitUntil([&] { return trace.done(); }, 120000));
    QVERIFY(stopped);
    QVERIFY(run.isStopped());

    const ModuleOutcome &written = run.outcome(0);
    QVERIFY2(written.verdict == ModuleVerdict::Failed, qPrintable(verdictName(written.verdict)));
    QVERIFY(!written.advice.isEmpty());
    QVERIFY(!written.failedPhase.isEmpty());
    QCOMPARE(run.phase(0), QStringLiteral("NG"));
    QVERIFY(trace.rowInOrder(0));

    const ModuleOutcome &searching = run.outcome(1);
    QVERIFY2(searching.verdict == ModuleVerdict::Interrupted, qPrintable(verdictName(searching.verdict)));
    QCOMPARE(searching.failedPhase, QStringLiteral("search"));
    QVERIFY(!searching.imageSent);
    QCOMPARE(run.phase(1), QStringLiteral("interrupted"));
    QVERIFY(trace.rowInOrder(1));

    QVERIFY(run.outcome(2).verdict == ModuleVerdict::Pending);
    QVERIFY(trace.of(2).isEmpty());
    QVERIFY(run.log(2).isEmpty());

    const FleetReport report = run.report();
    QVERIFY(report.interrupted);
    QCOMPARE(report.exitStatus, 1);
    QCOMPARE(verdictName(report.modules.at(2).verdict), QStringLiteral("not started"));
}

// Stopped while the module's search waits for its model: the run ends at
// once with the module "interrupted", and once the search has run on to
// its end nothing has been written to the module.
void TestFleetRun::stopWhileSearching()
{
    Rack rack;
    devsim::FaultRule slowModel{devsim::EventKind::RwModelName, 1, devsim::FaultAction::Delay};
    slowModel.delayMs = 600;
    devsim::DeviceSimulator *sim = rack.add(slowModel);
    QVERIFY(sim);
    FleetRun run(rack.options(), *image_);
    SignalTrace trace(run);
    int searchesWhenFinished = -1;
    connect(&run, &FleetRun::finished, &run, [&] { searchesWhenFinished = FleetRun::stoppedSearches(); });
    connect(&run, &FleetRun::moduleChanged, &run, [&](int) {
        if (run.phase(0).contains(QLatin1String("kbps")) && !run.isStopped())
            run.stop();
    });
    run.start();
    QVERIFY(WaitUntil([&] { return trace.done(); }, 60000));
    QVERIFY(run.isStopped());
    QVERIFY(run.outcome(0).verdict == ModuleVerdict::Interrupted);
    QCOMPARE(run.outcome(0).failedPhase, QStringLiteral("search"));
    QCOMPARE(run.phase(0), QStringLiteral("interrupted"));
    QVERIFY(trace.rowInOrder(0));
    // The run did not wait for the search.
    QCOMPARE(searchesWhenFinished, 1);

    WaitUntil([&] { return FleetRun::stoppedSearches() == 0; }, 60000);
    QCOMPARE(FleetRun::stoppedSearches(), 0);
    // The search did reach the module, and it was not written.
    QCOMPARE(sim->counters().framesPerCommand.value(QStringLiteral("rw.modelName")), 1);
    QVERIFY(!ProgramModeSeen(*sim));
    QVERIFY(!sim->inBootProgram());
    QCOMPARE(sim->flash(), rack.flashBefore.at(0));
    QCOMPARE(sim->moduleState().version, QByteArray("VER1.00  "));
}

// A run destroyed while one module is being written and another searches
// an address where nothing answers: no crash, the module is not left
// reported OK, and every session's thread goes.
void TestFleetRun::destroyedWhileRunning()
{
    const int threadsBefore = TestSystem::ThreadCount();
    QVERIFY(threadsBefore > 0);
    Rack rack;
    QVERIFY(rack.add());
    auto run = std::make_unique<FleetRun>(rack.options(1), *image_);
    SignalTrace trace(*run);
    run->start();
    QVERIFY(WaitUntil([&] { return run->phase(0) == QStringLiteral("ライト中..."); }, 60000));
    QCOMPARE(run->outcome(1).verdict, ModuleVerdict::Pending);
    run.reset();
    QVERIFY(!trace.done());
    // The update ends at its next step, the search at its own end.
    WaitUntil([&] { return FleetRun::stoppedSearches() == 0; }, 60000);
    QCOMPARE(FleetRun::stoppedSearches(), 0);
    WaitUntil([&] { return TestSystem::ThreadCount() == threadsBefore; }, 10000);
    QCOMPARE(TestSystem::ThreadCount(), threadsBefore);
    const devsim::ModuleState state = rack.sims[0]->moduleState();
    QVERIFY(!(state.runsApplication() && state.version == QByteArray("VER2.00  ")));
}

ZP4_TEST_GUILESS_MAIN(TestFleetRun)
#include "tst_fleetrun.moc"
