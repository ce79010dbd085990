// Boot-mode inquiries: each one is a one-byte command answered by a framed
// response that lands whole in the caller's 258-byte buffer.

#include "flashwrrxcont.h"

// Pairs each inquiry's command byte with the response code that Inquire() is to expect, and
// returns its result unchanged. The code is the command plus 0x10 throughout. No buffer size is
// passed on, so too small a buffer goes unnoticed here.
bool TFlashWrRXCont::InquireSupportedDevices(std::uint8_t *buffer, int &length)
{
    return Inquire(0x20, 0x30, buffer, length);
}

bool TFlashWrRXCont::InquireClockModes(std::uint8_t *buffer, int &length)
{
    return Inquire(0x21, 0x31, buffer, length);
}

bool TFlashWrRXCont::InquireMultiplicationRatios(std::uint8_t *buffer, int &length)
{
    return Inquire(0x22, 0x32, buffer, length);
}

bool TFlashWrRXCont::InquireOperatingFrequencies(std::uint8_t *buffer, int &length)
{
    return Inquire(0x23, 0x33, buffer, length);
}

bool TFlashWrRXCont::InquireUserBootArea(std::uint8_t *buffer, int &length)
{
    return Inquire(0x24, 0x34, buffer, length);
}

bool TFlashWrRXCont::InquireUserArea(std::uint8_t *buffer, int &length)
{
    return Inquire(0x25, 0x35, buffer, length);
}

bool TFlashWrRXCont::InquireWriteSize(std::uint8_t *buffer, int &length)
{
    // The commands are not consecutive: 0x27 comes after 0x25, so a byte cannot be worked out from
    // a method's position.
    return Inquire(0x27, 0x37, buffer, length);
}

bool TFlashWrRXCont::InquireDataAreaAvailability(std::uint8_t *buffer, int &length)
{
    return Inquire(0x2A, 0x3A, buffer, length);
}

bool TFlashWrRXCont::InquireDataArea(std::uint8_t *buffer, int &length)
{
    return Inquire(0x2B, 0x3B, buffer, length);
}

bool TFlashWrRXCont::InquireBootProgramStatus(std::uint8_t *buffer, int &length)
{
    // Far from the 0x2x commands, the same step holds: 0x4F + 0x10 = 0x5F.
    return Inquire(0x4F, 0x5F, buffer, length);
}
