#include "cli/batchmain.h"

#include "platform/system.h"

#include "cli/batchview.h"
#include "cli/fleetrunner.h"
#include "fleet/historyentry.h"
#include "cli/interrupts.h"
#include "core/session/session.h"
#include "history/updatehistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

enum ExitCode { ExitUpdated = 0, ExitFailed = 1, ExitNotUpdated = 2 };


} // namespace

int runBatch(const BatchOptions &options, const QString &historyLocation, int argc, char **argv)
{
    // The conversations' pauses and time-outs are milliseconds: the finest
    // timer period for the run, as the window asks for its own.
    const System::FineTimerPeriod timerPeriod;
    if (options.fleet)
        return runFleet(options, historyLocation, argc, argv);

    QCoreApplication app(argc, argv);
    BatchView view(options.address, options.port, options.rewrite);
    // The module's core runs on a session thread; this thread only prints
    // what it tells and answers its questions.
    Session session;
    view.attach(session.events());
    int status = ExitNotUpdated;

    // The attempt's history record, written whatever the verdict. A record
    // that cannot be stored changes nothing of the update; it is said on
    // stderr, and only --history-required lets it change the exit status.
    HistoryRecorder recorder(historyLocation.isEmpty() ? defaultHistoryLocation() : historyLocation);
    const HistoryAttempt attempt{QStringLiteral("batch"), QDateTime::currentDateTime(), QString()};
    QElapsedTimer clock;
    clock.start();
    ModuleOutcome outcome;
    outcome.target = options.targets.isEmpty() ? BatchTarget{options.address, options.port}
                                               : options.targets.constFirst();
    outcome.verdict = ModuleVerdict::Interrupted;
    outcome.failedPhase = QStringLiteral("search");
    QString imageName;
    const auto recordOutcome = [&]() -> bool {
        outcome.seconds = clock.elapsed() / 1000.0;
        HistoryAttempt a = attempt;
        a.imageName = imageName;
        QString why;
        if (recordAndWait(recorder, historyRecordFor(outcome, a), kHistoryWaitMs, &why))
            return true;
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", historyNotStoredLine(why).toUtf8().constData());
        return false;
    };

    // Ctrl+C or SIGTERM: during an update, up to its verdict, the update
    // stops at its next step and ends as a failure (NG, advice, exit 1);
    // before the update has begun nothing has been written and the run ends
    // as "not updated". Once the verdict is given the signal changes
    // nothing: the program is about to exit with that verdict. The session
    // decides on its thread, where the update's state lives; the lines it
    // logged before are printed first, since its answer is queued behind
    // them.
    // The record's wait after the verdict runs the event loop: a signal
    // there changes nothing either.
    bool ended = false;
    installInterruptHandler(&app, [&session, &outcome, &recordOutcome, &ended] {
        if (ended)
            return;
        session.abort([&outcome, &recordOutcome, &ended](Session::AbortOutcome abortOutcome) {
            if (ended)
                return;
            if (abortOutcome == Session::AbortOutcome::Aborting) {
                std::fputs("\n中断します...\n", stderr);
            } else if (abortOutcome == Session::AbortOutcome::NotStarted) {
                std::fputs("\n中断しました。\n", stderr);
                std::fflush(stdout);
                // Nothing was written; the attempt is recorded as such.
                outcome.verdict = ModuleVerdict::Interrupted;
                recordOutcome();
                std::fflush(stderr);
                std::_Exit(ExitNotUpdated);
            }
        });
    });

    const auto quit = [&app](const CoreStatus &) { app.quit(); };
    const auto update = [&session, &status, &app, &outcome](const CoreStatus &found) {
        readSearchOutcome(found, &outcome);
        if (!found.updateEnabled) {
            app.quit();
            return;
        }
        // What the update writes, for its record.
        session.readImage([&outcome](const FirmwareImage &image) {
            outcome.imageSent = true;
            outcome.imageCrc = image.crc();
            outcome.imageSha256 = imageAreaSha256(image);
        });
        session.startUpdate(UpdateOrder(), [&status, &app, &outcome](const CoreStatus &s) {
            readUpdateOutcome(s, &outcome);
            status = s.lastUpdateOk ? ExitUpdated : ExitFailed;
            app.quit();
        });
    };
    session.setDisplay(DisplayFlags{options.debug, options.txLog, options.rxLog});
    // The X-Port's MAC names the module in the history, as in a fleet run.
    session.queryXPortMac(outcome.target.address, [&outcome](const CoreStatus &s) { outcome.mac = s.xportMac; });
    const auto search = [&session, update, &imageName](const CoreStatus &s) {
        imageName = s.imageName;
        session.findModule(update);
    };
    if (!options.image.isEmpty()) {
        imageName = options.image;
        session.loadImageFile(options.image, [search, quit, &outcome](const CoreStatus &s) {
            if (s.lastLoadFailed) {
                outcome.verdict = ModuleVerdict::Error;
                outcome.failedPhase = QStringLiteral("image");
                quit(s);
            } else {
                search(s);
            }
        });
    } else {
        search(CoreStatus());
    }
    app.exec();
    ended = true;
    const bool stored = recordOutcome();
    return historyExitStatus(status, stored, options.historyRequired);
}
