#pragma once
// The --history mode: prints the update history's records, newest first,
// as a table, CSV or JSON. Exit status 0 with or without records ("no
// records" on stderr then), 2 when the history cannot be opened or read.

#include "cli/commandline.h"

int runHistory(const HistoryQueryOptions &options, const QString &location, int argc, char **argv);
