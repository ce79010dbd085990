#include "core/events/coreevents.h"

#include "core/threadhandover.h"

#include <QMetaMethod>
#include <QSemaphore>

#include <mutex>

// std::mutex rather than QMutex: the answer crosses threads, and a thread
// sanitizer sees only the former's locking.
struct CoreRequest::State {
    std::mutex mutex;
    QSemaphore done;
    std::atomic<bool> answered{false};
    RequestAnswer answer;
};

CoreRequest::CoreRequest(Kind k) : kind(k), state_(std::make_shared<State>()) {}

void CoreRequest::answer(const RequestAnswer &a) const
{
    // The atomic exchange lets one caller through even when two threads answer at once; later
    // answers are dropped.
    if (!state_ || state_->answered.exchange(true))
        return; // one answer only
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->answer = a;
    }
    ThreadHandover::release(&state_->done);
    // Released only after the answer is stored, so a waiter that wakes finds it in result().
    state_->done.release();
}

void CoreRequest::acknowledge() const
{
    RequestAnswer a;
    a.accepted = true;
    a.params = params;
    a.rewriteMode = rewriteMode;
    answer(a);
}

bool CoreRequest::answered() const { return state_ && state_->answered.load(); }

RequestAnswer CoreRequest::result() const
{
    if (!state_)
        return {};
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->answer;
}

bool CoreRequest::waitFor(int ms) const
{
    if (!state_)
        return false;
    if (!state_->done.tryAcquire(1, ms))
        return false;
    ThreadHandover::acquire(&state_->done);
    state_->done.release(); // stays answered for any later look
    return true;
}

CoreEvents::CoreEvents(QObject *parent) : QObject(parent) { registerTypes(); }

CoreEvents::~CoreEvents() = default;

void CoreEvents::registerTypes()
{
    // The static's initializer runs once, even when several threads get here together.
    static const bool done = [] {
        qRegisterMetaType<LogLine>();
        qRegisterMetaType<UpdateEvent>();
        qRegisterMetaType<PhaseEvent>();
        qRegisterMetaType<ProgressEvent>();
        qRegisterMetaType<Verdict>();
        qRegisterMetaType<SearchEvent>();
        qRegisterMetaType<CoreRequest>();
        return true;
    }();
    (void)done;
}

bool CoreEvents::hasRequestReceivers() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&CoreEvents::request));
}

RequestAnswer CoreEvents::ask(const CoreRequest &req)
{
    RequestAnswer declined;
    declined.params = req.params;
    declined.rewriteMode = req.rewriteMode;
    // Checked before the emit, so no receiver sees a request made after a cancel.
    if (cancelled_)
        return declined;
    emit request(req);
    if (req.answered())
        return req.result();
    // When waiting is allowed, the 50 ms slices below bound how long a cancel can go unnoticed.
    if (!waitsForAnswers_)
        return declined;
    // Without running this thread's event loop: nothing of the core may run
    // inside a question.
    while (!req.waitFor(50))
        if (cancelled_)
            return declined;
    return req.result();
}

void CoreEvents::showMessage(MessageKind kind, const QString &text)
{
    CoreRequest req(CoreRequest::Message);
    req.messageKind = kind;
    req.text = text;
    ask(req);
}
