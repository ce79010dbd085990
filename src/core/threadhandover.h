#pragma once
// Hand-overs between our threads that Qt orders with its own locks (a call
// queued to another thread's event loop, a blocking queued call, a
// semaphore). Qt is not built with ThreadSanitizer, so those locks are
// invisible to it and every such hand-over would look like a race. The
// functions here tell it: release on the handing side once everything handed
// over is written, acquire on the taking side before anything is read. They
// compile to nothing in any other build.
//
// Queued calls go through ThreadHandover::post() / callBlocking(), never a
// bare QMetaObject::invokeMethod across threads.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ZP4_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZP4_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZP4_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace ThreadHandover {

// Everything this thread wrote before is seen by a thread that later
// acquires `token`.
inline void release(const void *token) noexcept
{
#ifdef ZP4_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(token));
#else
    (void)token;
#endif
}

inline void acquire(const void *token) noexcept
{
#ifdef ZP4_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(token));
#else
    (void)token;
#endif
}

// A callable that carries its own hand-over, its own address being the
// token: it releases once it is built inside Qt's call object (so even the
// call object's own fields are covered), acquires before it reads anything
// where it runs, and releases after; whichever thread destroys it acquires
// first. Nothing of it is read before an acquire.
template <typename F>
class Carried {
public:
    explicit Carried(F f) : f_(std::move(f)) { release(this); }
    Carried(Carried &&other) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(other.f_))
    {
        release(this);
    }
    Carried(const Carried &other) : f_(other.f_) { release(this); }
    Carried &operator=(const Carried &) = delete;
    Carried &operator=(Carried &&) = delete;
    ~Carried() { acquire(this); }

    void operator()()
    {
        acquire(this);
        f_();
        release(this);
    }

private:
    F f_;
};

// Runs `f` on `context`'s thread, queued behind what was posted there
// before (in posting order, as a queued call).
template <typename F>
void post(QObject *context, F &&f)
{
    QMetaObject::invokeMethod(context, Carried<std::decay_t<F>>(std::forward<F>(f)), Qt::QueuedConnection);
}

// The caller's side of callBlocking(): a mutex and a condition variable,
// which the sanitizer sees for itself. Qt's blocking queued call would order
// the two threads with a semaphore it cannot see, and Qt reads the caller's
// stack (the call's argument array) after the callable has returned, which
// no annotation inside the callable can cover.
class BlockingCall {
public:
    // Held by the job: tells the caller once the job has run, or when Qt
    // drops it unrun (its receiver went first) and the last copy goes, so
    // the caller never waits for ever.
    class Done {
    public:
        explicit Done(BlockingCall *call) : call_(call) {}
        Done(const Done &) = delete;
        Done &operator=(const Done &) = delete;
        ~Done() { signal(); }
        void signal()
        {
            if (BlockingCall *call = std::exchange(call_, nullptr)) {
                std::lock_guard<std::mutex> lock(call->mutex_);
                call->done_ = true;
                call->woken_.notify_one();
            }
        }

    private:
        BlockingCall *call_;
    };

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
};

// Runs `f` on `context`'s thread and waits for it: what `f` did is seen here
// afterwards. On `context`'s own thread it simply runs `f`.
template <typename F>
void callBlocking(QObject *context, F &&f)
{
    if (context->thread() == QThread::currentThread()) {
        f();
        return;
    }
    BlockingCall call;
    // `f` travels as a copy; of this stack the other thread touches only
    // `call`, under its lock. Qt may copy the job: its copies share one Done.
    post(context, [f = std::decay_t<F>(std::forward<F>(f)), done = std::make_shared<BlockingCall::Done>(&call)]() mutable {
        f();
        done->signal();
    });
    call.wait();
}

} // namespace ThreadHandover
