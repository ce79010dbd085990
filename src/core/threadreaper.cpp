#include "core/threadreaper.h"

#include "core/threadhandover.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <utility>

namespace {

// The reapers that hold something of this application: settled by one
// routine as the application object goes, then forgotten (Qt runs a post
// routine once per application).
std::mutex registryMutex;
std::vector<ThreadReaper *> registry;

} // namespace

ThreadReaper::ThreadReaper(AtExit atExit, int exitWaitMs) : atExit_(atExit), exitWaitMs_(exitWaitMs) {}

ThreadReaper::~ThreadReaper() = default;

void ThreadReaper::adopt(const void *key, Ended ended, Destroy destroy)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (!registered_) {
            registered_ = true;
            if (registry.empty())
                qAddPostRoutine(&ThreadReaper::atApplicationEnd);
            registry.push_back(this);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    leftovers_.push_back(Leftover{key, std::move(ended), std::move(destroy)});
}

void ThreadReaper::collectLater(const void *key)
{
    QObject *context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An object of the reaper's own, so that a leftover is never
        // destroyed inside one of its own events.
        if (!context_)
            context_ = new QObject;
        context = context_;
    }
    ThreadHandover::post(context, [this, key] { collect(key); });
}

void ThreadReaper::collect(const void *key)
{
    Destroy destroy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(leftovers_.begin(), leftovers_.end(), [key](const Leftover &l) { return l.key == key; });
        if (it == leftovers_.end() || !it->ended(QDeadlineTimer(0)))
            return;
        destroy = std::move(it->destroy);
        leftovers_.erase(it);
    }
    destroy();
}

bool ThreadReaper::reap(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    std::vector<Destroy> ended;
    bool empty;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = leftovers_.begin(); it != leftovers_.end();) {
            if (it->ended(deadline)) {
                ended.push_back(std::move(it->destroy));
                it = leftovers_.erase(it);
            } else {
                ++it;
            }
        }
        empty = leftovers_.empty();
    }
    for (const Destroy &destroy : ended)
        destroy();
    return empty;
}

int ThreadReaper::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(leftovers_.size());
}

void ThreadReaper::settle()
{
    if (atExit_ == AtExit::Wait) {
        reap(exitWaitMs_);
    } else {
        std::vector<Leftover> left;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left.swap(leftovers_);
        }
        for (const Leftover &l : left)
            l.destroy();
    }
    QObject *context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context = std::exchange(context_, nullptr);
    }
    delete context;
}

void ThreadReaper::atApplicationEnd()
{
    std::vector<ThreadReaper *> reapers;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        reapers.swap(registry);
        for (ThreadReaper *reaper : reapers)
            reaper->registered_ = false;
    }
    for (ThreadReaper *reaper : reapers)
        reaper->settle();
}
