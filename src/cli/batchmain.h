#pragma once
// The console batch front end: a whole start-up search and update without a
// window. `argv` is the full command line (argv[0] the program), already
// read into `options` (commandline.h).
// Exit status: 0 the update succeeded; 1 it failed; 2 the module was not
// found or refused, or the image was bad; 3 (only with --history-required)
// it succeeded but its history record was not stored. Every attempt is
// recorded in the history at `historyLocation` (empty: the default).

#include "cli/commandline.h"

int runBatch(const BatchOptions &options, const QString &historyLocation, int argc, char **argv);
