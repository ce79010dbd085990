#pragma once
// The MCUs the R/W module is built with, and everything in which they
// differ for the boot-mode protocol and the flash engine.

#include "core/envsettings.h"

#include <cstdint>

struct McuDevice {
    CpuType type;
    const char *name;
    char code[5];                // boot-mode device code
    std::uint8_t selectAck;      // reply to the device selection
    std::uint8_t unlockedReply;  // programming/erasure state entered, ID code accepted
    bool selectsClockMode;       // needs the clock-mode inquiry and selection
    bool fixedRatios;            // takes no input frequency; ratios below
    std::uint8_t ratio1, ratio2; // the fixed multiplication ratios

    // Erasure: either by address, 2 KB blocks from the top of the user area
    // down; or by block number 0 .. eraseBlocks-1, block 0 at the top.
    bool erasesByAddress;
    std::uint32_t eraseBlockSize; // by address
    int eraseBlocks;              // by number
    int bootProgramBlocks;        // by number: blocks holding the top 16 KB
};

// The device of an MCU type code; unknown codes count as RX231, as the
// environment settings dialog maps them.
const McuDevice &deviceFor(int cpuType);

// The four ASCII characters of the boot-mode device code for an MCU type.
// Unknown types get the RX231 code, as the settings dialog maps them there.
const char *deviceCodeFor(int cpuType);
