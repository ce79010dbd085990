#pragma once
// The one wait primitive of the program. Every polling pass of every wait
// runs the event loop through Pump(): it returns as soon as a socket has
// reported new bytes or a state change (Wake), and at the latest after
// `maxMs`. Fixed protocol pauses use Sleep(), which also runs the loop.
// Nothing ever blocks the GUI thread and nothing spins without waiting.

#include <vector>

class QEventLoop;

class EventPump {
public:
    // Runs a local event loop for up to `ms`. With `wakeable`, the loop is
    // pushed on that stack while it runs, so that a wake-up can end the
    // innermost one early (quit()).
    static void RunLoop(int ms, std::vector<QEventLoop *> *wakeable);
    // Let pending events run, then run the event loop until Wake() is
    // called or `maxMs` milliseconds have passed.
    static void Pump(int maxMs = 10);
    // Run the event loop for `ms` milliseconds; Wake() does not shorten it.
    static void Sleep(int ms);
    // Let pending events run once (ProcessMessages).
    static void ProcessEvents();
    // Called by socket handlers when bytes or a state change arrived.
    static void Wake();
};
