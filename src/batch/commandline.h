#pragma once
// The program's command line, read before any application object exists so
// that --help, --version and a wrong option never start a display or audio.

#include "targets.h"

#include "link/moduletiming.h"

#include <QString>
#include <QStringList>

struct BatchOptions {
    QString address; // dotted IPv4 (the first target)
    int port = 10777;
    // Several modules at once: every target, in the order given (the
    // --address options, then the lines of --targets).
    QList<BatchTarget> targets;
    int jobs = 0;      // updates at once; 0 = every target, at most 16
    QString logDir;    // one log file per module; empty = none
    QString report;    // JSON report; empty = none
    // True when the run is a fleet run (summary, report, per-module logs);
    // a single --address with none of the fleet options runs as always.
    bool fleet = false;
    bool rewrite = false;
    QString image; // empty: the built-in image
    bool debug = false, txLog = false, rxLog = false;
};

struct CommandLine {
    enum class Mode { Window, Batch, Scan, Help, Version, Error, Line };
    Mode mode = Mode::Window;
    BatchOptions batch;
    bool json = false; // with Mode::Scan: print JSON
    QString error; // with Mode::Error: what was wrong, one line
    // With Mode::Window and Mode::Batch: every module's pauses and
    // time-outs, production values unless --timing changed some.
    ModuleTiming timing;
};

// args[0] is the program. withWindow: the build has the window, which runs
// when no option is given; without it batch mode is the only mode and
// "--batch" may be left out.
CommandLine ParseCommandLine(const QStringList &args, bool withWindow);

QStringList ArgumentList(int argc, char **argv);
QString UsageText(bool withWindow);
QString VersionText();

// For every mode but Window and Batch: prints the help or the version to
// stdout (status 0), or the error and the usage to stderr (status 2), and
// returns the exit status. Returns -1 for Window, Batch and Scan.
int PrintCommandLineResult(const CommandLine &cl, bool withWindow);
