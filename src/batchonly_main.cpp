// Program entry of a build without the Qt Widgets front end: batch mode only.
#include "batchmain.h"
#include "historymain.h"
#include "scanmain.h"
#include "platform/console.h"
#include "platform/system.h"

namespace {

int run(int argc, char **argv)
{
    Console::prepare(); // before anything is printed
    const CommandLine cl = parseCommandLine(argumentList(argc, argv), false);
    ModuleTiming::setProcessDefault(cl.timing);
    if (cl.mode == CommandLine::Mode::Batch)
        return runBatch(cl.batch, cl.historyDb, argc, argv);
    if (cl.mode == CommandLine::Mode::Scan)
        return runScan(cl.json, argc, argv);
    if (cl.mode == CommandLine::Mode::History)
        return runHistory(cl.history, cl.historyDb, argc, argv);
    return printCommandLineResult(cl, false);
}

} // namespace

int main(int argc, char **argv)
{
    return System::endProcess(run(argc, argv));
}
