#include "core/boot/devices.h"

namespace {

constexpr McuDevice kDevices[] = {
    {CpuRX231, "RX231", "8a02", 0x46, 0x06, false, true, 2, 1, true, 2048, 0, 0},
    {CpuRX630, "RX630", "7505", 0x06, 0x26, true, false, 0, 0, false, 0, 30, 4},
    {CpuRX63T, "RX63T", "7n05", 0x06, 0x26, true, false, 0, 0, false, 0, 30, 4},
};

} // namespace

const McuDevice &deviceFor(int cpuType)
{
    for (const McuDevice &d : kDevices)
        if (d.type == cpuType)
            return d;
    return kDevices[0];
}

const char *deviceCodeFor(int cpuType) { return deviceFor(cpuType).code; }
