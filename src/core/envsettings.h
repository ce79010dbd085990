#pragma once
// The environment settings record and the device configuration it selects.

#include <QString>
#include <QStringList>
#include <cstdint>

// MCU type codes of cpuType.
enum CpuType : std::int32_t { CpuRX231 = 5, CpuRX630 = 6, CpuRX63T = 7 };

// Serial speed of the R/W module's line behind the X-Port.
enum SpeedIndexValue : int {
    Speed9600 = 0,
    Speed19200 = 1,
    Speed38400 = 2,
    Speed57600 = 3,
    Speed115200 = 4,
};

// One serial speed of the line: its bit rate, the X-Port's code for it in
// the speed nibble of its setup record, and how the search shows a try.
struct SerialSpeed {
    SpeedIndexValue index;
    int bitRate;
    std::uint8_t xportCode;
    const char *label;
};
// The speed of an index; nullptr outside 0..4.
const SerialSpeed *serialSpeedAt(int speedIndex);
int speedIndexToBitRate(int speedIndex); // 0 for an index outside 0..4

// The fields in their traditional order, but not packed: nothing stores the
// record as bytes, and in a packed record every field after the two ratios
// sits at an odd offset, so any reference to one (a comparison in a test,
// std::min, a spin box binding) would be undefined behaviour.
struct EnvironmentSettings {
    std::int32_t port = 1;        // kept in the record; nothing reads them
    std::int32_t baudRate = 19200;
    std::int32_t parityBits = 0;
    std::int32_t flowCont = 0;
    std::int32_t bpsMode = 4;     // "R/Wスピード" item index
    std::uint8_t teibai1 = 4;     // multiplication ratio 1
    std::uint8_t teibai2 = 2;     // multiplication ratio 2
    float freq = 1356 / 100.0f;   // input clock in MHz, single precision
    std::int32_t bpsSpeed = 115200;
    std::int32_t cpuType = CpuRX231;
    std::int32_t romSize = 11;    // "256K"
};

// One entry of the ROM size list (index = romSize): the settings dialog's
// text and the first address of the user area; 0 where the size has no area
// of its own.
struct RomSize {
    const char *item;
    std::uint32_t userAreaStart;
};
// The ROM size of an index; nullptr outside the list.
const RomSize *romSizeAt(int romSizeIndex);

// The ROM size list of the environment settings dialog, index = romSize.
const QStringList &romSizeItems();

// First address of the user area for a ROM size index (sizes without an
// area of their own, and indexes outside the list, count as 64K).
std::uint32_t userAreaStartFor(int romSizeIndex);

constexpr std::uint32_t kUserAreaEnd = 0xFFFFFFFFu;
constexpr std::uint32_t kAppAreaEnd = 0xFFFFBFFFu;
