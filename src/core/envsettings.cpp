#include "core/envsettings.h"

#include <iterator>

namespace {

// Index order of SpeedIndexValue. 57,600 bit/s is listed for the X-Port and
// the settings; the module itself never uses it.
constexpr SerialSpeed kSpeeds[] = {
    {Speed9600, 9600, 0x2, " 9600bps"},
    {Speed19200, 19200, 0x1, " 19.2kbps"},
    {Speed38400, 38400, 0x0, " 38.4kbps"},
    {Speed57600, 57600, 0x9, " 57.6kbps"},
    {Speed115200, 115200, 0x8, " 115.2kbps"},
};

constexpr std::uint32_t kAsSixtyFourK = 0xFFFF0000u;

// The row position is the fROMSize value: a row inserted in the middle would shift all later ones,
// and the record's default 11 would no longer be "256K".
constexpr RomSize kRomSizes[] = {
    {"4K", 0},
    {"8K", 0},
    {"12K", 0},
    {"16K", 0},
    {"24K", 0},
    {"32K", 0xFFFF8000u},
    {"48K", 0xFFFF4000u},
    {"64K", 0xFFFF0000u},
    {"96K", 0xFFFE8000u},
    {"128K", 0xFFFE0000u},
    {"192K", 0},
    {"256K", 0xFFFC0000u},
    {"320K", 0},
    {"384K", 0xFFFA0000u},
    {"512K", 0xFFF80000u},
    {"768K", 0xFFF40000u},
    {"1M", 0xFFF00000u},
    {"1.5M", 0xFFE80000u},
    {"2M", 0xFFE00000u},
};

} // namespace

const SerialSpeed *serialSpeedAt(int speedIndex)
{
    for (const SerialSpeed &s : kSpeeds)
        if (s.index == speedIndex)
            return &s;
    return nullptr;
}

int speedIndexToBitRate(int speedIndex)
{
    const SerialSpeed *s = serialSpeedAt(speedIndex);
    return s ? s->bitRate : 0;
}

const RomSize *romSizeAt(int romSizeIndex)
{
    if (romSizeIndex < 0 || romSizeIndex >= int(std::size(kRomSizes)))
        return nullptr;
    return &kRomSizes[romSizeIndex];
}

const QStringList &romSizeItems()
{
    static const QStringList items = [] {
        QStringList list;
        for (const RomSize &r : kRomSizes)
            list << QString::fromLatin1(r.item);
        return list;
    }();
    return items;
}

std::uint32_t userAreaStartFor(int romSizeIndex)
{
    const RomSize *r = romSizeAt(romSizeIndex);
    return r && r->userAreaStart ? r->userAreaStart : kAsSixtyFourK;
}
