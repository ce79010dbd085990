#pragma once
// Knobs the tests turn: a lock time-out seen in a fraction of a second
// rather than after the production wait, a connection that outlasts the
// recorder's bounded wait, and the join of a writer thread left behind.

namespace HistoryTesting {

// How long a SQLite write waits for another writer's lock (production: 5 s):
// a record, and the opening of a history (its switch to WAL, the schema).
// 0 restores the default. Applies to stores opened afterwards.
void setSqliteBusyTimeout(int msecs);

// How long a PostgreSQL connection may take to come up (production: 5 s).
// 0 restores the default. Applies to stores opened afterwards.
void setPostgresConnectTimeout(int seconds);

// Joins the writer threads of recorders that were destroyed while their
// thread was still inside a driver call; true when none is left.
bool reapAbandonedThreads(int msecs);

} // namespace HistoryTesting
