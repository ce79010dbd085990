#include "core/engine/flashplan.h"

#include "core/boot/bootcodes.h"

#include <algorithm>
#include <cstring>

ErasePlan planErase(const McuDevice &device, std::uint32_t userAreaStart, std::uint32_t userAreaEnd, bool cpuProg)
{
    ErasePlan plan;
    if (device.erasesByAddress) {
        const std::uint32_t size = device.eraseBlockSize;
        std::uint32_t count = (userAreaEnd - userAreaStart) / size + 1;
        std::uint32_t address = userAreaEnd - size + 1; // the top block
        if (cpuProg) {
            const std::uint32_t kept = kBootProgramSize / size;
            count = count > kept ? count - kept : 0;
            address -= kBootProgramSize;
        }
        for (std::uint32_t i = 0; i < count; ++i, address -= size)
            plan.steps.push_back({true, address, 0});
        plan.end = {true, userAreaEnd, 0};
    } else {
        const int first = cpuProg ? device.bootProgramBlocks : 0;
        for (int b = first; b < device.eraseBlocks; ++b)
            plan.steps.push_back({false, 0, std::uint8_t(b)});
        plan.end = {false, 0, Boot::EraseEndBlock};
    }
    return plan;
}

std::uint32_t engineAreaSize(std::uint32_t userAreaStart, std::uint32_t userAreaEnd, bool cpuProg)
{
    const std::uint32_t size = userAreaEnd - userAreaStart + 1;
    if (!cpuProg)
        return size;
    return size > kBootProgramSize ? size - kBootProgramSize : 0;
}

void unitBytes(const QByteArray &image, std::uint32_t offset, std::uint8_t (&unit)[256])
{
    std::memset(unit, 0xFF, sizeof unit);
    const qint64 available = qint64(image.size()) - qint64(offset);
    if (available > 0)
        std::memcpy(unit, image.constData() + offset, size_t(std::min<qint64>(available, sizeof unit)));
}

std::vector<ProgramUnit> planProgram(const QByteArray &image, std::uint32_t userAreaStart, std::uint32_t areaSize)
{
    std::vector<ProgramUnit> units;
    const std::uint32_t n = areaSize / 256;
    units.reserve(n);
    std::uint8_t unit[256];
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = i * 256;
        unitBytes(image, offset, unit);
        const bool blank = std::all_of(unit, unit + 256, [](std::uint8_t b) { return b == 0xFF; });
        units.push_back({userAreaStart + offset, offset, blank});
    }
    return units;
}
