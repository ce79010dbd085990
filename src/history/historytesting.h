#pragma once
// Knobs the tests turn so that a lock time-out or a dead server is seen in
// a fraction of a second rather than after the production waits.

namespace HistoryTesting {

// How long a SQLite write waits for another writer's lock (production: 5 s).
// 0 restores the default. Applies to stores opened afterwards.
void setSqliteBusyTimeout(int msecs);

} // namespace HistoryTesting
