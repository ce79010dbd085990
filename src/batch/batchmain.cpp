#include "batchmain.h"

#include "batchview.h"
#include "fleetrunner.h"
#include "interrupts.h"
#include "session/session.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

enum ExitCode { ExitUpdated = 0, ExitFailed = 1, ExitNotUpdated = 2 };

} // namespace

int RunBatch(const BatchOptions &options, int argc, char **argv)
{
    if (options.fleet)
        return RunFleet(options, argc, argv);

    QCoreApplication app(argc, argv);
    BatchView view(options.address, options.port, options.rewrite);
    // The module's core runs on a session thread; this thread only prints
    // what it tells and answers its questions.
    Session session;
    view.attach(session.events());
    int status = ExitNotUpdated;

    // Ctrl+C or SIGTERM: during an update, up to its verdict, the update
    // stops at its next step and ends as a failure (NG, advice, exit 1);
    // before the update has begun nothing has been written and the run ends
    // as "not updated". Once the verdict is given the signal changes
    // nothing: the program is about to exit with that verdict. The session
    // decides on its thread, where the update's state lives; the lines it
    // logged before are printed first, since its answer is queued behind
    // them.
    InstallInterruptHandler(&app, [&session] {
        session.abort([](Session::AbortOutcome outcome) {
            if (outcome == Session::AbortOutcome::Aborting) {
                std::fputs("\n中断します...\n", stderr);
            } else if (outcome == Session::AbortOutcome::NotStarted) {
                std::fputs("\n中断しました。\n", stderr);
                std::fflush(stdout);
                std::_Exit(ExitNotUpdated);
            }
        });
    });

    const auto quit = [&app](const CoreStatus &) { app.quit(); };
    const auto update = [&session, &status, &app](const CoreStatus &found) {
        if (!found.updateEnabled) {
            app.quit();
            return;
        }
        session.startUpdate(UpdateOrder(), [&status, &app](const CoreStatus &s) {
            status = s.lastUpdateOk ? ExitUpdated : ExitFailed;
            app.quit();
        });
    };
    session.setDisplay(DisplayFlags{options.debug, options.txLog, options.rxLog});
    if (!options.image.isEmpty()) {
        session.loadImageFile(options.image, [&session, update, quit](const CoreStatus &s) {
            if (s.lastLoadFailed)
                quit(s);
            else
                session.findModule(update);
        });
    } else {
        session.findModule(update);
    }
    app.exec();
    return status;
}
