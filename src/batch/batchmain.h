#pragma once
// The console batch front end: a whole start-up search and update without a
// window. `argv` is the full command line (argv[0] the program).
// Exit status: 0 the update succeeded; 1 it failed; 2 the module was not
// found or refused, the image was bad, or the arguments were wrong.
int RunBatch(int argc, char **argv);

// True when the command line asks for batch mode ("--batch" anywhere).
bool IsBatchCommandLine(int argc, char **argv);
