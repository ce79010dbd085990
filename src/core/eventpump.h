#pragma once
// Running the event loop where the program must pause without blocking it:
// the fixed pauses of the update sequence and the start-up search, and the
// local loop every wait's polling pass runs (Waiter in link/waiter.h).

#include <vector>

class QEventLoop;

class EventPump {
public:
    // Runs a local event loop for up to `ms`. With `wakeable`, the loop is
    // pushed on that stack while it runs, so that a wake-up can end the
    // innermost one early (quit()).
    static void RunLoop(int ms, std::vector<QEventLoop *> *wakeable);
    // Runs the event loop for `ms` milliseconds.
    static void Sleep(int ms);
    // Lets pending events run once (ProcessMessages).
    static void ProcessEvents();
};
