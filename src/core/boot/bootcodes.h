#pragma once
// The RX boot-mode protocol's numbers: command opcodes, the codes of the
// responses, and the boot program's status and error names.

#include <QString>
#include <cstdint>

namespace Boot {

// Host commands.
enum Command : std::uint8_t {
    CmdSelectDevice = 0x10,
    CmdSelectClockMode = 0x11,
    CmdInquireDevices = 0x20,
    CmdInquireClockModes = 0x21,
    CmdInquireRatios = 0x22,
    CmdInquireFrequencies = 0x23,
    CmdInquireUserBootArea = 0x24,
    CmdInquireUserArea = 0x25,
    CmdInquireWriteSize = 0x27,
    CmdInquireDataAreaAvailability = 0x2A,
    CmdInquireDataArea = 0x2B,
    CmdNewBitRate = 0x3F,
    CmdProgEraseState = 0x40,
    CmdSelectUserBootAreaProgram = 0x42,
    CmdSelectUserAreaProgram = 0x43,
    CmdSelectErase = 0x48,
    CmdUserBootAreaSumCheck = 0x4A,
    CmdUserAreaSumCheck = 0x4B,
    CmdUserBootAreaBlankCheck = 0x4C,
    CmdUserAreaBlankCheck = 0x4D,
    CmdInquireBootStatus = 0x4F,
    CmdProgram = 0x50,
    CmdReadMemory = 0x52,
    CmdEraseBlock = 0x58,
    CmdEraseBlockAt = 0x59,
    CmdIdCode = 0x60,
    CmdDataAreaSumCheck = 0x61,
    CmdReadLockBit = 0x71,
    CmdDisableLockBit = 0x75,
    CmdProgramLockBit = 0x77,
    CmdEnableLockBit = 0x7A,
    // Commands of the module's own user boot program.
    CmdUserBootRestart = 0x9D,
    CmdUserBootCrc = 0x9F,
    CmdUserBootRead = 0xFF,
};

// Single-byte replies.
constexpr std::uint8_t Ack = 0x06;
constexpr std::uint8_t ProtectionDisabled = 0x26; // ID code accepted (not RX231)
constexpr std::uint8_t IdCodeRequired = 0x16;     // programming/erasure state asks for the ID code
constexpr std::uint8_t StatusError = 0xF1;        // lock-bit status reply that is an error
constexpr std::uint8_t MatchZero = 0x00;          // bit-rate matching
constexpr std::uint8_t MatchConfirm = 0x55;
constexpr std::uint8_t MatchConfirmed = 0xE6;

// Framed responses: code, size, data, sum.
enum Response : std::uint8_t {
    RespDevices = 0x30,
    RespClockModes = 0x31,
    RespRatios = 0x32,
    RespFrequencies = 0x33,
    RespUserBootArea = 0x34,
    RespUserArea = 0x35,
    RespWriteSize = 0x37,
    RespDataAreaAvailability = 0x3A,
    RespDataArea = 0x3B,
    RespMemory = 0x52, // size in four bytes
    RespUserBootAreaSum = 0x5A,
    RespUserAreaSum = 0x5B,
    RespBootStatus = 0x5F,
    RespDataAreaSum = 0x71,
};

// Sentinels that end a sequence of frames.
constexpr std::uint32_t ProgramEndAddress = 0xFFFFFFFFu;
constexpr std::uint8_t EraseEndBlock = 0xFF;

// The boot program's status and error names ("????" for unknown codes).
QString stateName(std::uint8_t code);
QString errorName(std::uint8_t code);

// The checksum of a frame: the byte that makes the sum of all bytes 0.
std::uint8_t checksum(const std::uint8_t *data, int count);

} // namespace Boot
