// Program entry of a build without the Qt Widgets front end: batch mode only.
#include "batchmain.h"

int main(int argc, char **argv)
{
    const CommandLine cl = ParseCommandLine(ArgumentList(argc, argv), false);
    if (cl.mode == CommandLine::Mode::Batch)
        return RunBatch(cl.batch, argc, argv);
    return PrintCommandLineResult(cl, false);
}
