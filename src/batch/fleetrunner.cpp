#include "fleetrunner.h"

#include "appcore.h"
#include "batchview.h"
#include "buildconfig.h"
#include "fleetresult.h"
#include "fleetview.h"
#include "interrupts.h"
#include "session/session.h"
#include "update/updatephases.h"
#include "xport/xportexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";
const char kIdentityQuery = char(0xF6);

// What a module's job found out, filled on its session's thread and read
// on this one after the job has finished.
struct JobResult {
    ModuleVerdict verdict = ModuleVerdict::Interrupted;
    QString mac, model, versionBefore, versionAfter, failedPhase;
    QStringList advice;
};

QString StepName(UpdateStep step)
{
    switch (step) {
    case UpdateStep::None: return QString();
    case UpdateStep::ProgramMode: return QStringLiteral("program-mode");
    case UpdateStep::Setup: return QStringLiteral("setup");
    case UpdateStep::IdCheck: return QStringLiteral("id-check");
    case UpdateStep::Erase: return QStringLiteral("erase");
    case UpdateStep::Write: return QStringLiteral("write");
    case UpdateStep::Check: return QStringLiteral("check");
    case UpdateStep::Restart: return QStringLiteral("restart");
    }
    return QString();
}

// The X-Port's MAC address from its identity reply, asked from a port of
// our own (the X-Port answers to the port a query came from), so the
// reply cannot be taken for a speed exchange's. Empty when nothing answers.
QString QueryMacAddress(const QString &address)
{
    XPortExchange udp(nullptr, nullptr, address, 30718, 0);
    if (!udp.sendCommand(address, std::uint8_t(kIdentityQuery)))
        return QString();
    return udp.waitReply(30) ? udp.macAddress : QString();
}

struct Module {
    ModuleOutcome outcome;
    std::unique_ptr<ModuleView> view;
    std::unique_ptr<Session> session;
    std::shared_ptr<JobResult> result;
    QElapsedTimer clock;
    bool finished = false;
    bool detached = false; // stopped before its update began; not waited for
};

class FleetRunner {
public:
    FleetRunner(const BatchOptions &o, QCoreApplication &app)
        : options_(o), app_(app), progress_(::isatty(STDERR_FILENO) == 1)
    {
    }

    int run();

private:
    bool prepare();
    void start(Module &m);
    void jobFinished(Module &m);
    void interrupt();
    void startMore();
    bool allDone() const;
    int finish();

    BatchOptions options_;
    QCoreApplication &app_;
    FleetProgress progress_;
    QList<Module *> modules_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    int next_ = 0;
    int running_ = 0;
    int jobs_ = 1;
    FleetReport report_;
    int exitStatus_ = 2;
};

bool FleetRunner::prepare()
{
    // The image once, before any module: a bad file ends the run here,
    // with the log lines and the message a single update would show.
    BatchView imageView(options_.address, options_.port, options_.rewrite);
    AppCore probe(&imageView);
    if (!options_.image.isEmpty() && !probe.loadDroppedFile(options_.image))
        return false;
    report_.imageSource = probe.imageSource().isEmpty() ? QStringLiteral("built-in") : probe.imageSource();
    report_.imageCrc = probe.imageCrc();
    report_.programVersion = QLatin1String(BuildConfig::ProductVersion);

    if (!options_.logDir.isEmpty() && !QDir().mkpath(options_.logDir)) {
        std::fprintf(stderr, "zp4update: cannot make the log directory %s\n", qPrintable(options_.logDir));
        return false;
    }
    // Find out now, not after the updates, that the report cannot be written.
    if (!options_.report.isEmpty()) {
        QFile f(options_.report);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "zp4update: %s: %s\n", qPrintable(f.fileName()), qPrintable(f.errorString()));
            return false;
        }
    }
    for (const BatchTarget &t : options_.targets) {
        auto *m = new Module;
        m->outcome.target = t;
        m->view = std::make_unique<ModuleView>(t, options_.rewrite);
        QString error;
        if (!options_.logDir.isEmpty()) {
            if (!m->view->openLog(options_.logDir, &error)) {
                std::fprintf(stderr, "zp4update: %s\n", qPrintable(error));
                delete m;
                return false;
            }
            m->outcome.logFile = m->view->logPath();
        }
        m->view->onChange = [this] { progress_.changed(); };
        progress_.add(t.name(), m->view.get());
        modules_.append(m);
    }
    jobs_ = options_.jobs > 0 ? options_.jobs : std::min(int(modules_.size()), 16);
    return true;
}

