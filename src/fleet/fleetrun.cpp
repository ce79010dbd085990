#include "fleet/fleetrun.h"

#include "fleet/descriptorbudget.h"
#include "fleet/historyentry.h"

#include "buildconfig.h"
#include "core/events/logmemo.h"
#include "fleet/fleetview.h"
#include "core/logcategories.h"
#include "core/session/session.h"
#include "core/session/sessionreaper.h"
#include "core/update/updatephases.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int kMaxJobs = 16;

} // namespace

struct FleetRun::Module {
    enum State { Waiting, Searching, Updating, Done };
    State state = Waiting;
    ModuleOutcome outcome;
    ModuleView view;
    std::unique_ptr<Session> session;
    QElapsedTimer clock;
    // What the module's commands found out, filled from their results.
    ModuleOutcome found;
    // The lines a window's log of this module holds, under its bound.
    QStringList log;
    LogMemoBound memo;

    Module(const BatchTarget &target, bool rewrite) : view(target, rewrite) { outcome.target = target; }
};

QString FleetRun::noDescriptorsAdvice()
{
    return DescriptorBudget::noDescriptorsAdvice();
}

int FleetRun::stoppedSearches() { return SessionReaper::count(); }

FleetRun::FleetRun(const FleetRunOptions &options, const FirmwareImage &image, QObject *parent)
    : QObject(parent), options_(options), image_(image), imageSha256_(imageAreaSha256(image))
{
    for (int row = 0; row < options_.targets.size(); ++row) {
        auto m = std::make_unique<Module>(options_.targets.at(row), options_.rewrite);
        m->view.setChangeHandler([this, row] { emit moduleChanged(row); });
        m->view.setLineHandler([this, row](const QString &line) {
            Module &m = *modules_.at(size_t(row));
            if (m.memo.add())
                m.log.clear();
            m.log.append(line);
            emit moduleLog(row, line);
        });
        modules_.push_back(std::move(m));
    }
    jobs_ = options_.jobs > 0 ? options_.jobs : std::min(int(modules_.size()), kMaxJobs);
}

FleetRun::~FleetRun()
{
    // As stop(), without waiting for anything: a running update is told
    // to end at its next step, and every session still working is left to
    // finish on its own thread, cut off from this run.
    stopped_ = true;
    for (auto &m : modules_) {
        m->view.setChangeHandler(nullptr);
        m->view.setLineHandler(nullptr);
        if (!m->session)
            continue;
        m->session->abort();
        SessionReaper::adopt(std::move(m->session));
    }
}

void FleetRun::start()
{
    if (started_)
        return;
    started_ = true;
    startedAt_ = QDateTime::currentDateTime();
    QMetaObject::invokeMethod(this, [this] {
        startMore();
        finishIfDone();
    }, Qt::QueuedConnection);
}

bool FleetRun::isRunning() const { return started_ && !finished_; }
bool FleetRun::isStopped() const { return stopped_; }
int FleetRun::moduleCount() const { return int(modules_.size()); }
const ModuleOutcome &FleetRun::outcome(int row) const { return modules_.at(size_t(row))->outcome; }
QString FleetRun::phase(int row) const { return modules_.at(size_t(row))->view.phase(); }
int FleetRun::percent(int row) const { return modules_.at(size_t(row))->view.percent(); }
QStringList FleetRun::log(int row) const { return modules_.at(size_t(row))->log; }

FleetReport FleetRun::report() const
{
    FleetReport r;
    r.programVersion = QLatin1String(BuildConfig::ProductVersion);
    r.imageSource = image_.fileName().isEmpty() ? QStringLiteral("built-in") : image_.fileName();
    r.imageCrc = image_.crc();
    r.imageSha256 = imageSha256_;
    r.started = startedAt_;
    r.finished = finishedAt_;
    r.interrupted = stopped_;
    for (const auto &m : modules_)
        r.modules.append(m->outcome);
    r.exitStatus = fleetExitStatus(r.modules);
    return r;
}

