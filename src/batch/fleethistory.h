#pragma once
// FleetHistory: every module a fleet run contacted gets its history record
// the moment it finishes, each in a transaction of its own, so a run that
// is killed halfway keeps the records of the modules that had finished.
// Modules the run never started (stopped first) have no attempt to record.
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
    // empty for the built-in image. The recorder outlives this object.
    FleetHistory(FleetRun *run, HistoryRecorder *recorder, const QString &frontEnd, const QString &imageName,
                 QObject *parent = nullptr);

    int handedOver() const { return handedOver_; }
    int notStored() const { return notStored_; }
    // Every record handed over so far has its answer / was stored.
    bool allAnswered() const { return answered_ == handedOver_; }
    bool allStored() const { return allAnswered() && notStored_ == 0; }

signals:
    // The writer's answer for a module's record.
    void answered(int row, bool stored);
    // A module's record was refused: HistoryNotStoredLine's text.
    void notStoredLine(int row, const QString &line);

private:
    void finished(int row);

    FleetRun *run_;
    HistoryRecorder *recorder_;
    QString frontEnd_, imageName_;
    QList<QDateTime> started_;
    int handedOver_ = 0;
    int notStored_ = 0;
    int answered_ = 0;
};
