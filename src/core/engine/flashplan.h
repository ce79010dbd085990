#pragma once
// What the engine will send, worked out before anything is sent: the erase
// steps for an MCU and ROM size, and the 256-byte programming units of an
// image. Pure functions, so every layout is tested without a device.

#include "core/boot/devices.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

// In user boot mode the top 16 KB of the user area hold the module's own
// boot program and are neither erased nor written.
constexpr std::uint32_t kBootProgramSize = 16384;

struct EraseStep {
    bool byAddress;        // EraseBlockAt(address), else EraseBlock(block)
    std::uint32_t address;
    std::uint8_t block;
    bool operator==(const EraseStep &o) const
    {
        return byAddress == o.byAddress && address == o.address && block == o.block;
    }
};

struct ErasePlan {
    std::vector<EraseStep> steps;
    EraseStep end; // the end form, sent also after a failed step
};

ErasePlan planErase(const McuDevice &device, std::uint32_t userAreaStart, std::uint32_t userAreaEnd, bool cpuProg);

struct ProgramUnit {
    std::uint32_t address;
    std::uint32_t offset; // in the image
    bool blank;           // all 0xFF: neither written nor read back
};

// Bytes of the user area the engine writes and verifies (0 when the area
// is smaller than what is kept).
std::uint32_t engineAreaSize(std::uint32_t userAreaStart, std::uint32_t userAreaEnd, bool cpuProg);

// One unit per 256 bytes of the area. Bytes past the end of the image
// count as erased flash.
std::vector<ProgramUnit> planProgram(const QByteArray &image, std::uint32_t userAreaStart, std::uint32_t areaSize);

// The 256 bytes of a unit, 0xFF past the end of the image.
void unitBytes(const QByteArray &image, std::uint32_t offset, std::uint8_t (&unit)[256]);
