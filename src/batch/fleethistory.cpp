/*
 * Hands the recorder one history record per finished module and counts the answers, which may come
 * after this object is gone.
 */
#include "fleethistory.h"

#include "fleetrun.h"
#include "historyentry.h"
#include "updatehistory.h"

#include <QPointer>

FleetHistory::FleetHistory(FleetRun *run, HistoryRecorder *recorder, const QString &frontEnd,
                           const QString &imageName, QObject *parent)
    : QObject(parent), run_(run), recorder_(recorder), frontEnd_(frontEnd), imageName_(imageName)
{
    started_.resize(run->moduleCount());
    connect(run, &FleetRun::moduleStarted, this, [this](int row) { started_[row] = QDateTime::currentDateTime(); });
    connect(run, &FleetRun::moduleFinished, this, &FleetHistory::finished);
}

void FleetHistory::finished(int row)
{
    const ModuleOutcome &outcome = run_->outcome(row);
    if (outcome.verdict == ModuleVerdict::Pending)
        return;
    QDateTime started = started_.value(row);
    // Without a noted start the time is worked back from the duration: 12.5 seconds puts it 12500
    // ms before now.
    if (!started.isValid())
        started = QDateTime::currentDateTime().addMSecs(-qint64(outcome.seconds * 1000));
    // Counted before record() so that an answer given during the call cannot leave answered_ above
    // handedOver_.
    ++handedOver_;
    QPointer<FleetHistory> self(this);
    recorder_->record(HistoryRecordFor(outcome, HistoryAttempt{frontEnd_, started, imageName_}),
                      [self, row](bool stored, const QString &why) {
                          if (!self)
                              return;
                          ++self->answered_;
                          if (!stored) {
                              ++self->notStored_;
                              emit self->notStoredLine(row, HistoryNotStoredLine(why));
                          }
                          // A slot on notStoredLine may have deleted this object, so the pointer
                          // is tested again.
                          if (self)
                              emit self->answered(row, stored);
                      });
}
