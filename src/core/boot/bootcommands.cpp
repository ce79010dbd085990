// Boot-mode commands of the programming/erasure state: 256-byte programming
// frames, erasure, memory read, lock bits, and the user boot program's CRC.

#include "core/boot/bootprotocol.h"

#include "core/link/link.h"

namespace {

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
    frame[6] = Boot::checksum(frame, 6);
}

} // namespace

bool BootProtocol::program256(std::uint32_t address, const std::uint8_t *data)
{
    std::uint8_t frame[6 + UnitSize];
    frame[0] = Boot::CmdProgram;
    putBigEndian32(frame + 1, address);
    int count = 5;
    if (address != Boot::ProgramEndAddress) {
        // A data frame without data would send whatever the stack holds.
        if (!data)
            return false;
        for (int i = 0; i < UnitSize; ++i)
            frame[count++] = data[i];
    }
    frame[count] = Boot::checksum(frame, count);
    ++count;
    sendFrame(frame, count);
    return waitAck(Boot::Ack, timing_->bootCommandTimeout);
}

bool BootProtocol::eraseBlock(std::uint8_t block)
{
    std::uint8_t frame[4] = {Boot::CmdEraseBlock, 0x01, block};
    frame[3] = Boot::checksum(frame, 3);
    sendFrame(frame, sizeof frame);
    return waitAck(Boot::Ack, timing_->bootCommandTimeout);
}

bool BootProtocol::eraseBlockAt(std::uint32_t address)
{
    std::uint8_t frame[7] = {Boot::CmdEraseBlockAt, 0x04};
    putBigEndian32(frame + 2, address);
    frame[6] = Boot::checksum(frame, 6);
    sendFrame(frame, sizeof frame);
    return waitAck(Boot::Ack, timing_->bootCommandTimeout);
}

bool BootProtocol::readMemory(std::uint8_t area, std::uint32_t address, std::uint32_t size, int &length,
                              bool cpuProg)
{
    // In user boot mode the read goes through the user boot program's own
    // command; the reply has the ordinary memory read form either way.
    std::uint8_t frame[12] = {static_cast<std::uint8_t>(cpuProg ? Boot::CmdUserBootRead : Boot::CmdReadMemory), 0x09,
                              area};
    putBigEndian32(frame + 3, address);
    putBigEndian32(frame + 7, size);
    frame[11] = Boot::checksum(frame, 11);
    sendFrame(frame, sizeof frame);
    return waitLongResponse(Boot::RespMemory, timing_->bootMemoryReadTimeout, length);
}

bool BootProtocol::readLockBitStatus(std::uint32_t address, std::uint8_t &status)
{
    std::uint8_t frame[7];
    buildLockBitFrame(frame, Boot::CmdReadLockBit, address);
    sendFrame(frame, sizeof frame);
    return waitStatusByte(timing_->bootCommandTimeout, status);
}

bool BootProtocol::programLockBit(std::uint32_t address)
{
    std::uint8_t frame[7];
    buildLockBitFrame(frame, Boot::CmdProgramLockBit, address);
    sendFrame(frame, sizeof frame);
    return waitAck(Boot::Ack, timing_->bootCommandTimeout);
}

bool BootProtocol::readFlashCrc(std::uint16_t &crc)
{
    link_.ring().clear();
    const std::uint8_t command = Boot::CmdUserBootCrc;
    link_.send(&command, 1);
    if (!link_.waitForBytes(3, timing_->bootCommandTimeout))
        return false;
    if (link_.ring().take() != Boot::CmdUserBootCrc)
        return false;
    const std::uint8_t hi = link_.ring().take();
    const std::uint8_t lo = link_.ring().take();
    crc = std::uint16_t(hi << 8 | lo);
    return true;
}
