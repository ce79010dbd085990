// The controller's R/W module commands, carried out by its RwProtocol; the
// texts read go to RomVersion and ModelName.

#include "flashwrrxcont.h"

std::uint8_t TFlashWrRXCont::RwFrameSum(const std::uint8_t *frame) { return RwProtocol::frameSum(frame); }

bool TFlashWrRXCont::GetRomVersion(bool show) { return rw().readRomVersion(show, RomVersion); }

bool TFlashWrRXCont::GetModelName(bool show) { return rw().readModelName(show, ModelName); }

bool TFlashWrRXCont::SetOperationMode(bool flag, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                      std::uint16_t value)
{
    return rw().setOperationMode(flag, byte1, byte2, byte3, value);
}

bool TFlashWrRXCont::SetProgMode() { return rw().setProgMode(); }

bool TFlashWrRXCont::ProbeRw() { return rw().probe(RomVersion); }

bool TFlashWrRXCont::WaitRwResponse(int count) { return rw().waitResponse(count); }
