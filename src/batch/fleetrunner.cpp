#include "fleetrunner.h"

#include "batchview.h"
#include "buildconfig.h"
#include "fleetresult.h"
#include "fleetview.h"
#include "interrupts.h"
#include "session/session.h"
#include "text/displaytext.h"
#include "update/updatephases.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";

// What a module's commands found out, filled from their results on this
// thread.
struct JobResult {
    ModuleVerdict verdict = ModuleVerdict::Interrupted;
    QString mac, model, versionBefore, versionAfter, failedPhase;
    QStringList advice;
    bool imageSent = false;
    quint16 imageCrc = 0;
    QByteArray imageSha256;
};

// Descriptors a module's session may take while it runs (its thread's
// wake-up descriptor, the TCP connection, the identity query's socket, its
// log, with room to spare), and those kept free for the process itself
// (the shared UDP endpoint and its thread, the report at the end). A
// thread whose event loop cannot get its descriptor ends the process, so a
// module starts only when its share is free.
constexpr int kDescriptorsPerModule = 8;
constexpr int kDescriptorsReserved = 16;

// Descriptors this process may still open: none when there is not even
// one left to look with; unbounded when the system cannot tell (no /proc).
int FreeDescriptors()
{
    constexpr int kUnknown = 1 << 30;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kUnknown;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return errno == EMFILE || errno == ENFILE ? 0 : kUnknown;
    int open = -1; // the directory's own descriptor is not ours to count
    while (const dirent *entry = ::readdir(dir))
        open += entry->d_name[0] != '.';
    ::closedir(dir);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(kUnknown))
        return kUnknown;
    return std::max(0, int(limit.rlim_cur) - open);
}

QByteArray AreaSha256(const FirmwareImage &image)
{
    return QCryptographicHash::hash(QByteArrayView(image.bytes()).first(qsizetype(image.areaSize())),
                                    QCryptographicHash::Sha256);
}

// The report is written only as a regular file: a name that is a link, a
// FIFO or a device is refused. Opening an existing file checks that it can
// be written without changing it (no create, no truncate, no blocking on a
// FIFO); a new one is tried as a temporary file in its directory, which is
// removed again, so the check leaves nothing behind.
bool CheckReportTarget(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral("not a regular file");
            return false;
        }
        const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        ::close(fd);
        return true;
    }
    if (errno != ENOENT) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QTemporaryFile probe(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".zp4report-XXXXXX")));
    if (!probe.open()) {
        *error = probe.errorString();
        return false;
    }
    return true;
}

