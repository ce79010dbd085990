#pragma once
// The process's one writer of the history: a thread of its own holding the
// store's connection, records written in the order given. A record that
// cannot be stored is reported through `done` and never blocks or changes
// an update.

#include "history/historyrecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class RecorderWorker;
struct RecorderShared;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(const QString &location, QObject *parent = nullptr);
    ~HistoryRecorder() override; // waits for the records handed over (bounded)

    QString location() const;
    // `done` runs on the caller's thread: stored, or the reason it was not.
    // The caller's thread needs an event loop for it; it does not run once
    // the recorder is gone.
    void record(const HistoryRecord &record, std::function<void(bool stored, const QString &error)> done = {});
    // Waits up to `msecs` for every record handed over so far; false on time-out.
    bool flush(int msecs);

private:
    QString location_;
    std::shared_ptr<RecorderShared> shared_;
    QThread *thread_ = nullptr;
    RecorderWorker *worker_ = nullptr;
};
