#pragma once
// A run of many modules: the whole single-module update (search, model
// check, update, version read) for every target, at most `jobs` at once,
// each on a session of its own. It owns no presentation: the command
// line's fleet run and the window's line view watch it through its
// signals, which arrive on the thread that made it. That thread runs no
// protocol wait.

#include "fleet/fleetresult.h"
#include "core/displayflags.h"
#include "core/image/firmwareimage.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Session;
struct CoreStatus;

struct FleetRunOptions {
    QList<BatchTarget> targets;
    int jobs = 0;        // updates at once; 0 = every target, at most 16
    bool rewrite = false;
    DisplayFlags display;
    QString logDir;      // one log file per module; empty = none
    QString imageLogLine; // logged by each module as its image's line; empty = none
    // The X-Port's configuration port and our local one (tests use others).
    quint16 xportUdpPort = 30718;
    quint16 localUdpPort = 30718;
};

class FleetRun : public QObject {
    Q_OBJECT
public:
    // Every module is sent `image` (the caller parsed it once).
    FleetRun(const FleetRunOptions &options, const FirmwareImage &image, QObject *parent = nullptr);
    // Stops what still runs, as stop() does.
    ~FleetRun() override;

    void start();
    // As Ctrl+C in a fleet run: no further module starts; a running update
    // ends NG at its next step with advice; a module still searching ends
    // "interrupted" and nothing is written to it. finished() follows once
    // every started module has its outcome.
    void stop();
    bool isRunning() const;
    bool isStopped() const;

    int moduleCount() const;
    // The MAC, model and version before are filled in as the search finds
    // them (moduleChanged); the whole outcome is final once moduleFinished(row).
    const ModuleOutcome &outcome(int row) const;
    QString phase(int row) const;   // what the module does now; its verdict at the end
    int percent(int row) const;     // 0..100 within the phase
    QStringList log(int row) const; // the module's log lines as the window shows them
    // The report of the run (the --report schema); complete after finished().
    FleetReport report() const;
    // The history's answer for the module's record (see FleetHistory).
    void setRecording(int row, ModuleOutcome::Recording recording, const QString &error = QString());

    // The advice of a module that was not contacted because no file
    // descriptors were left for its session.
    static QString noDescriptorsAdvice();
    // Sessions cut off from their run (a stopped search; any session of a
    // run destroyed mid-run) that are still ending their command, to be
    // destroyed once it has ended. Nothing of theirs reaches a run and
    // none starts an update; a program that ends while some are left
    // waits for them as its application object goes, unless it leaves at
    // once (the command line does).
    static int stoppedSearches();

signals:
    // Not to be destroyed inside a slot of these: deleteLater() there.
    void moduleStarted(int row);
    void moduleChanged(int row);  // phase or percent; not coalesced
    void moduleLog(int row, const QString &line);
    void moduleFinished(int row);
    void finished();

private:
    struct Module;
    void startMore();
    void startModule(int row);
    void searched(int row, const CoreStatus &status);
    void moduleDone(int row);
    void interrupted(int row);
    void failWithoutDescriptors(int row);
    void finishIfDone();
    bool allDone() const;

    FleetRunOptions options_;
    FirmwareImage image_;
    QByteArray imageSha256_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<std::unique_ptr<Session>> retired_; // finished, destroyed from the event loop
    int jobs_ = 1;
    int next_ = 0;
    int running_ = 0;
    bool started_ = false;
    bool stopped_ = false;
    bool finished_ = false;
    QDateTime startedAt_, finishedAt_;
};