void FleetRun::setRecording(int row, ModuleOutcome::Recording recording, const QString &error)
{
    ModuleOutcome &o = modules_.at(size_t(row))->outcome;
    o.recording = recording;
    o.recordError = error;
}

void FleetRun::startMore()
{
    while (!stopped_ && running_ < jobs_ && next_ < int(modules_.size())) {
        if (!DescriptorBudget::roomForModule()) {
            // Short of descriptors: wait for a running module to give its
            // back; with none running, the next module cannot be contacted.
            if (running_ > 0)
                return;
            failWithoutDescriptors(next_++);
            continue;
        }
        startModule(next_++);
        // One module per turn of the event loop: making a session costs a
        // few milliseconds, and a window showing the run stays responsive
        // while sixteen of them start.
        if (!stopped_ && running_ < jobs_ && next_ < int(modules_.size())) {
            QMetaObject::invokeMethod(this, [this] {
                startMore();
                finishIfDone();
            }, Qt::QueuedConnection);
            return;
        }
    }
}

void FleetRun::startModule(int row)
{
    Module &m = *modules_.at(size_t(row));
    ++running_;
    m.state = Module::Searching;
    m.clock.start();
    // The log is opened now, not up front: open files follow the modules
    // running, not the targets. A log that cannot be opened costs the log
    // only; the module is still updated and its outcome says why its log
    // is missing.
    QString error;
    if (!options_.logDir.isEmpty()) {
        if (m.view.openLog(options_.logDir, &error))
            m.outcome.logFile = m.view.logPath();
        else
            m.outcome.logError = error;
    }
    m.found = ModuleOutcome();
    m.found.verdict = ModuleVerdict::Interrupted;
    m.found.failedPhase = QStringLiteral("search");
    qCDebug(lcFleet).noquote() << "module" << row << "starts:" << m.outcome.target.address;
    emit moduleStarted(row);

    m.session = std::make_unique<Session>();
    Session *session = m.session.get();
    m.view.attach(session->events());
    session->setDisplay(options_.display);
    if (options_.xportUdpPort != FleetRunOptions().xportUdpPort
        || options_.localUdpPort != FleetRunOptions().localUdpPort)
        session->setUdpPorts(options_.xportUdpPort, options_.localUdpPort);
    session->setImage(image_, options_.imageLogLine);
    // A result is taken only from the module's own session while this run
    // has it: a session cut off from the run (stopped search, run
    // destroyed) may still report.
    QPointer<FleetRun> guard(this);
    auto ours = [guard, &m, session] { return guard && m.session.get() == session; };
    session->queryXPortMac(m.outcome.target.address, [this, ours, &m, row](const CoreStatus &s) {
        if (!ours())
            return;
        m.found.mac = s.xportMac;
        // Shown while the module runs; moduleDone() settles the outcome.
        m.outcome.mac = s.xportMac;
        emit moduleChanged(row);
    });
    session->findModule([this, ours, row](const CoreStatus &s) {
        if (ours())
            searched(row, s);
    });
}

void FleetRun::searched(int row, const CoreStatus &s)
{
    Module &m = *modules_.at(size_t(row));
    ModuleOutcome &r = m.found;
    readSearchOutcome(s, &r);
    m.outcome.model = r.model;
    m.outcome.versionBefore = r.versionBefore;
    emit moduleChanged(row);
    if (!s.updateEnabled) {
        moduleDone(row);
        return;
    }
    // Stopped before this module's update began: nothing is written.
    if (stopped_) {
        moduleDone(row);
        return;
    }
    // What the update writes: the image every module was handed.
    r.imageSent = true;
    r.imageCrc = image_.crc();
    r.imageSha256 = imageSha256_;
    m.state = Module::Updating;
    QPointer<FleetRun> guard(this);
    Session *session = m.session.get();
    session->startUpdate(UpdateOrder(), [this, guard, &m, session, row](const CoreStatus &u) {
        if (!guard || m.session.get() != session)
            return;
        readUpdateOutcome(u, &m.found);
        moduleDone(row);
    });
}

