#pragma once
// One way to turn an update attempt into its history record, for every
// front end (batch, fleet, line view, window), and the line that says a
// record was not stored.

#include "fleet/fleetresult.h"
#include "history/updatehistory.h"
#include "core/events/coreevents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class FirmwareImage;
class HistoryRecorder;
struct CoreStatus;

// What a single module's search and update told, as the fleet run reads
// them: the verdict, the failed phase, model and versions. `outcome`
// starts with its target set and failedPhase "search".
void readSearchOutcome(const CoreStatus &searched, ModuleOutcome *outcome);
// The failed phase as the fleet report and the history name it.
QString failedPhaseName(UpdateStep step);
void readUpdateOutcome(const CoreStatus &updated, ModuleOutcome *outcome);

struct HistoryAttempt {
    QString frontEnd;       // "window", "batch", "fleet" or "line"
    QDateTime started;      // when the attempt began (any time spec)
    QString imageName;      // the image's file name; empty: the built-in image
};

// The record of `outcome`: station (host, user, offset), program version,
// the image's CRC and SHA-256 as the outcome carries them (none when no
// image was sent).
HistoryRecord historyRecordFor(const ModuleOutcome &outcome, const HistoryAttempt &attempt);

// The SHA-256 of the image's user area, as the fleet report gives it.
QByteArray imageAreaSha256(const FirmwareImage &image);

// The PC's host name and the user running the program.
QString historyHostName();
QString historyUserName();

// How long the end of a command-line run waits for its history records:
// long enough for a PostgreSQL server's connect time-out, short of a hang.
constexpr int kHistoryWaitMs = 20000;

// Hands `record` to the recorder and waits in the program's one wait
// (Waiter::waitUntil, which runs the event loop) until it is stored or
// refused, at most `msecs`; false with the reason otherwise.
bool recordAndWait(HistoryRecorder &recorder, const HistoryRecord &record, int msecs, QString *error);

// A reader (--history, the history panel) finds nothing at a SQLite
// location that does not exist, and leaves no file there: opening the
// store would create one.
bool historyFileMissing(const QString &location);

// "zp4update: history: record not stored: <reason>" (the reason made safe
// to print).
QString historyNotStoredLine(const QString &reason);

// With --history-required, an update that was OK (status 0) but whose
// record was not stored ends with this status; failures keep theirs.
constexpr int kExitHistoryNotStored = 3;
int historyExitStatus(int status, bool stored, bool required);
