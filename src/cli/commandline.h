#pragma once
// The program's command line, read before any application object exists so
// that --help, --version and a wrong option never start a display or audio.

#include "fleet/targets.h"

#include "core/link/moduletiming.h"

#include <QDateTime>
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
    // With --history-required: an update that was OK but whose history
    // record was not stored ends with status 3.
    bool historyRequired = false;
};

// The --history mode: which records to print and how.
struct HistoryQueryOptions {
    enum class Format { Table, Csv, Json };
    Format format = Format::Table;
    QDateTime since; // UTC; invalid: any
    QString mac;     // "02-5A-50-34-00-02"; empty: any
    QString address; // normal form; empty: any
    QString verdict; // one of the verdict names; empty: any
    bool latestPerMac = false;
};

struct CommandLine {
    // Line: the window's line view (several modules at once).
    enum class Mode { Window, Batch, Scan, History, Line, Help, Version, Error };
    Mode mode = Mode::Window;
    BatchOptions batch;
    HistoryQueryOptions history; // with Mode::History
    // --history-db (Window, Line, Batch, History): empty = the default
    // location (defaultHistoryLocation()).
    QString historyDb;
    bool json = false; // with Mode::Scan: print JSON
    QString error; // with Mode::Error: what was wrong, one line
    // With Mode::Window and Mode::Batch: every module's pauses and
    // time-outs, production values unless --timing changed some.
    ModuleTiming timing;
};

// args[0] is the program. withWindow: the build has the window, which runs
// when no option is given; without it batch mode is the only mode and
// "--batch" may be left out.
CommandLine parseCommandLine(const QStringList &args, bool withWindow);

QStringList argumentList(int argc, char **argv);
QString usageText(bool withWindow);
QString versionText();

// For every mode but Window and Batch: prints the help or the version to
// stdout (status 0), or the error and the usage to stderr (status 2), and
// returns the exit status. Returns -1 for Window, Line, Batch, Scan and
// History.
int printCommandLineResult(const CommandLine &cl, bool withWindow);
