// Program entry: the window by default, the console batch mode with --batch.
// A tree without Qt Widgets builds the same entry without ZP4_WITH_WINDOW:
// then it has the console modes only.
#include "cli/batchmain.h"
#include "cli/historymain.h"
#include "cli/scanmain.h"
#include "platform/console.h"
#include "platform/system.h"

#if ZP4_WITH_WINDOW
#include "gui/linewindow.h"
#include "gui/mainwindow.h"
#include "gui/qttranslation.h"
#include "gui/runtimedir.h"
#include "gui/widgetutil.h"

#include <QApplication>
#endif

namespace {

#if ZP4_WITH_WINDOW
constexpr bool withWindow = true;

int runWindow(const CommandLine &cl, int argc, char **argv)
{
    prepareRuntimeDirectory();
    QApplication app(argc, argv);
    QtTranslation::install();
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
#else
constexpr bool withWindow = false;
#endif

int run(int argc, char **argv)
{
    Console::prepare(); // before anything is printed
    // Read before any application object: --help, --version, a wrong option
    // and the batch mode need no display.
    const CommandLine cl = parseCommandLine(argumentList(argc, argv), withWindow);
    ModuleTiming::setProcessDefault(cl.timing);
    if (cl.mode == CommandLine::Mode::Batch)
        return runBatch(cl.batch, cl.historyDb, argc, argv);
    if (cl.mode == CommandLine::Mode::Scan)
        return runScan(cl.json, argc, argv);
    if (cl.mode == CommandLine::Mode::History)
        return runHistory(cl.history, cl.historyDb, argc, argv);
#if ZP4_WITH_WINDOW
    if (cl.mode == CommandLine::Mode::Window || cl.mode == CommandLine::Mode::Line)
        return runWindow(cl, argc, argv);
#endif
    return printCommandLineResult(cl, withWindow);
}

} // namespace

int main(int argc, char **argv)
{
    return System::endProcess(run(argc, argv));
}
