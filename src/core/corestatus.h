#pragma once
// Copies of the core's state for a front end that runs it on a session:
// what the window shows or decides by, and the settings its dialog edits.
// Plain values, made on the core's thread and handed over whole.

#include "core/displayflags.h"
#include "core/envsettings.h"
#include "core/events/coreevents.h"
#include "core/settings/tcpipparams.h"

#include <QString>
#include <cstdint>

struct CoreStatus {
    bool updateEnabled = false;   // the search's verdict
    QString errorMessage;         // shown by the update command when not enabled
    bool lastUpdateOk = false;    // the last update ran to "OK"
    int failPhase = 0;
    UpdateStep failedStep = UpdateStep::None;
    // The module's ROM version and model as it last answered them (blanks
    // kept, empty when never read).
    QString romVersion;
    QString modelName;
    QString droppedFile;          // the last file handed to the loader
    QString imageName;            // the loaded file; empty = the built-in image
    std::uint16_t imageCrc = 0;
    // The last dropped file was refused and the image is the one from
    // before it; cleared by a good drop or once the user accepts the kept
    // image for an update.
    bool lastLoadFailed = false;
    // The last update command was held back because of that, so that the
    // front end can ask; or it ran the update (the search let it).
    bool updateHeld = false;
    bool updateRan = false;
    QString xportMac; // the X-Port's MAC address as last asked; empty: no answer
    // Where the module is, as the search left it.
    TcpIpParams tcpIp;
    int speedIndex = 0;
    bool rewriteMode = false;
    // The image's user area: its first address and the buffer's size.
    std::uint32_t imageAreaStart = 0;
    int imageSize = 0;
    QByteArray deviceCode; // of the MCU the boot-mode protocol is set for
};

// The environment settings record and the window's setting fields.
struct CoreSettings {
    EnvironmentSettings env;
    DisplayFlags display;
    int resWaitTime = 1000;  // ms after program mode and after the restart
    bool cpuProgram = true;  // user boot mode: the R/W module's own boot program
    bool init = false;       // initialise the EEPROM after an update
    bool initScanMode = false;
};
