// The engine's steps for one image: the plans for the device, ROM size and
// image, carried out by a FlashEngine whose progress goes out as events.

#include "core/engine/imageflasher.h"

#include "core/boot/bootprotocol.h"
#include "core/image/firmwareimage.h"

ImageFlasher::ImageFlasher(BootProtocol &boot, const FirmwareImage &image, CoreEvents *events)
    : boot_(boot), image_(image), engine_(boot)
{
    // The handler keeps this object's address inside its own engine, so the object must stay where
    // it was built, and `events` must outlive it. The phase is read as each event goes out, so
    // setPhase has to come before the step it names.
    engine_.setProgressHandler([this, events](const FlashProgress &p) {
        if (!events)
            return;
        ProgressEvent e;
        e.phase = phase_;
        if (p.kind == FlashProgress::Gauge) {
            percent_ = p.percent;
            e.done = p.percent;
        } else {
            // An address report has no percentage of its own, so it repeats the last gauge value.
            e.done = percent_;
            e.hasAddress = true;
            e.address = p.address;
        }
        emit events->progress(e);
    });
}

std::vector<ProgramUnit> ImageFlasher::units(bool cpuProg) const
{
    return planProgram(image_.bytes(), image_.areaStart(),
                       engineAreaSize(image_.areaStart(), image_.areaEnd(), cpuProg));
}

bool ImageFlasher::eraseUserArea(bool cpuProg)
{
    return engine_.erase(planErase(boot_.device(), image_.areaStart(), image_.areaEnd(), cpuProg));
}

bool ImageFlasher::writeImage(bool showAddress, bool cpuProg)
{
    return engine_.program(units(cpuProg), image_.bytes(), showAddress);
}

bool ImageFlasher::verifyImage(bool showAddress, bool cpuProg)
{
    return engine_.verify(units(cpuProg), image_.bytes(), showAddress, cpuProg);
}

bool ImageFlasher::checkFlashCrc() { return engine_.checkCrc(image_.crc()); }
