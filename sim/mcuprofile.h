#pragma once
// What differs between the MCU types the module can carry, as a table.
#include <QByteArray>
#include <cstdint>

namespace devsim::detail {

struct McuProfile {
    int cpuType;               // 5 RX231, 6 RX630, 7 RX63T
    const char *deviceCode;    // four characters of the device selection
    const char *productName;
    std::uint8_t selectAck;    // acknowledgement of the device selection
    std::uint8_t progStateAck; // state transition without ID code, and ID code accepted
    bool clockModeStep;        // device selection leads to clock mode selection
    bool eraseByAddress;       // 0x59 with a 2 KB block address, else 0x58 with a block number
    // Limits of the new bit rate selection, in 0.01 MHz. RX231 runs its boot
    // program from the internal oscillator and ignores the input frequency.
    int inputFreqMin, inputFreqMax;
    int systemClockMax, peripheralClockMax;
    std::uint32_t dataAreaStart, dataAreaEnd;
    std::uint8_t ratios[4];    // multiplication ratios offered for both clocks
    int operatingMin[2], operatingMax[2]; // system and peripheral clock, 0.01 MHz
};

const McuProfile &mcuProfile(int cpuType); // unknown types fall back to RX231
bool isKnownCpuType(int cpuType);

} // namespace devsim::detail
