#pragma once
// The program's command line, read before any application object exists so
// that --help, --version and a wrong option never start a display or audio.

#include <QString>
#include <QStringList>

struct BatchOptions {
    QString address; // dotted IPv4
    int port = 10777;
    bool rewrite = false;
    QString image; // empty: the built-in image
    bool debug = false, txLog = false, rxLog = false;
};

struct CommandLine {
    enum class Mode { Window, Batch, Scan, Help, Version, Error };
    Mode mode = Mode::Window;
    BatchOptions batch;
    bool json = false; // with Mode::Scan: print JSON
    QString error; // with Mode::Error: what was wrong, one line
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
