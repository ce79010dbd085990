#include "batchmain.h"

#include "appcore.h"
#include "batchview.h"
#include "fleetrunner.h"
#include "interrupts.h"
#include "session/session.h"

#include <QCoreApplication>

#include <atomic>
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
    // what it shows and answers its questions.
    Session session(&view);
    auto status = std::make_shared<std::atomic<int>>(ExitNotUpdated);

    // Ctrl+C or SIGTERM: during an update, up to its verdict, the update
    // stops at its next step and ends as a failure (NG, advice, exit 1);
    // before the update has begun nothing has been written and the run ends
    // as "not updated". Once the verdict is given the signal changes
    // nothing: the program is about to exit with that verdict. The decision
    // is taken on the session's thread, where the update's state lives; the
    // lines it logged before are printed first, since its answer is queued
    // behind them.
    InstallInterruptHandler(&app, [&session, &app] {
        session.interject([&app](AppCore &core) {
            if (core.requestAbort()) {
                core.module().link().abort();
                QMetaObject::invokeMethod(&app, [] { std::fputs("\n中断します...\n", stderr); });
            } else if (!core.updateRunning()) {
                QMetaObject::invokeMethod(&app, [] {
                    std::fputs("\n中断しました。\n", stderr);
                    std::fflush(stdout);
                    std::_Exit(ExitNotUpdated);
                });
            }
        });
    });

    const BatchOptions o = options;
    session.post([o, status](AppCore &core) {
        core.setDisplay(DisplayFlags{o.debug, o.txLog, o.rxLog});
        if (!o.image.isEmpty() && !core.loadDroppedFile(o.image))
            return;
        core.search().find();
        if (!core.search().updateEnabled())
            return;
        core.startUpdate();
        *status = core.lastUpdateSucceeded() ? ExitUpdated : ExitFailed;
    });
    QObject::connect(&session, &Session::jobFinished, &app, [&app] { app.quit(); });
    app.exec();
    return *status;
}
