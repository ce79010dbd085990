// The controller's engine operations: the plans for the configured MCU,
// ROM size and image, carried out by a FlashEngine whose progress goes to
// the view's gauge and address display.

#include "flashwrrxcont.h"

#include "../engine/flashengine.h"
#include "../view.h"

namespace {

FlashEngine engineFor(TFlashWrRXCont &c)
{
    FlashEngine engine(c.boot());
    IView *v = c.View();
    engine.setProgressHandler([v](const FlashProgress &p) {
        if (!v)
            return;
        if (p.kind == FlashProgress::Gauge)
            v->setGauge(p.percent);
        else
            v->setAddressDisplay(QStringLiteral("%1").arg(p.address, 8, 16, QLatin1Char('0')).toUpper());
    });
    return engine;
}

std::vector<ProgramUnit> unitsFor(const TFlashWrRXCont &c, bool cpuProg)
{
    return PlanProgram(c.ImageBuffer, c.UserAreaStart, EngineAreaSize(c.UserAreaStart, c.UserAreaEnd, cpuProg));
}

} // namespace

bool TFlashWrRXCont::EraseUserArea(bool cpuProg)
{
    return engineFor(*this).erase(PlanErase(DeviceFor(EnvSettings.fCPUType), UserAreaStart, UserAreaEnd, cpuProg));
}

bool TFlashWrRXCont::WriteImage(bool showAddress, bool cpuProg)
{
    return engineFor(*this).program(unitsFor(*this, cpuProg), ImageBuffer, showAddress);
}

bool TFlashWrRXCont::VerifyImage(bool showAddress, bool cpuProg)
{
    return engineFor(*this).verify(unitsFor(*this, cpuProg), ImageBuffer, showAddress, cpuProg);
}

bool TFlashWrRXCont::CheckFlashCrc() { return engineFor(*this).checkCrc(CalcImageCrc()); }
