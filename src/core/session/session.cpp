#include "session.h"

#include "../appcore.h"
#include "../settings/tcpipparams.h"

#include <QMetaObject>
#include <QSemaphore>

#include <algorithm>

// The session's IView: relays each call to the front end's view on the
// front end's thread. Displays go as queued calls and the session goes on;
// a modal step is queued behind them and the session waits for its answer
// (without running its event loop, so nothing of the session runs inside
// it). The memo's line count is kept here, so addLog never asks across
// threads; a clear made by the front end itself goes through
// clearFromFrontEnd, so the count stays that of the memo.
class Session::Relay : public IView {
public:
    Relay(IView *target, QObject *context)
        : target_(target), context_(context), notFoundHint_(target->searchNotFoundHint())
    {
    }

    // From the front end's thread: modal steps waiting now, or later, get no
    // answer; the calls still queued are dropped with the session.
    void cancel() { cancelled_ = true; }

    int logLineCount() const override
    {
        QMutexLocker lock(&linesMutex_);
        return lines_;
    }
    void clearLog() override
    {
        {
            QMutexLocker lock(&linesMutex_);
            lines_ = 0;
        }
        post([t = target_] { t->clearLog(); });
    }
    void appendLogLine(const QString &line) override
    {
        {
            QMutexLocker lock(&linesMutex_);
            ++lines_;
            ++queuedLines_;
        }
        post([this, line] {
            target_->appendLogLine(line);
            QMutexLocker lock(&linesMutex_);
            --queuedLines_;
        });
    }
    // On the front end's thread: the memo is emptied now. The lines still
    // queued land after it; they are the newest of the ones counted.
    void clearFromFrontEnd()
    {
        target_->clearLog();
        QMutexLocker lock(&linesMutex_);
        lines_ = std::min(lines_, queuedLines_);
    }
    void setStatusText(const QString &text) override { post([t = target_, text] { t->setStatusText(text); }); }
    void setPhaseTitle(const QString &text) override { post([t = target_, text] { t->setPhaseTitle(text); }); }
    void setGauge(int percent) override { post([t = target_, percent] { t->setGauge(percent); }); }
    void setAddressDisplay(const QString &text) override
    {
        post([t = target_, text] { t->setAddressDisplay(text); });
    }
    void setMainWindowEnabled(bool enabled) override
    {
        post([t = target_, enabled] { t->setMainWindowEnabled(enabled); });
    }
    void setUpdateCommandsEnabled(bool enabled) override
    {
        post([t = target_, enabled] { t->setUpdateCommandsEnabled(enabled); });
    }
    void bringToFront() override { post([t = target_] { t->bringToFront(); }); }
    void closeMainWindow() override { post([t = target_] { t->closeMainWindow(); }); }
    void showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label, bool stayOnTop) override
    {
        post([t = target_, id, caption, label, stayOnTop] { t->showPleaseWait(id, caption, label, stayOnTop); });
    }
    void closePleaseWait(PleaseWaitId id) override { post([t = target_, id] { t->closePleaseWait(id); }); }
    void showSearchSpeed(const QString &text) override { post([t = target_, text] { t->showSearchSpeed(text); }); }
    QString searchNotFoundHint() const override { return notFoundHint_; }
    void resultOpen() override { post([t = target_] { t->resultOpen(); }); }
    void resultSetMessage(const QString &text) override { post([t = target_, text] { t->resultSetMessage(text); }); }
    void resultSetStatus(const QString &text) override { post([t = target_, text] { t->resultSetStatus(text); }); }
    void resultSetVerdict(bool ok) override { post([t = target_, ok] { t->resultSetVerdict(ok); }); }
    void playSound(SoundKind kind) override { post([t = target_, kind] { t->playSound(kind); }); }

    void showMessage(MessageKind kind, const QString &text) override
    {
        ask([kind, text](IView *t, Answer &) { t->showMessage(kind, text); });
    }
    bool runTcpIpSettings(TcpIpParams &para, bool &rewriteMode) override
    {
        Answer a;
        a.para = para;
        a.rewriteMode = rewriteMode;
        if (!ask([](IView *t, Answer &x) { x.accepted = t->runTcpIpSettings(x.para, x.rewriteMode); }, &a))
            return false; // cancelled: as the dialog's Cancel
        para = a.para;
        rewriteMode = a.rewriteMode;
        return a.accepted;
    }
    void resultFinish() override { ask([](IView *t, Answer &) { t->resultFinish(); }); }

private:
    struct Answer {
        TcpIpParams para;
        bool rewriteMode = false;
        bool accepted = false;
    };
    struct Pending {
        QSemaphore done;
        Answer answer;
    };

    template <typename F>
    void post(F &&call)
    {
        QMetaObject::invokeMethod(context_, std::forward<F>(call), Qt::QueuedConnection);
    }

    // Runs `step` on the front end and waits for it; false if cancelled.
    template <typename F>
    bool ask(F step, Answer *answer = nullptr)
    {
        auto pending = std::make_shared<Pending>();
        if (answer)
            pending->answer = *answer;
        post([t = target_, pending, step] {
            step(t, pending->answer);
            pending->done.release();
        });
        while (!pending->done.tryAcquire(1, 50))
            if (cancelled_)
                return false;
        if (answer)
            *answer = pending->answer;
        return true;
    }

    IView *target_;
    QObject *context_;
    const QString notFoundHint_;  // asked once, on the front end's thread
    mutable QMutex linesMutex_;
    int lines_ = 0;               // lines in the memo once the queue has run
    int queuedLines_ = 0;         // appended, not yet delivered
    std::atomic<bool> cancelled_{false};
};

Session::Session(IView *frontEnd, QObject *parent) : QObject(parent), relay_(std::make_unique<Relay>(frontEnd, this))
{
    thread_.setObjectName(QStringLiteral("session"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(worker_, [this] { core_ = new AppCore(relay_.get()); }, Qt::BlockingQueuedConnection);
}

Session::~Session()
{
    {
        QMutexLocker lock(&mutex_);
        jobs_.clear();
    }
    relay_->cancel();
    // Runs in the session's thread at the running job's next wait (or at
    // once when idle): the job ends at its next step.
    QMetaObject::invokeMethod(worker_, [this] {
        if (core_)
            core_->requestAbort();
    }, Qt::QueuedConnection);
    // Once no job runs: the core goes, then the thread.
    post([this](AppCore &) {
        delete core_;
        core_ = nullptr;
        thread_.quit();
    });
    thread_.wait();
}

void Session::clearLog()
{
    relay_->clearFromFrontEnd();
}

void Session::post(Job job)
{
    ++pending_;
    {
        QMutexLocker lock(&mutex_);
        jobs_.enqueue(std::move(job));
    }
    QMetaObject::invokeMethod(worker_, [this] { runJobs(); }, Qt::QueuedConnection);
}

void Session::interject(Job call)
{
    QMetaObject::invokeMethod(worker_, [this, call] {
        if (core_)
            call(*core_);
    }, Qt::QueuedConnection);
}

void Session::runJobs()
{
    // Called again from a wait inside a running job, it leaves the new job
    // queued for the loop below.
    if (running_)
        return;
    running_ = true;
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&mutex_);
            if (jobs_.isEmpty())
                break;
            job = jobs_.dequeue();
        }
        if (core_)
            job(*core_);
        QMetaObject::invokeMethod(this, [this] {
            --pending_;
            emit jobFinished();
        }, Qt::QueuedConnection);
    }
    running_ = false;
}
