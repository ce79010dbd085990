#pragma once
// The product version shown in the version dialog, and the timer set-up
// done once at start-up.

#include <QString>

// The four-part product version the build was configured with.
QString productVersion();

// The system's finest timer period for the rest of the run (Windows: 1 ms
// instead of 15.6; nothing to ask for on POSIX, where the waits' precise
// timers are enough). Needs the application object, whose end gives the
// period back.
void setTimerResolution();
