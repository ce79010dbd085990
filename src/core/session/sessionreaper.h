#pragma once
// Sessions cut off from their owner while a command still runs (a stopped
// search runs to its own end: a session's destructor waits for the running
// command, and a search against an address where nothing answers takes its
// time-outs). Each is disconnected from every receiver (a request it makes
// is then declined) and destroyed from its owner thread's event loop once
// its last command has ended; those still left when the application goes
// are destroyed then, each waiting for its command, so no session's thread
// outlives it.

#include <memory>

class Session;

namespace SessionReaper {

// On the session's owner thread, which needs an event loop.
void adopt(std::unique_ptr<Session> session);
// Sessions adopted and not yet destroyed.
int count();

} // namespace SessionReaper
