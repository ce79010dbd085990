// The engine's steps for one image: the plans for the device, ROM size and
// image, carried out by a FlashEngine whose progress goes to the view.

#include "imageflasher.h"

#include "../boot/bootprotocol.h"
#include "../image/firmwareimage.h"
#include "../view.h"

ImageFlasher::ImageFlasher(BootProtocol &boot, const FirmwareImage &image, IView *view)
    : boot_(boot), image_(image), engine_(boot)
{
    engine_.setProgressHandler([view](const FlashProgress &p) {
        if (!view)
            return;
        if (p.kind == FlashProgress::Gauge)
            view->setGauge(p.percent);
        else
            view->setAddressDisplay(QStringLiteral("%1").arg(p.address, 8, 16, QLatin1Char('0')).toUpper());
    });
}

std::vector<ProgramUnit> ImageFlasher::units(bool cpuProg) const
{
    return PlanProgram(image_.bytes(), image_.areaStart(),
                       EngineAreaSize(image_.areaStart(), image_.areaEnd(), cpuProg));
}

bool ImageFlasher::eraseUserArea(bool cpuProg)
{
    return engine_.erase(PlanErase(boot_.device(), image_.areaStart(), image_.areaEnd(), cpuProg));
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
