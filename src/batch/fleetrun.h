#pragma once
// A run of many modules: the whole single-module update (search, model
// check, update, version read) for every target, at most `jobs` at once,
// each on a session of its own. It owns no presentation: the command
// line's fleet run and the window's line view watch it through its
// signals, which arrive on the thread that made it. That thread runs no
// protocol wait.

#include "fleetresult.h"
#include "displayflags.h"
#include "image/firmwareimage.h"

#include <QObject>
#include <QString>
#include <QStringList>

struct FleetRunOptions {
    QList<BatchTarget> targets;
    int jobs = 0;        // updates at once; 0 = every target, at most 16
    bool rewrite = false;
    DisplayFlags display;
    QString logDir;      // one log file per module; empty = none
    QString imageLogLine; // logged by each module as its image's line; empty = none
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
    const ModuleOutcome &outcome(int row) const; // final once moduleFinished(row)
    QString phase(int row) const;   // what the module does now; its verdict at the end
    int percent(int row) const;     // 0..100 within the phase
    QStringList log(int row) const; // the module's log lines as the window shows them
    // The report of the run (the --report schema); complete after finished().
    FleetReport report() const;

signals:
    void moduleStarted(int row);
    void moduleChanged(int row);  // phase or percent; not coalesced
    void moduleLog(int row, const QString &line);
    void moduleFinished(int row);
    void finished();
};
