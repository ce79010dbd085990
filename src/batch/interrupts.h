#pragma once
// Ctrl+C (SIGINT) and SIGTERM in batch mode: the handler only writes a byte
// into a socket pair; `onInterrupt` runs from the event loop of the thread
// that installed it, once per signal.

#include <QObject>
#include <functional>

bool InstallInterruptHandler(QObject *context, std::function<void()> onInterrupt);
