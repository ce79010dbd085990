// Boot-mode commands of the programming/erasure state: area selection,
// 256-byte programming frames, erasure, memory read, sums, blank checks,
// lock bits and the restart that ends an update in user boot mode.

#include "flashwrrxcont.h"

namespace {

constexpr std::uint32_t EndAddress = 0xFFFFFFFFu;

void putBigEndian32(std::uint8_t *out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Lock-bit frames: code, size 4, area byte 0x01, then the low three bytes
// of the address only.
void buildLockBitFrame(std::uint8_t (&frame)[7], std::uint8_t code, std::uint32_t address)
{
    frame[0] = code;
    frame[1] = 0x04;
    frame[2] = 0x01;
    frame[3] = static_cast<std::uint8_t>(address >> 16);
    frame[4] = static_cast<std::uint8_t>(address >> 8);
    frame[5] = static_cast<std::uint8_t>(address);
    frame[6] = TFlashWrRXCont::BootSum(frame, 6);
}

} // namespace

bool TFlashWrRXCont::SelectUserBootAreaProgram() { return SendCommand(0x42, 0x06); }

bool TFlashWrRXCont::SelectUserAreaProgram() { return SendCommand(0x43, 0x06); }

bool TFlashWrRXCont::Program256(std::uint32_t address, const std::uint8_t *data)
{
    std::uint8_t frame[6 + UnitSize];
    frame[0] = 0x50;
    putBigEndian32(frame + 1, address);
    int count = 5;
    if (address != EndAddress) {
        // A data frame without data would send whatever the stack holds.
        if (!data)
            return false;
        for (int i = 0; i < UnitSize; ++i)
            frame[count++] = data[i];
    }
    frame[count] = BootSum(frame, count);
    ++count;
    SendBootFrame(frame, count);
    return WaitAck(0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::SelectErase() { return SendCommand(0x48, 0x06); }

bool TFlashWrRXCont::EraseBlock(std::uint8_t block)
{
    std::uint8_t frame[4] = {0x58, 0x01, block};
    frame[3] = BootSum(frame, 3);
    SendBootFrame(frame, sizeof frame);
    return WaitAck(0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::EraseBlockAt(std::uint32_t address)
{
    std::uint8_t frame[7] = {0x59, 0x04};
    putBigEndian32(frame + 2, address);
    frame[6] = BootSum(frame, 6);
    SendBootFrame(frame, sizeof frame);
    return WaitAck(0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::ReadMemory(std::uint8_t area, std::uint32_t address, std::uint32_t size, int &length,
                                bool cpuProg)
{
    // In user boot mode the read goes through the user boot program's own
    // command; the reply has the ordinary memory read form either way.
    std::uint8_t frame[12] = {static_cast<std::uint8_t>(cpuProg ? 0xFF : 0x52), 0x09, area};
    putBigEndian32(frame + 3, address);
    putBigEndian32(frame + 7, size);
    frame[11] = BootSum(frame, 11);
    SendBootFrame(frame, sizeof frame);
    return WaitLongResponse(0x52, MemoryReadTimeout, length);
}

bool TFlashWrRXCont::UserBootAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return Inquire(0x4A, 0x5A, buffer, length);
}

bool TFlashWrRXCont::UserAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return Inquire(0x4B, 0x5B, buffer, length);
}

bool TFlashWrRXCont::DataAreaSumCheck(std::uint8_t *buffer, int &length)
{
    return Inquire(0x61, 0x71, buffer, length);
}

bool TFlashWrRXCont::UserBootAreaBlankCheck() { return SendCommand(0x4C, 0x06); }

bool TFlashWrRXCont::UserAreaBlankCheck() { return SendCommand(0x4D, 0x06); }

bool TFlashWrRXCont::ReadLockBitStatus(std::uint32_t address, std::uint8_t &status)
{
    std::uint8_t frame[7];
    buildLockBitFrame(frame, 0x71, address);
    SendBootFrame(frame, sizeof frame);
    return WaitStatusByte(BootCommandTimeout, status);
}

bool TFlashWrRXCont::ProgramLockBit(std::uint32_t address)
{
    std::uint8_t frame[7];
    buildLockBitFrame(frame, 0x77, address);
    SendBootFrame(frame, sizeof frame);
    return WaitAck(0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::EnableLockBit() { return SendCommand(0x7A, 0x06); }

bool TFlashWrRXCont::DisableLockBit() { return SendCommand(0x75, 0x06); }

bool TFlashWrRXCont::RestartRwModule() { return SendCommand(0x9D, 0x9D); }
