// Program entry of a build without the Qt Widgets front end: batch mode only.
#include "batchmain.h"

int main(int argc, char **argv) { return RunBatch(argc, argv); }
