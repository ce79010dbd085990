#pragma once
// What outlives its owner. An owner that must not wait for its thread (a
// history writer inside a driver call that does not return, a session whose
// stopped search runs out its time-outs) hands what is left to a reaper,
// which destroys it once its work has ended. What is still left when the
// application object goes is settled then, as the reaper was made to: by a
// bounded wait, after which the rest is left to the end of the process (a
// thread cannot be destroyed while it runs), or by destroying every one
// whatever it still does (things whose destruction waits for their own
// thread). So no thread outlives the application unnoticed, and exit never
// hangs on a leftover that is only waited for.
//
// One reaper per kind of leftover, a static object of the owner's file:
// count() is then the number of that kind.

#include <QDeadlineTimer>

#include <functional>
#include <mutex>
#include <vector>

class QObject;

class ThreadReaper {
public:
    enum class AtExit {
        Wait,    // waits up to the exit wait in all; leaves what has not ended
        Destroy, // destroys everything left; each destruction waits for itself
    };
    // `ended(deadline)`: true once destroying it would not block; it may
    // wait until `deadline` for that (called under the reaper's lock, so
    // it must not call the reaper). `destroy`: destroys it.
    using Ended = std::function<bool(QDeadlineTimer deadline)>;
    using Destroy = std::function<void()>;

    explicit ThreadReaper(AtExit atExit, int exitWaitMs = 0);
    ~ThreadReaper(); // leaves whatever is still held alone
    ThreadReaper(const ThreadReaper &) = delete;
    ThreadReaper &operator=(const ThreadReaper &) = delete;

    // Takes `key`'s leftover; any thread.
    void adopt(const void *key, Ended ended, Destroy destroy);
    // Destroys `key` if it has ended, from the event loop of the thread
    // that first asked this reaper for it (it needs one), never inside the
    // event that asks.
    void collectLater(const void *key);
    // Waits up to `msecs` in all for each in turn and destroys those that
    // have ended; true when none is left.
    bool reap(int msecs);
    int count() const;

private:
    struct Leftover {
        const void *key;
        Ended ended;
        Destroy destroy;
    };
    void collect(const void *key);
    void settle(); // at the application's end
    static void atApplicationEnd();

    const AtExit atExit_;
    const int exitWaitMs_;
    mutable std::mutex mutex_;
    std::vector<Leftover> leftovers_;
    QObject *context_ = nullptr; // where collectLater() runs
    bool registered_ = false;    // settled at this application's end (under the registry's lock)
};
