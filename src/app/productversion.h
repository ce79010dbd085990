#pragma once
// The product version shown in the version dialog, and the timer set-up
// done once at start-up.

#include <QString>

// The four-part product version the build was configured with.
QString GetProductVersion();

// Nothing to do here: there is no system-wide timer period to request on
// this platform, and the waits already use precise timers (link/waiter.cpp).
void SetTimerResolution();
