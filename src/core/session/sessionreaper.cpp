#include "core/session/sessionreaper.h"

#include "core/threadreaper.h"
#include "core/session/session.h"

namespace {

ThreadReaper &reaper()
{
    static ThreadReaper sessions(ThreadReaper::AtExit::Destroy);
    return sessions;
}

} // namespace

void SessionReaper::adopt(std::unique_ptr<Session> session)
{
    Session *s = session.release();
    QObject::disconnect(&s->events(), nullptr, nullptr, nullptr);
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->setParent(nullptr);
    // A session's pending count is kept on its owner thread, so it cannot
    // be waited for from there: it has ended when it is idle.
    reaper().adopt(s, [s](QDeadlineTimer) { return !s->busy(); }, [s] { delete s; });
    const auto collect = [s] {
        if (!s->busy())
            reaper().collectLater(s);
    };
    QObject::connect(s, &Session::jobFinished, s, collect);
    collect();
}

int SessionReaper::count()
{
    return reaper().count();
}
