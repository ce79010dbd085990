// EEPROM initialisation after an update: the module initialises its EEPROM
// for the new firmware, then the values it held before are written back,
// except the fields that must take the fresh initialisation's values.

#include "core/update/updatesequence.h"

#include "core/rw/rwprotocol.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t kAreaFactory = 0xFE; // reads the factory initial data
constexpr std::uint8_t kAreaAll = 0xFF;     // reads the whole EEPROM
constexpr int kWords = 62;
constexpr int kBytes = kWords * 2;

using EepromImage = std::array<std::uint8_t, kBytes>;

// Byte ranges [first, last] that come from the fresh initialisation.
constexpr int kFreshRanges[][2] = {{50, 51}, {62, 63}, {78, 79}, {80, 123}};

// Write-back blocks of the whole-EEPROM image: {first byte, words}.
constexpr int kBlocks[4][2] = {{0, 20}, {40, 10}, {60, 8}, {76, 24}};

void takeFreshFields(EepromImage &image, const EepromImage &fresh)
{
    for (const auto &range : kFreshRanges)
        std::memcpy(image.data() + range[0], fresh.data() + range[0], size_t(range[1] - range[0] + 1));
}

} // namespace

bool initEeprom(RwProtocol &rw, bool scanMode)
{
    EepromImage factory{}, eeprom{}, fresh{}, readBack{};

    if (!rw.eepromRead(kAreaFactory, kWords, factory.data()))
        return false;
    if (!rw.eepromRead(kAreaAll, kWords, eeprom.data()))
        return false;
    if (!rw.eepromInit(scanMode))
        return false;
    if (!rw.eepromRead(kAreaFactory, kWords, fresh.data()))
        return false;

    takeFreshFields(factory, fresh);
    takeFreshFields(eeprom, fresh);

    if (!rw.eepromWrite(kAreaAll, kWords, factory.data()))
        return false;
    for (int block = 0; block < 4; ++block) {
        if (!rw.eepromWrite(std::uint8_t(block), std::uint8_t(kBlocks[block][1]), eeprom.data() + kBlocks[block][0]))
            return false;
    }

    if (!rw.eepromRead(kAreaFactory, kWords, readBack.data()) || readBack != factory)
        return false;
    if (!rw.eepromRead(kAreaAll, kWords, readBack.data()) || readBack != eeprom)
        return false;
    return true;
}
