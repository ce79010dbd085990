#pragma once
// Asking a child process to stop or to report, the way each system lets one
// program do it to another: POSIX sends signals. On Windows a console
// program takes Ctrl+C and Ctrl+Break from its console: the child has one of
// its own (QProcess gives every console child a new one), which the test
// joins for the moment of sending; the simulator's state is asked for
// through a named event. childsignals_posix.cpp and childsignals_win.cpp.

#include <QMetaType>
#include <QProcess>
#include <QString>

namespace ChildSignals {

enum class Request {
    Interrupt, // SIGINT; Windows: Ctrl+C
    Terminate, // SIGTERM; Windows: Ctrl+Break
    WriteState, // the simulator's "write your state now": SIGUSR1; Windows: the event zp4-devsim-state-<pid>
};

// How the request is made on this system ("SIGTERM", "Ctrl+Break"), for
// the names of data rows.
QString name(Request request);

enum class Result {
    Sent,
    Unsupported, // this system cannot deliver it to another process: the test skips
    Failed,      // it could have, but did not: the test fails
};

// Delivers `request` to the running `child`; anything but Sent comes with
// the reason in `why`.
Result send(QProcess &child, Request request, QString *why);

// Ends the simulator executable (or another child that stops cleanly on an
// interrupt) so that it writes its dumps and state: SIGTERM on POSIX, Ctrl+C
// on Windows (the request every Windows delivers, Wine's included). Killed
// when it has not ended within `timeoutMs`; true when it ended by itself.
bool stopCleanly(QProcess &child, int timeoutMs = 10000);

} // namespace ChildSignals

Q_DECLARE_METATYPE(ChildSignals::Request)

// In a test function (it uses Qt Test's macros): sends `request` to
// `process` (a QProcess), skips the test with the reason where this system
// cannot deliver it, fails where it was not delivered.
#define ZP4_SEND_TO_CHILD(process, request)                                                                            \
    do {                                                                                                              \
        QString zp4Why;                                                                                               \
        switch (ChildSignals::send((process), (request), &zp4Why)) {                                                  \
        case ChildSignals::Result::Sent:                                                                              \
            break;                                                                                                    \
        case ChildSignals::Result::Unsupported:                                                                       \
            QSKIP(qPrintable(zp4Why));                                                                                \
        case ChildSignals::Result::Failed:                                                                            \
            QFAIL(qPrintable(zp4Why));                                                                                \
        }                                                                                                             \
    } while (false)
