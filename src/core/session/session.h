#pragma once
// Session: one module's program core (its link, protocols and sequence) on
// a worker thread of its own, with its own event loop. A front end hands it
// jobs and sees everything through its own IView, on its own thread: the
// session's calls arrive there as queued events in the order they were
// made; the modal steps (message boxes, the TCP/IP step, the end of the
// result dialog) hold the session until the front end has answered. The
// front end's thread therefore never runs a protocol wait, and several
// sessions run side by side in one process.

#include "../view.h"

#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class AppCore;

class Session : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(AppCore &)>;

    // `frontEnd` is called on the thread that makes the session.
    explicit Session(IView *frontEnd, QObject *parent = nullptr);
    // Ends a running job as a failure at its next step (a modal step it
    // waits in is cancelled), drops the jobs not started, and destroys the
    // core on its own thread.
    ~Session() override;

    // Runs `job` on the session's thread with its core; returns at once.
    // Jobs run one after the other, never one inside another's wait;
    // jobFinished() follows each on the caller's thread.
    void post(Job job);
    // Runs `call` on the session's thread at once: inside the running job's
    // next wait, or straight away when no job runs (an interrupt).
    void interject(Job call);
    bool busy() const { return pending_.load() > 0; }
    // The front end emptied its log itself (on its own thread): the
    // session's count of the memo's lines follows.
    void clearLog();

signals:
    void jobFinished();

private:
    class Relay;
    void runJobs(); // on the session's thread

    QThread thread_;
    QObject *worker_ = nullptr; // lives on thread_
    std::unique_ptr<Relay> relay_;
    AppCore *core_ = nullptr;   // made, used and destroyed on thread_
    QMutex mutex_;
    QQueue<Job> jobs_;          // under mutex_
    bool running_ = false;      // session's thread only
    std::atomic<int> pending_{0};
};
