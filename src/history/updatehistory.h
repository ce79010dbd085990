#pragma once
// The history of every update attempt: one row per module and attempt,
// whichever front end ran it (the window, batch mode, a fleet run, the line
// view). Stored through Qt SQL in a local SQLite file, or in a PostgreSQL
// database shared by the stations of a line. The same schema and the same
// migrations serve both.
//
// The history's parts, each in a file of its own:
// - historyrecord.h: a record and the filter of a search;
// - historylocation.h: where a history lives and how that is shown;
// - historystore.h: one connection's records, appended and searched
//   (historyconnection.h opens the database, historyschema.h migrates it);
// - historyrecorder.h: the process's one writer, on a thread of its own.

#include "history/historylocation.h"
#include "history/historyrecord.h"
#include "history/historyrecorder.h"
#include "history/historystore.h"
