#include "cli/fleetrunner.h"

#include "cli/batchview.h"
#include "fleet/fleetresult.h"
#include "fleet/fleethistory.h"
#include "fleet/fleetrun.h"
#include "fleet/historyentry.h"
#include "history/updatehistory.h"
#include "fleet/fleetview.h"
#include "cli/interrupts.h"
#include "platform/console.h"
#include "fleet/reportfile.h"
#include "core/session/session.h"
#include "core/text/displaytext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

class FleetRunner {
public:
    FleetRunner(const BatchOptions &o, const QString &historyLocation, QCoreApplication &app)
        : options_(o), app_(app), progress_(Console::takesEscapes(stderr)),
          recorder_(historyLocation.isEmpty() ? defaultHistoryLocation() : historyLocation)
    {
    }

    int run();

private:
    // The steps before the run, on the application's event loop: the image
    // is read, then begin() checks the rest and starts the run; a step that
    // fails ends the loop with `prepared_` false.
    void readImage();
    void begin(bool imageLoaded);
    bool prepare();
    void interrupt();
    int finish();

    BatchOptions options_;
    QCoreApplication &app_;
    FleetProgress progress_;
    std::optional<FirmwareImage> image_; // parsed once; every module gets these bytes
    std::unique_ptr<BatchView> imageView_; // shows the image's reading
    std::unique_ptr<Session> loader_;      // reads it; gone once it has
    bool prepared_ = false;
    std::unique_ptr<FleetRun> run_;
    // Each module's record goes to the history as it finishes; one that is
    // not stored is said on stderr and changes the exit status only with
    // --history-required.
    HistoryRecorder recorder_;
    std::unique_ptr<FleetHistory> history_;
    QDateTime started_;
};

void FleetRunner::readImage()
{
    // The image once, before any module: a bad file ends the run here,
    // with the log lines and the message a single update would show. Every
    // module then gets these bytes, whatever happens to the file meanwhile.
    imageView_ = std::make_unique<BatchView>(options_.address, options_.port, options_.rewrite);
    loader_ = std::make_unique<Session>();
    imageView_->attach(loader_->events());
    auto loaded = std::make_shared<bool>(true);
    if (!options_.image.isEmpty())
        loader_->loadImageFile(options_.image, [loaded](const CoreStatus &s) { *loaded = !s.lastLoadFailed; });
    loader_->readImage([this, loaded](const FirmwareImage &image) {
        image_.emplace(image);
        // The loader goes, and the run begins, outside its own callback.
        QTimer::singleShot(0, &app_, [this, loaded] { begin(*loaded); });
    });
}

void FleetRunner::begin(bool imageLoaded)
{
    loader_.reset();
    imageView_.reset();
    if (!imageLoaded || !prepare()) {
        app_.quit();
        return;
    }
    prepared_ = true;
    installInterruptHandler(&app_, [this] { interrupt(); });
    run_->start();
}

bool FleetRunner::prepare()
{
    if (!options_.logDir.isEmpty() && !QDir().mkpath(options_.logDir)) {
        std::fprintf(stderr, "zp4update: cannot make the log directory %s\n",
                     DisplayText::sanitize(options_.logDir).toUtf8().constData());
        return false;
    }
    // Find out now, not after the updates, that the report cannot be written.
    QString error;
    if (!options_.report.isEmpty() && !checkReportTarget(options_.report, &error)) {
        std::fprintf(stderr, "zp4update: %s: %s\n", DisplayText::sanitize(options_.report).toUtf8().constData(),
                     error.toUtf8().constData());
        return false;
    }

    FleetRunOptions o;
    o.targets = options_.targets;
    o.jobs = options_.jobs;
    o.rewrite = options_.rewrite;
    o.display = DisplayFlags{options_.debug, options_.txLog, options_.rxLog};
    o.logDir = options_.logDir;
    const FirmwareImage &image = *image_;
    if (!options_.image.isEmpty())
        o.imageLogLine = QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                             .arg(image.fileName())
                             .arg(image.placedBytes())
                             .arg(image.crcText());
    run_ = std::make_unique<FleetRun>(o, image);
    FleetRun *run = run_.get();
    for (int row = 0; row < run->moduleCount(); ++row)
        progress_.add(run->outcome(row).target.name(), [run, row] { return run->phase(row); },
                      [run, row] { return run->percent(row); });
    QObject::connect(run, &FleetRun::moduleChanged, run, [this] { progress_.changed(); });
    QObject::connect(run, &FleetRun::moduleStarted, run, [this, run](int row) {
        const ModuleOutcome &m = run->outcome(row);
        if (!m.logError.isEmpty())
            progress_.message(QStringLiteral("zp4update: %1: log not written: %2")
                                  .arg(DisplayText::sanitize(m.target.name()), m.logError));
    });
    QObject::connect(run, &FleetRun::moduleFinished, run, [this, run](int row) {
        const ModuleOutcome &m = run->outcome(row);
        if (m.advice.contains(FleetRun::noDescriptorsAdvice()))
            progress_.message(QStringLiteral("zp4update: %1: not contacted: too many open files")
                                  .arg(DisplayText::sanitize(m.target.name())));
    });
    QObject::connect(run, &FleetRun::finished, &app_, [this] { app_.quit(); });
    history_ = std::make_unique<FleetHistory>(run, &recorder_, QStringLiteral("fleet"), image.fileName());
    QObject::connect(history_.get(), &FleetHistory::notStoredLine, run,
                     [this](int, const QString &line) { progress_.message(line); });
    return true;
}

// Ctrl+C or SIGTERM: no further module starts; the running updates stop
// at their next step and end as a failure, as a single update does; a
// module still searching is left alone, its update never begins.
void FleetRunner::interrupt()
{
    if (!run_)
        return;
    if (!run_->isStopped())
        progress_.message(QStringLiteral("中断します..."));
    run_->stop();
}

int FleetRunner::finish()
{
    progress_.finish();
    FleetReport report = run_->report();
    report.started = started_;
    report.finished = QDateTime::currentDateTime();
    const QByteArray table = summaryTable(report.modules).toUtf8();
    std::fwrite(table.constData(), 1, size_t(table.size()), stdout);
    std::fflush(stdout);
    QString error;
    if (!options_.report.isEmpty() && !writeFileReplacing(options_.report, reportJson(report), &error))
        std::fprintf(stderr, "zp4update: %s: %s\n", DisplayText::sanitize(options_.report).toUtf8().constData(),
                     error.toUtf8().constData());
    return report.exitStatus;
}

int FleetRunner::run()
{
    started_ = QDateTime::currentDateTime();
    QTimer::singleShot(0, &app_, [this] { readImage(); });
    app_.exec();
    if (!prepared_)
        return 2;
    // The records of the last modules, before the summary.
    recorder_.flush(kHistoryWaitMs);
    QCoreApplication::sendPostedEvents();
    // A record still unanswered is one not stored, in the summary and the report too.
    const QString late = QStringLiteral("the history did not answer in time");
    if (history_->giveUp(late) > 0)
        progress_.message(historyNotStoredLine(late));
    const int status = historyExitStatus(finish(), history_->allStored(), options_.historyRequired);
    history_.reset();
    run_.reset();
    if (FleetRun::stoppedSearches() > 0) {
        // A search that was stopped is not waited for: nothing was written
        // and it may take a while to give up.
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

int runFleet(const BatchOptions &options, const QString &historyLocation, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FleetRunner runner(options, historyLocation, app);
    return runner.run();
}
