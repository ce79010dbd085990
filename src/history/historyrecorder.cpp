#include "history/historyrecorder.h"
#include "history/historystore.h"
#include "history/historytesting.h"

#include "core/logcategories.h"
#include "core/threadhandover.h"
#include "core/threadreaper.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What the recorder and its thread share; it outlives whichever goes first.
// Standard mutex and condition: the sanitizer sees the wait release the
// lock (Qt's wait condition is not instrumented, its mutex is).
struct RecorderShared {
    std::mutex mutex;
    std::condition_variable progressed;
    quint64 handed = 0;    // records handed over
    quint64 finished = 0;  // records stored or failed
    bool abandoned = false;
    std::atomic<bool> alive{true}; // false once the recorder is gone: no more `done`
};

struct RecorderJob {
    HistoryRecord record;
    quint64 serial = 0;
    std::function<void(bool, const QString &)> done;
    QObject *replyTo = nullptr; // lives on the caller's thread
};

class RecorderWorker : public QObject {
public:
    RecorderWorker(const QString &location, std::shared_ptr<RecorderShared> shared)
        : location_(location), shared_(std::move(shared))
    {
    }

    void take(RecorderJob job)
    {
        bool ok = false;
        QString reason;
        bool abandoned;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            abandoned = shared_->abandoned;
        }
        if (abandoned) {
            reason = QStringLiteral("the record was not stored: the program ended first");
        } else if (!store_ && job.serial <= failedThrough_) {
            // Handed over before the last open failed: that answer stands,
            // so a dead server costs one time-out, not one per record.
            reason = lastOpenError_;
        } else {
            if (!store_) {
                store_ = HistoryStore::open(location_, &reason);
                if (!store_) {
                    std::lock_guard<std::mutex> lock(shared_->mutex);
                    failedThrough_ = shared_->handed;
                    lastOpenError_ = reason;
                }
            }
            if (store_) {
                ok = store_->append(job.record, &reason);
                if (ok)
                    qCDebug(lcHistory) << "record" << job.serial << "stored as" << job.record.id;
                // Closed after a failure: the next record starts on a fresh
                // connection (a restarted server, a repaired file).
                if (!ok)
                    store_.reset();
            }
        }
        if (!ok)
            qCDebug(lcHistory).noquote() << "record" << job.serial << "not stored:" << reason;
        if (job.replyTo) {
            auto shared = shared_;
            QObject *replyTo = job.replyTo;
            ThreadHandover::post(replyTo, [done = std::move(job.done), ok, reason, shared, replyTo] {
                if (shared->alive.load())
                    done(ok, reason);
                replyTo->deleteLater();
            });
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->finished;
        shared_->progressed.notify_all();
    }

    void close() { store_.reset(); }

private:
    QString location_;
    std::shared_ptr<RecorderShared> shared_;
    std::unique_ptr<HistoryStore> store_;
    quint64 failedThrough_ = 0;
    QString lastOpenError_;
};

namespace {

constexpr int kDestructorFlushMs = 3000;
constexpr int kDestructorStopMs = 2000;
constexpr int kExitReapMs = 1000;

// Writer threads a recorder could not wait for. Each ends on its own once
// its driver call returns; they are joined and deleted here, at the latest
// when the application object goes (a bounded wait: the program's end does
// not hang on a server that does not answer).
ThreadReaper &orphans()
{
    static ThreadReaper reaper(ThreadReaper::AtExit::Wait, kExitReapMs);
    return reaper;
}

void adoptOrphan(QThread *thread)
{
    orphans().adopt(thread, [thread](QDeadlineTimer deadline) { return thread->wait(deadline); }, [thread] { delete thread; });
}

} // namespace

HistoryRecorder::HistoryRecorder(const QString &location, QObject *parent)
    : QObject(parent), location_(location), shared_(std::make_shared<RecorderShared>())
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("zp4-history"));
    worker_ = new RecorderWorker(location, shared_);
    worker_->moveToThread(thread_);
    thread_->start();
}

HistoryRecorder::~HistoryRecorder()
{
    flush(kDestructorFlushMs);
    shared_->alive.store(false);
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->abandoned = true;
    }
    // The connection is closed on its own thread; then the thread ends.
    QThread *thread = thread_;
    RecorderWorker *worker = worker_;
    ThreadHandover::post(worker, [worker, thread] {
        worker->close();
        worker->deleteLater(); // at the latest when the thread finishes
        thread->quit();
    });
    if (thread->wait(kDestructorStopMs)) {
        delete thread;
    } else {
        // Still inside a driver call (a server that does not answer, a lock
        // held elsewhere): the program does not wait for it. The thread
        // ends on its own after that call and is joined later.
        qCDebug(lcHistory) << "writer thread left to end on its own";
        adoptOrphan(thread);
    }
}

QString HistoryRecorder::location() const
{
    return location_;
}

void HistoryRecorder::record(const HistoryRecord &record, std::function<void(bool, const QString &)> done)
{
    RecorderJob job;
    job.record = record;
    if (done) {
        job.done = std::move(done);
        job.replyTo = new QObject; // this thread's: `done` is queued to it
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        job.serial = ++shared_->handed;
    }
    RecorderWorker *worker = worker_;
    ThreadHandover::post(worker, [worker, job = std::move(job)]() mutable { worker->take(std::move(job)); });
}

bool HistoryRecorder::flush(int msecs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs < 0 ? 0 : msecs);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    const quint64 target = shared_->handed;
    return shared_->progressed.wait_until(lock, deadline, [&] { return shared_->finished >= target; });
}

bool HistoryTesting::reapAbandonedThreads(int msecs)
{
    return orphans().reap(msecs);
}
