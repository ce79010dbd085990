#include "envsettings.h"

#include "boot/devices.h"

int SpeedIndexToBitRate(int speedIndex)
{
    static const int rates[] = {9600, 19200, 38400, 57600, 115200};
    return (speedIndex >= 0 && speedIndex < 5) ? rates[speedIndex] : 0;
}

const QStringList &RomSizeItems()
{
    static const QStringList items = {"4K",   "8K",   "12K",  "16K",  "24K", "32K", "48K",
                                      "64K",  "96K",  "128K", "192K", "256K", "320K", "384K",
                                      "512K", "768K", "1M",   "1.5M", "2M"};
    return items;
}

std::uint32_t UserAreaStartFor(int romSizeIndex)
{
    switch (romSizeIndex) {
    case 5: return 0xFFFF8000u;  // 32K
    case 6: return 0xFFFF4000u;  // 48K
    case 7: return 0xFFFF0000u;  // 64K
    case 8: return 0xFFFE8000u;  // 96K
    case 9: return 0xFFFE0000u;  // 128K
    case 11: return 0xFFFC0000u; // 256K
    case 13: return 0xFFFA0000u; // 384K
    case 14: return 0xFFF80000u; // 512K
    case 15: return 0xFFF40000u; // 768K
    case 16: return 0xFFF00000u; // 1M
    case 17: return 0xFFE80000u; // 1.5M
    case 18: return 0xFFE00000u; // 2M
    default: return 0xFFFF0000u; // as 64K
    }
}

const char *DeviceCodeFor(int cpuType) { return DeviceFor(cpuType).code; }
