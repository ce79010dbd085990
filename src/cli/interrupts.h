#pragma once
// Ctrl+C in batch mode (and what means "stop" on each system: SIGTERM on
// POSIX; Ctrl+Break and closing the console on Windows; see
// platform/console.h): `onInterrupt` runs from the event loop of the
// thread that installed it, once per interrupt, until `context` goes.
// Interrupts after that are ignored, so a run that has given its verdict
// exits with that verdict's status. `context` is the application object:
// nothing of the handler outlives main.

#include <QObject>
#include <functional>

bool installInterruptHandler(QObject *context, std::function<void()> onInterrupt);