// Writes the report through a temporary file in the same directory, renamed
// over the final name: rename replaces a name, never what a link there
// points to, and a reader sees the old report or the whole new one.
bool WriteReport(const QString &path, const QByteArray &json, QString *error)
{
    struct stat st;
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QTemporaryFile f(QFileInfo(path).absoluteDir().filePath(QStringLiteral(".zp4report-XXXXXX")));
    if (!f.open() || f.write(json) != json.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        *error = f.errorString();
        return false;
    }
    // A report replaced keeps its mode; a new one is readable by all, as
    // the file written before it was.
    ::fchmod(f.handle(), exists ? (st.st_mode & 07777) : 0644);
    if (::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    f.setAutoRemove(false);
    return true;
}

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
    void searched(Module &m, const CoreStatus &s);
    void jobFinished(Module &m);
    void interrupt();
    void startMore();
    void failWithoutDescriptors(Module &m);
    bool allDone() const;
    int finish();

    BatchOptions options_;
    QCoreApplication &app_;
    FleetProgress progress_;
    QList<Module *> modules_;
    std::optional<FirmwareImage> image_; // parsed once; every module gets these bytes
    std::vector<std::unique_ptr<Session>> retired_; // finished, destroyed from the event loop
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
    // with the log lines and the message a single update would show. Every
    // module then gets these bytes, whatever happens to the file meanwhile.
    {
        BatchView imageView(options_.address, options_.port, options_.rewrite);
        Session loader;
        imageView.attach(loader.events());
        QEventLoop wait;
        bool loaded = true;
        if (!options_.image.isEmpty())
            loader.loadImageFile(options_.image, [&loaded](const CoreStatus &s) { loaded = !s.lastLoadFailed; });
        loader.readImage([this, &wait](const FirmwareImage &image) {
            image_.emplace(image);
            wait.quit();
        });
        wait.exec();
        if (!loaded)
            return false;
    }
    report_.imageSource = image_->fileName().isEmpty() ? QStringLiteral("built-in") : image_->fileName();
    report_.imageCrc = image_->crc();
    report_.imageSha256 = AreaSha256(*image_);
    report_.programVersion = QLatin1String(BuildConfig::ProductVersion);

    if (!options_.logDir.isEmpty() && !QDir().mkpath(options_.logDir)) {
        std::fprintf(stderr, "zp4update: cannot make the log directory %s\n",
                     qPrintable(DisplayText::sanitize(options_.logDir)));
        return false;
    }
    // Find out now, not after the updates, that the report cannot be written.
    QString error;
    if (!options_.report.isEmpty() && !CheckReportTarget(options_.report, &error)) {
        std::fprintf(stderr, "zp4update: %s: %s\n", qPrintable(DisplayText::sanitize(options_.report)),
                     qPrintable(error));
        return false;
    }
    for (const BatchTarget &t : options_.targets) {
        auto *m = new Module;
        m->outcome.target = t;
        m->view = std::make_unique<ModuleView>(t, options_.rewrite);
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
    // The log is opened now, not up front: open files follow the modules
    // running, not the targets. A log that cannot be opened costs the log
    // only; the module is still updated and keeps its row in the summary
    // and the report, which say why its log is missing.
    QString error;
    if (!options_.logDir.isEmpty()) {
        if (m.view->openLog(options_.logDir, &error)) {
            m.outcome.logFile = m.view->logPath();
        } else {
            m.outcome.logError = error;
            progress_.message(QStringLiteral("zp4update: %1: log not written: %2")
                                  .arg(DisplayText::sanitize(m.outcome.target.name()), error));
        }
    }
    m.result = std::make_shared<JobResult>();
    m.result->failedPhase = QStringLiteral("search");
    m.session = std::make_unique<Session>();
    m.view->attach(m.session->events());
    const BatchOptions &o = options_;
    Session &session = *m.session;
    session.setDisplay(DisplayFlags{o.debug, o.txLog, o.rxLog});
    const FirmwareImage &image = *image_;
    session.setImage(image, o.image.isEmpty() ? QString()
                                              : QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                                                    .arg(image.fileName())
                                                    .arg(image.placedBytes())
                                                    .arg(image.crcText()));
    session.queryXPortMac(m.outcome.target.address, [r = m.result](const CoreStatus &s) { r->mac = s.xportMac; });
    session.findModule([this, &m](const CoreStatus &s) { searched(m, s); });
}

void FleetRunner::searched(Module &m, const CoreStatus &s)
{
    JobResult &r = *m.result;
    r.versionBefore = s.romVersion.trimmed();
    r.model = s.modelName.trimmed();
    if (!s.updateEnabled) {
        if (s.errorMessage == QString::fromUtf8(kNotFound)) {
            r.verdict = ModuleVerdict::NotFound;
        } else {
            r.verdict = r.model.isEmpty() ? ModuleVerdict::Error : ModuleVerdict::Refused;
            r.failedPhase = r.model.isEmpty() ? r.failedPhase : QStringLiteral("model");
        }
        r.advice << s.errorMessage;
        jobFinished(m);
        return;
    }
    // Ctrl+C before this module's update began: nothing is written.
    if (stop_->load()) {
        jobFinished(m);
        return;
    }
    r.failedPhase.clear();
    // What the update writes: the image every module was handed.
    r.imageSent = true;
    r.imageCrc = image_->crc();
    r.imageSha256 = AreaSha256(*image_);
    m.session->startUpdate(UpdateOrder(), [this, &m](const CoreStatus &u) {
        JobResult &r = *m.result;
        if (u.lastUpdateOk) {
            r.verdict = ModuleVerdict::Updated;
            r.versionAfter = u.romVersion.trimmed();
        } else {
            r.verdict = ModuleVerdict::Failed;
            r.failedPhase = StepName(u.failedStep);
            r.advice = AdviceFor(u.failPhase);
        }
        jobFinished(m);
    });
}

// Not even one more session fits in the descriptors left: the module is
// not contacted and says why.
void FleetRunner::failWithoutDescriptors(Module &m)
{
    m.finished = true;
    m.outcome.verdict = ModuleVerdict::Error;
    m.outcome.failedPhase = QStringLiteral("search");
    m.outcome.advice << QStringLiteral("too many open files: no descriptors left to contact the module");
    m.view->setPhase(VerdictName(m.outcome.verdict), 0);
    progress_.message(QStringLiteral("zp4update: %1: not contacted: too many open files")
                          .arg(DisplayText::sanitize(m.outcome.target.name())));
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
    o.imageSent = r.imageSent;
    o.imageCrc = r.imageCrc;
    o.imageSha256 = r.imageSha256;
    o.seconds = m.clock.elapsed() / 1000.0;
    m.view->setPhase(VerdictName(o.verdict), o.verdict == ModuleVerdict::Updated ? 100 : m.view->percent());
    // Only the outcome stays: the session's thread, connection and image
    // and the log file go now. The session is destroyed from the event
    // loop, not inside its own signal; the next module starts after that,
    // so it finds the descriptors this one gave back.
    m.view->closeLog();
    m.result.reset();
    retired_.push_back(std::move(m.session));
    QMetaObject::invokeMethod(&app_, [this] {
        retired_.clear();
        startMore();
        if (allDone())
            app_.quit();
    }, Qt::QueuedConnection);
}

void FleetRunner::startMore()
{
    while (!stop_->load() && running_ < jobs_ && next_ < modules_.size()) {
        if (FreeDescriptors() < kDescriptorsReserved + kDescriptorsPerModule) {
            // Short of descriptors: wait for a running module to give its
            // back; with none running, the next module cannot be contacted.
            if (running_ > 0)
                return;
            failWithoutDescriptors(*modules_.at(next_++));
            continue;
        }
        start(*modules_.at(next_++));
    }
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
        m->session->abort([this, m](Session::AbortOutcome outcome) {
            if (outcome != Session::AbortOutcome::NotStarted || m->finished)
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
    QString error;
    if (!options_.report.isEmpty() && !WriteReport(options_.report, ReportJson(report_), &error))
        std::fprintf(stderr, "zp4update: %s: %s\n", qPrintable(DisplayText::sanitize(options_.report)),
                     qPrintable(error));
    return exitStatus_;
}

int FleetRunner::run()
{
    report_.started = QDateTime::currentDateTime();
    if (!prepare())
        return 2;
    InstallInterruptHandler(&app_, [this] { interrupt(); });
    QMetaObject::invokeMethod(&app_, [this] {
        startMore();
        if (allDone())
            app_.quit();
    }, Qt::QueuedConnection);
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
    retired_.clear();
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
