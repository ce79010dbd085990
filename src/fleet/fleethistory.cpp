/*
 * Hands a finished module's outcome to the recorder and writes the answer back into the run. A row
 * moves from None to Waiting to Answered, and that state keeps a record from being handed over or
 * counted twice, whether the recorder's callback or giveUp() settles it.
 */
#include "fleet/fleethistory.h"

#include "fleet/fleetrun.h"
#include "fleet/historyentry.h"
#include "history/updatehistory.h"

#include <QPointer>

FleetHistory::FleetHistory(FleetRun *run, HistoryRecorder *recorder, const QString &frontEnd,
                           const QString &imageName, QObject *parent)
    : QObject(parent), run_(run), recorder_(recorder), frontEnd_(frontEnd), imageName_(imageName)
{
    started_.resize(run->moduleCount());
    state_.resize(run->moduleCount(), State::None);
    connect(run, &FleetRun::moduleStarted, this, [this](int row) { started_[row] = QDateTime::currentDateTime(); });
    connect(run, &FleetRun::moduleFinished, this, &FleetHistory::finished);
}

void FleetHistory::finished(int row)
{
    const ModuleOutcome &outcome = run_->outcome(row);
    if (outcome.verdict == ModuleVerdict::Pending || state_.at(row) != State::None)
        return;
    QDateTime started = started_.value(row);
    // Without a noted start, the time is counted back from now: an outcome of 12.5 seconds gives a
    // start 12500 ms ago.
    if (!started.isValid())
        started = QDateTime::currentDateTime().addMSecs(-qint64(outcome.seconds * 1000));
    ++handedOver_;
    // Set before record() is called, so that an answer given from inside that call finds the row
    // Waiting; answer() would drop it otherwise.
    state_[row] = State::Waiting;
    QPointer<FleetHistory> self(this);
    recorder_->record(historyRecordFor(outcome, HistoryAttempt{frontEnd_, started, imageName_}),
                      [self, row](bool stored, const QString &why) {
                          if (self)
                              self->answer(row, stored, why);
                      });
}

void FleetHistory::answer(int row, bool stored, const QString &why)
{
    if (state_.at(row) != State::Waiting)
        return; // given up on already
    state_[row] = State::Answered;
    ++answered_;
    run_->setRecording(row, stored ? ModuleOutcome::Recording::Stored : ModuleOutcome::Recording::NotStored,
                       stored ? QString() : why);
    // A slot on notStoredLine may delete this object, so `self` is checked before the second
    // signal.
    QPointer<FleetHistory> self(this);
    if (!stored) {
        ++notStored_;
        emit notStoredLine(row, historyNotStoredLine(why));
    }
    if (self)
        emit answered(row, stored);
}

int FleetHistory::giveUp(const QString &reason)
{
    int given = 0;
    for (int row = 0; row < state_.size(); ++row) {
        if (state_.at(row) != State::Waiting)
            continue;
        state_[row] = State::Answered;
        ++answered_;
        ++notStored_;
        ++given;
        run_->setRecording(row, ModuleOutcome::Recording::NotStored, reason);
    }
    return given;
}
