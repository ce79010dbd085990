// The controller's boot-mode operations, carried out by its BootProtocol
// for the MCU of the settings.

#include "flashwrrxcont.h"

// Every method below goes through here, so the device row is chosen anew on each call and a
// changed fCPUType counts from the next operation.
BootProtocol &TFlashWrRXCont::boot()
{
    boot_.setDevice(DeviceFor(EnvSettings.fCPUType));
    return boot_;
}

bool TFlashWrRXCont::WaitAck(std::uint8_t expected, int timeoutMs) { return boot().waitAck(expected, timeoutMs); }

// No buffer size is passed, so the caller must have room for the largest framed reply: code, size
// byte, 255 data bytes and checksum, 258 bytes.
bool TFlashWrRXCont::WaitResponse(std::uint8_t code, int timeoutMs, std::uint8_t *buffer, int &length)
{
    return boot().waitResponse(code, timeoutMs, buffer, length);
}

bool TFlashWrRXCont::WaitLongResponse(std::uint8_t code, int timeoutMs, int &length)
{
    return boot().waitLongResponse(code, timeoutMs, length);
}

bool TFlashWrRXCont::WaitStatusByte(int timeoutMs, std::uint8_t &value)
{
    return boot().waitStatusByte(timeoutMs, value);
}

bool TFlashWrRXCont::SendCommand(std::uint8_t command, std::uint8_t expected)
{
    return boot().command(command, expected);
}

// Takes request and reply codes separately, for example 0x4B and 0x5B for the user area sum; the
// named inquiries pass one Inquiry value instead.
bool TFlashWrRXCont::Inquire(std::uint8_t command, std::uint8_t code, std::uint8_t *buffer, int &length)
{
    return boot().inquire(command, code, buffer, length);
}

// One masked range fits this signature. SendIdCode also masks the checksum of a secret frame, so
// secret ID codes belong there.
void TFlashWrRXCont::SendBootFrame(const std::uint8_t *frame, int count, int maskFrom, int maskCount)
{
    boot().sendFrame(frame, count, maskFrom, maskCount);
}

// ---- Set-up ------------------------------------------------------------------

bool TFlashWrRXCont::MatchBitRate() { return boot().matchBitRate(); }
// Reads exactly four characters of code. The reply that counts as success depends on the device
// row: 0x46 for RX231, 0x06 for the others.
bool TFlashWrRXCont::SelectDevice(const char *code) { return boot().selectDevice(code); }
bool TFlashWrRXCont::SelectClockMode(std::uint8_t mode) { return boot().selectClockMode(mode); }

// Both values are scaled: 115200 bit/s is passed as 1152 and 12 MHz as 1200. The link changes
// speed only after the device has accepted.
bool TFlashWrRXCont::SelectNewBitRate(std::uint16_t bitRate100, std::uint16_t frequency100, std::uint8_t ratio1,
                                      std::uint8_t ratio2)
{
    return boot().selectNewBitRate(bitRate100, frequency100, ratio1, ratio2);
}

// EnvSettings goes by value, so the fixed ratios 2 and 1 filled in for RX231 stay in the session's
// copy. DeviceCode is separate from fCPUType, and both must name the same MCU.
bool TFlashWrRXCont::StartBootSession() { return boot().startSession(DeviceCode, EnvSettings); }
// True covers two states: already unlocked, or an ID code still required. Callers must look at
// status, which is 0 when no reply came in time.
bool TFlashWrRXCont::EnterProgEraseState(std::uint8_t &status) { return boot().enterProgEraseState(status); }
bool TFlashWrRXCont::SendIdCode(const std::uint8_t *idCode, bool secret) { return boot().sendIdCode(idCode, secret); }
// Sends no code if the device is already unlocked; otherwise cpuProg picks which of two built-in
// codes goes first, and the other follows if that fails.
bool TFlashWrRXCont::CheckIdCode(bool cpuProg) { return boot().checkIdCode(cpuProg); }

// ---- Inquiries ---------------------------------------------------------------

bool TFlashWrRXCont::InquireSupportedDevices(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::SupportedDevices, buffer, length);
}
bool TFlashWrRXCont::InquireClockModes(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::ClockModes, buffer, length);
}
bool TFlashWrRXCont::InquireMultiplicationRatios(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::MultiplicationRatios, buffer, length);
}
bool TFlashWrRXCont::InquireOperatingFrequencies(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::OperatingFrequencies, buffer, length);
}
bool TFlashWrRXCont::InquireUserBootArea(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::UserBootArea, buffer, length);
}
bool TFlashWrRXCont::InquireUserArea(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::UserArea, buffer, length);
}
bool TFlashWrRXCont::InquireWriteSize(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::WriteSize, buffer, length);
}
bool TFlashWrRXCont::InquireDataAreaAvailability(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::DataAreaAvailability, buffer, length);
}
bool TFlashWrRXCont::InquireDataArea(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::DataArea, buffer, length);
}
bool TFlashWrRXCont::InquireBootProgramStatus(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::BootProgramStatus, buffer, length);
}

// ---- Commands ----------------------------------------------------------------

bool TFlashWrRXCont::SelectUserBootAreaProgram() { return boot().selectUserBootAreaProgram(); }
bool TFlashWrRXCont::SelectUserAreaProgram() { return boot().selectUserAreaProgram(); }
bool TFlashWrRXCont::Program256(std::uint32_t address, const std::uint8_t *data)
{
    return boot().program256(address, data);
}
bool TFlashWrRXCont::SelectErase() { return boot().selectErase(); }
// For devices that erase by number: 0 to 29 on RX630 and RX63T. RX231 takes EraseBlockAt, with
// 2048-byte blocks.
bool TFlashWrRXCont::EraseBlock(std::uint8_t block) { return boot().eraseBlock(block); }
bool TFlashWrRXCont::EraseBlockAt(std::uint32_t address) { return boot().eraseBlockAt(address); }

// The reply wraps the data in a code, a four-byte size and a checksum, so 256 data bytes give a
// length of 262.
bool TFlashWrRXCont::ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t size, int &length,
                                bool cpuProg)
{
    return boot().readMemory(area, address, size, length, cpuProg);
}

bool TFlashWrRXCont::UserBootAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::UserBootAreaSum, buffer, length);
}
bool TFlashWrRXCont::UserAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::UserAreaSum, buffer, length);
}
bool TFlashWrRXCont::DataAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return boot().inquire(Inquiry::DataAreaSum, buffer, length);
}
bool TFlashWrRXCont::UserBootAreaBlankCheck() { return boot().userBootAreaBlankCheck(); }
bool TFlashWrRXCont::UserAreaBlankCheck() { return boot().userAreaBlankCheck(); }
// Lock-bit frames carry just the low three address bytes: 0xFFFF8000 goes out as FF 80 00.
bool TFlashWrRXCont::ReadLockBitStatus(std::uint32_t address, std::uint8_t &status)
{
    return boot().readLockBitStatus(address, status);
}
bool TFlashWrRXCont::ProgramLockBit(std::uint32_t address) { return boot().programLockBit(address); }
bool TFlashWrRXCont::EnableLockBit() { return boot().enableLockBit(); }
bool TFlashWrRXCont::DisableLockBit() { return boot().disableLockBit(); }
bool TFlashWrRXCont::RestartRwModule() { return boot().restart(); }
