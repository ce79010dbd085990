#pragma once
// ImageFlasher: the engine's steps for one image on the module's boot-mode
// protocol (its device row decides the erase layout), its progress told as
// events of the phase in hand.

#include "core/engine/flashengine.h"

#include "core/events/coreevents.h"

class FirmwareImage;

class ImageFlasher {
public:
    // `events` may be null: nothing is told.
    ImageFlasher(BootProtocol &boot, const FirmwareImage &image, CoreEvents *events);
    // The phase the progress events name.
    void setPhase(UpdatePhaseId phase) { phase_ = phase; }

    bool eraseUserArea(bool cpuProg);
    bool writeImage(bool showAddress, bool cpuProg);
    bool verifyImage(bool showAddress, bool cpuProg);
    // The module's CRC of its flash against the image's.
    bool checkFlashCrc();

private:
    std::vector<ProgramUnit> units(bool cpuProg) const;

    BootProtocol &boot_;
    const FirmwareImage &image_;
    FlashEngine engine_;
    UpdatePhaseId phase_ = UpdatePhaseId::Erase;
    int percent_ = 0;
};
