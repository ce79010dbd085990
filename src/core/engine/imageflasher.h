#pragma once
// ImageFlasher: the engine's steps for one image on the module's boot-mode
// protocol (its device row decides the erase layout), with the progress
// shown on the view's gauge and address display.

#include "flashengine.h"

class FirmwareImage;
class IView;

class ImageFlasher {
public:
    ImageFlasher(BootProtocol &boot, const FirmwareImage &image, IView *view);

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
};