// Not even one more session fits in the descriptors left: the module is
// not contacted and says why.
void FleetRun::failWithoutDescriptors(int row)
{
    Module &m = *modules_.at(size_t(row));
    m.state = Module::Done;
    m.outcome.verdict = ModuleVerdict::Error;
    m.outcome.failedPhase = QStringLiteral("search");
    m.outcome.advice << noDescriptorsAdvice();
    qCDebug(lcFleet) << "module" << row << "not contacted: no descriptors left";
    emit moduleStarted(row);
    m.view.setPhase(verdictName(m.outcome.verdict), 0);
    emit moduleFinished(row);
}

void FleetRun::moduleDone(int row)
{
    Module &m = *modules_.at(size_t(row));
    if (m.state == Module::Done)
        return;
    m.state = Module::Done;
    --running_;
    const ModuleOutcome &r = m.found;
    ModuleOutcome &o = m.outcome;
    o.verdict = r.verdict;
    o.mac = r.mac;
    o.model = r.model;
    o.versionBefore = r.versionBefore;
    o.versionAfter = r.versionAfter;
    o.failedPhase = r.failedPhase;
    o.advice = r.advice;
    o.imageSent = r.imageSent;
    o.imageCrc = r.imageCrc;
    o.imageSha256 = r.imageSha256;
    o.seconds = m.clock.elapsed() / 1000.0;
    qCDebug(lcFleet).noquote() << "module" << row << "ends:" << verdictName(o.verdict) << o.seconds << "s";
    m.view.setPhase(verdictName(o.verdict), o.verdict == ModuleVerdict::Updated ? 100 : m.view.percent());
    // Only the outcome stays: the session's thread, connection and image
    // and the log file go now. The session is destroyed from the event
    // loop, not inside its own signal; the next module starts after that,
    // so it finds the descriptors this one gave back.
    m.view.closeLog();
    retired_.push_back(std::move(m.session));
    emit moduleFinished(row);
    QMetaObject::invokeMethod(this, [this] {
        retired_.clear();
        startMore();
        finishIfDone();
    }, Qt::QueuedConnection);
}

// Stopped before the module's update began (still searching, or its
// update command not yet run, which the session now refuses): the module
// ends "interrupted" at once, nothing was written, and its session is left
// to end its command on its own, cut off from the run.
void FleetRun::interrupted(int row)
{
    Module &m = *modules_.at(size_t(row));
    if (m.state != Module::Searching && m.state != Module::Updating)
        return;
    ModuleOutcome &o = m.outcome;
    if (m.state == Module::Updating) {
        // The search had ended: what it found stands.
        o.mac = m.found.mac;
        o.model = m.found.model;
        o.versionBefore = m.found.versionBefore;
    } else {
        o.failedPhase = QStringLiteral("search");
    }
    m.state = Module::Done;
    --running_;
    o.verdict = ModuleVerdict::Interrupted;
    o.seconds = m.clock.elapsed() / 1000.0;
    m.view.closeLog();
    SessionReaper::adopt(std::move(m.session));
    m.view.setPhase(verdictName(ModuleVerdict::Interrupted), m.view.percent());
    emit moduleFinished(row);
    finishIfDone();
}

void FleetRun::stop()
{
    if (finished_)
        return;
    stopped_ = true;
    QPointer<FleetRun> guard(this);
    for (int row = 0; row < next_; ++row) {
        Module &m = *modules_.at(size_t(row));
        if (m.state == Module::Done || !m.session)
            continue;
        Session *session = m.session.get();
        session->abort([this, guard, &m, session, row](Session::AbortOutcome outcome) {
            if (!guard || m.session.get() != session)
                return;
            if (outcome == Session::AbortOutcome::NotStarted)
                interrupted(row);
        });
    }
    finishIfDone();
}

bool FleetRun::allDone() const
{
    for (int row = 0; row < next_; ++row)
        if (modules_.at(size_t(row))->state != Module::Done)
            return false;
    return stopped_ || next_ >= int(modules_.size());
}

void FleetRun::finishIfDone()
{
    if (!started_ || finished_ || !allDone())
        return;
    finished_ = true;
    finishedAt_ = QDateTime::currentDateTime();
    emit finished();
}