void FleetRunner::start(Module &m)
{
    ++running_;
    m.clock.start();
    m.result = std::make_shared<JobResult>();
    m.session = std::make_unique<Session>(m.view.get());
    QObject::connect(m.session.get(), &Session::jobFinished, &app_, [this, &m] { jobFinished(m); });
    const BatchOptions o = options_;
    const QString address = m.outcome.target.address;
    m.session->post([o, address, result = m.result, stop = stop_](AppCore &core) {
        JobResult &r = *result;
        core.setDisplay(DisplayFlags{o.debug, o.txLog, o.rxLog});
        r.failedPhase = QStringLiteral("search");
        if (!o.image.isEmpty() && !core.loadDroppedFile(o.image)) {
            r.verdict = ModuleVerdict::Error;
            r.advice << QStringLiteral("NG: Read ROM Data");
            return;
        }
        r.mac = QueryMacAddress(address);
        core.search().find();
        r.versionBefore = core.romVersionText().trimmed();
        r.model = core.modelNameText().trimmed();
        if (!core.search().updateEnabled()) {
            const QString error = core.searchError();
            if (error == QString::fromUtf8(kNotFound)) {
                r.verdict = ModuleVerdict::NotFound;
            } else {
                r.verdict = r.model.isEmpty() ? ModuleVerdict::Error : ModuleVerdict::Refused;
                r.failedPhase = r.model.isEmpty() ? r.failedPhase : QStringLiteral("model");
            }
            r.advice << error;
            return;
        }
        // Ctrl+C before this module's update began: nothing is written.
        if (stop->load())
            return;
        r.failedPhase.clear();
        core.startUpdate();
        if (core.lastUpdateSucceeded()) {
            r.verdict = ModuleVerdict::Updated;
            r.versionAfter = core.romVersionText().trimmed();
        } else {
            r.verdict = ModuleVerdict::Failed;
            r.failedPhase = StepName(core.failedStep());
            r.advice = AdviceFor(core.failPhase());
        }
    });
}

void FleetRunner::jobFinished(Module &m)
{
    if (m.finished)
        return;
    m.finished = true;
    --running_;
    const JobResult &r = *m.result;
    ModuleOutcome &o = m.outcome;
    o.verdict = r.verdict;
    o.mac = r.mac;
    o.model = r.model;
    o.versionBefore = r.versionBefore;
    o.versionAfter = r.versionAfter;
    o.failedPhase = r.failedPhase;
    o.advice = r.advice;
    o.seconds = m.clock.elapsed() / 1000.0;
    m.view->setPhase(VerdictName(o.verdict), o.verdict == ModuleVerdict::Updated ? 100 : m.view->percent());
    startMore();
    if (allDone())
        app_.quit();
}

void FleetRunner::startMore()
{
    while (!stop_->load() && running_ < jobs_ && next_ < modules_.size())
        start(*modules_.at(next_++));
}

bool FleetRunner::allDone() const
{
    for (int i = 0; i < next_; ++i)
        if (!modules_.at(i)->finished && !modules_.at(i)->detached)
            return false;
    return stop_->load() || next_ >= modules_.size();
}

// Ctrl+C or SIGTERM: no further module starts; the running updates stop
// at their next step and end as a failure, as a single update does; a
// module still searching is left alone, its update never begins.
void FleetRunner::interrupt()
{
    if (!stop_->exchange(true))
        progress_.message(QStringLiteral("中断します..."));
    for (int i = 0; i < next_; ++i) {
        Module *m = modules_.at(i);
        if (m->finished || m->detached)
            continue;
        m->session->interject([this, m](AppCore &core) {
            if (core.requestAbort()) {
                core.module().link().abort();
            } else if (!core.updateRunning()) {
                QMetaObject::invokeMethod(&app_, [this, m] {
                    if (m->finished)
                        return;
                    m->detached = true;
                    m->outcome.verdict = ModuleVerdict::Interrupted;
                    m->outcome.failedPhase = QStringLiteral("search");
                    m->outcome.seconds = m->clock.elapsed() / 1000.0;
                    m->view->setPhase(VerdictName(ModuleVerdict::Interrupted), m->view->percent());
                    if (allDone())
                        app_.quit();
                });
            }
        });
    }
    if (allDone())
        app_.quit();
}

int FleetRunner::finish()
{
    progress_.finish();
    report_.finished = QDateTime::currentDateTime();
    report_.interrupted = stop_->load();
    for (Module *m : std::as_const(modules_))
        report_.modules.append(m->outcome);
    exitStatus_ = FleetExitStatus(report_.modules);
    report_.exitStatus = exitStatus_;
    const QByteArray table = SummaryTable(report_.modules).toUtf8();
    std::fwrite(table.constData(), 1, size_t(table.size()), stdout);
    std::fflush(stdout);
    if (!options_.report.isEmpty()) {
        QSaveFile f(options_.report);
        if (!f.open(QIODevice::WriteOnly) || f.write(ReportJson(report_)) < 0 || !f.commit())
            std::fprintf(stderr, "zp4update: %s: %s\n", qPrintable(options_.report), qPrintable(f.errorString()));
    }
    return exitStatus_;
}

int FleetRunner::run()
{
    report_.started = QDateTime::currentDateTime();
    if (!prepare())
        return 2;
    InstallInterruptHandler(&app_, [this] { interrupt(); });
    QMetaObject::invokeMethod(&app_, [this] { startMore(); }, Qt::QueuedConnection);
    app_.exec();
    const int status = finish();
    bool searching = false;
    for (Module *m : std::as_const(modules_))
        searching |= m->detached && !m->finished;
    if (searching) {
        // A search that was stopped is not waited for: nothing was written
        // and it may take a while to give up.
        std::fflush(stderr);
        std::_Exit(status);
    }
    qDeleteAll(modules_);
    return status;
}

} // namespace

int RunFleet(const BatchOptions &options, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FleetRunner runner(options, app);
    return runner.run();
}
