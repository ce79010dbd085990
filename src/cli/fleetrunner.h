#pragma once
// A fleet run: the whole single-module update (search, model check, update,
// version read) for every target, at most `jobs` at once, each on a session
// of its own; progress on stderr, a summary table on stdout, optionally a
// log file per module and a JSON report. Returns the exit status
// (fleetresult.h).

#include "cli/commandline.h"

// Every module contacted is recorded in the history at `historyLocation`
// (empty: the default one).
int runFleet(const BatchOptions &options, const QString &historyLocation, int argc, char **argv);
