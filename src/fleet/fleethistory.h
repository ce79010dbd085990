#pragma once
// FleetHistory: every module a fleet run contacted gets its history record
// the moment it finishes, each in a transaction of its own, so a run that
// is killed halfway keeps the records of the modules that had finished.
// Modules the run never started (stopped first) have no attempt to record.
// The history's answer for each record goes into the module's outcome
// (ModuleOutcome::recording, recordError), so the summary and the reports
// say which modules went unrecorded and why.
// Used by the command line's fleet run and by the window's line view.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class FleetRun;
class HistoryRecorder;

class FleetHistory : public QObject {
    Q_OBJECT
public:
    // `frontEnd`: "fleet" or "line"; `imageName`: the image's file name,
    // empty for the built-in image. The recorder outlives this object, the
    // run outlives it too.
    FleetHistory(FleetRun *run, HistoryRecorder *recorder, const QString &frontEnd, const QString &imageName,
                 QObject *parent = nullptr);

    int handedOver() const { return handedOver_; }
    int notStored() const { return notStored_; }
    // Every record handed over so far has its answer / was stored.
    bool allAnswered() const { return answered_ == handedOver_; }
    bool allStored() const { return allAnswered() && notStored_ == 0; }

    // Gives up on the records still without an answer (the writer did not
    // answer in time): each is marked not stored with `reason`, and an
    // answer that comes later changes nothing. Returns how many there were.
    int giveUp(const QString &reason);

signals:
    // The writer's answer for a module's record, once it is in the outcome.
    void answered(int row, bool stored);
    // A module's record was refused: historyNotStoredLine's text.
    void notStoredLine(int row, const QString &line);

private:
    void finished(int row);
    void answer(int row, bool stored, const QString &why);

    enum class State { None, Waiting, Answered };
    FleetRun *run_;
    HistoryRecorder *recorder_;
    QString frontEnd_, imageName_;
    QList<QDateTime> started_;
    QList<State> state_;
    int handedOver_ = 0;
    int notStored_ = 0;
    int answered_ = 0;
};
