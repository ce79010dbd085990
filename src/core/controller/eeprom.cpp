// The controller's EEPROM maintenance commands, carried out by its
// RwProtocol.

#include "flashwrrxcont.h"

// Passes the EEPROM commands to the controller's RwProtocol through rw(), which sets its frame log
// from DispTxInfo on every call, so a changed flag counts from the next command.
RwProtocol &TFlashWrRXCont::rw()
{
    rw_.setFrameLog(DispTxInfo != 0);
    return rw_;
}

bool TFlashWrRXCont::EepromInitCmd(bool scanMode) { return rw().eepromInit(scanMode); }

bool TFlashWrRXCont::EepromReadCmd(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer)
{
    return rw().eepromRead(area, count, buffer);
}

bool TFlashWrRXCont::EepromWriteCmd(std::uint8_t area, std::uint8_t count, const std::uint8_t *words)
{
    return rw().eepromWrite(area, count, words);
}
