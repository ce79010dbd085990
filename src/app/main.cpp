// Program entry: the window by default, the console batch mode with --batch.
#include "batchmain.h"
#include "historymain.h"
#include "scanmain.h"
#include "qttranslation.h"
#include "runtimedir.h"
#include "linewindow.h"
#include "mainwindow.h"
#include "platform/console.h"
#include "platform/system.h"
#include "widgetutil.h"

#include <QApplication>

namespace {

int run(int argc, char **argv)
{
    Console::prepare(); // before anything is printed
    // Read before any application object: --help, --version, a wrong option
    // and the batch mode need no display.
    const CommandLine cl = parseCommandLine(argumentList(argc, argv), true);
    ModuleTiming::setProcessDefault(cl.timing);
    if (cl.mode == CommandLine::Mode::Batch)
        return runBatch(cl.batch, cl.historyDb, argc, argv);
    if (cl.mode == CommandLine::Mode::Scan)
        return runScan(cl.json, argc, argv);
    if (cl.mode == CommandLine::Mode::History)
        return runHistory(cl.history, cl.historyDb, argc, argv);
    if (cl.mode != CommandLine::Mode::Window && cl.mode != CommandLine::Mode::Line)
        return printCommandLineResult(cl, true);

    PrepareRuntimeDirectory();
    QApplication app(argc, argv);
    QtTranslation::Install();
    QApplication::setFont(WidgetUtil::applicationFont());
    if (cl.mode == CommandLine::Mode::Line) {
        // The line view alone: no module is searched for first.
        LineWindow *line = LineWindow::openStandalone();
        if (!cl.historyDb.isEmpty())
            line->setHistoryLocation(cl.historyDb); // for this run only
        return app.exec();
    }
    MainWindow window; // creates the version dialog too
    if (!cl.historyDb.isEmpty())
        window.setHistoryLocation(cl.historyDb); // for this run only
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    return System::endProcess(run(argc, argv));
}
