#pragma once
// What a fleet run found out about each module, and what follows from it:
// the exit status, the summary table, the JSON and CSV reports and the
// one-line count of the verdicts.

#include "fleet/targets.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

enum class ModuleVerdict {
    Pending,     // not started (yet)
    Updated,     // the update ran to "OK"
    Failed,      // the update ran and failed (NG)
    NotFound,    // no module answered at the address
    Refused,     // a module answered but may not be updated (model)
    Error,       // could not even search (UDP port, image)
    Interrupted, // stopped by Ctrl+C before its update began: nothing written
};

QString verdictName(ModuleVerdict verdict);

struct ModuleOutcome {
    BatchTarget target;
    ModuleVerdict verdict = ModuleVerdict::Pending;
    QString mac;            // "02-5A-50-34-00-02"; empty when the X-Port did not say
    QString model;          // as the module answered, blanks trimmed
    QString versionBefore;  // as found by the search
    QString versionAfter;   // as read after the restart; empty unless updated
    QString failedPhase;    // "search", "model", "program-mode", "setup", ... "restart"
    QStringList advice;     // what the user is told to do after a failure
    double seconds = 0;
    QString logFile;        // empty without --log-dir
    QString logError;       // why the module's log was not written; empty when it was
    // The image this module's update wrote (set once its update began): the
    // program's CRC of it and the SHA-256 of the user area's bytes.
    bool imageSent = false;
    quint16 imageCrc = 0;
    QByteArray imageSha256; // 32 bytes
    // The module's record in the update history: NotYet until the history
    // answered for it (a module the run never started has none), then
    // Stored, or NotStored with the history's reason in recordError.
    enum class Recording { NotYet, Stored, NotStored };
    Recording recording = Recording::NotYet;
    QString recordError;
};

// Exit status of a fleet run: 0 when every module was updated, 2 when no
// module was found at all, else 1 (failed, not found, refused, stopped).
int fleetExitStatus(const QList<ModuleOutcome> &modules);

// The table printed on stdout at the end of a run, its last column whether
// the module's history record was stored ("yes", "no"; "-": no answer, or
// nothing to record). What a module or a file said is shown made safe for a
// terminal (see DisplayText).
QString summaryTable(const QList<ModuleOutcome> &modules);

struct FleetReport {
    QString programVersion;
    QString imageSource; // file name, or "built-in"
    quint16 imageCrc = 0;
    QByteArray imageSha256;
    QDateTime started, finished;
    bool interrupted = false;
    int exitStatus = 0;
    QList<ModuleOutcome> modules;
};

// The --report JSON: `started` and `finished` in local time with the
// offset from UTC; each module's "recorded" (true only when its history
// record was stored) and, when it was refused, "recordError".
QByteArray reportJson(const FleetReport &report);

// One cell of our CSV files (RFC 4180): a text starting with = + - @, a
// tab or CR gets a leading ' so a spreadsheet shows it rather than running
// it as a formula; then it is quoted when it holds a comma, quote or line end.
QString csvCell(QString text);

// The report as a table for a spreadsheet: a header row of the JSON
// report's field names and one row per module with its fields ("recorded"
// true or false, advice joined with " / "), RFC 4180
// quoting, CRLF line ends, UTF-8 after a byte-order mark (so that a
// spreadsheet reads the Japanese texts as such). A cell that begins with
// = + - @ (or a tab or CR) gets a leading ' so it is not run as a formula.
QByteArray reportCsv(const FleetReport &report);

// The counts of the verdicts, those that are not zero, in a fixed order,
// then the modules whose history record was refused: "OK 7 / NG 1 / not
// found 1 / interrupted 2 / not recorded 3"; empty for no modules.
QString reportSummaryText(const QList<ModuleOutcome> &modules);
