// Device configuration, the image buffer, the embedded image and its CRC.

#include "flashwrrxcont.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// CRC-16/X-25: the reflected polynomial 0x8408, one table look-up per byte.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408u) : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0x1189 && kCrcTable[2] == 0x2312 && kCrcTable[3] == 0x329B,
              "not the standard table of the reversed CCITT polynomial");

qint64 areaSize(std::uint32_t start, std::uint32_t end)
{
    return end >= start ? qint64(end) - qint64(start) + 1 : 0;
}

// The resource is asked for as "HexData1" of type "HEXDATA"; the names are
// matched without regard to case, as resource names always were.
QString findEmbeddedImage()
{
    const QDir root(QStringLiteral(":/"));
    for (const QString &type : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (type.compare(QLatin1String("HEXDATA"), Qt::CaseInsensitive) != 0)
            continue;
        const QDir dir(QStringLiteral(":/") + type);
        for (const QString &name : dir.entryList(QDir::Files)) {
            if (name.compare(QLatin1String("HexData1"), Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
    }
    return QString();
}

} // namespace

void TFlashWrRXCont::SetDeviceConfig(int cpuType, int romSizeIndex)
{
    EnvSettings.fCPUType = cpuType;
    EnvSettings.fROMSize = romSizeIndex;
    AppAreaEnd = kAppAreaEnd;
    std::memcpy(DeviceCode, DeviceCodeFor(cpuType), 4);
    DeviceCode[4] = 0;
    UserAreaEnd = kUserAreaEnd;
    UserAreaStart = UserAreaStartFor(romSizeIndex);

    // The buffer always spans at least the user area, so that the CRC window
    // and the engine's 256-byte units never reach past its end. It never
    // shrinks: a change to a smaller ROM size and back must not cost image
    // bytes. Bytes keep their offsets; new ones read as erased flash.
    const qint64 wanted = areaSize(UserAreaStart, UserAreaEnd);
    const qint64 old = ImageBuffer.size();
    if (wanted > old) {
        ImageBuffer.resize(wanted);
        std::memset(ImageBuffer.data() + old, 0xFF, static_cast<std::size_t>(wanted - old));
    }
}

qint64 TFlashWrRXCont::AreaSize() const
{
    return areaSize(UserAreaStart, UserAreaEnd);
}

void TFlashWrRXCont::ClearImage()
{
    ImageBuffer.resize(areaSize(UserAreaStart, UserAreaEnd));
    ImageLoaded = false;
    ImageBuffer.fill(char(0xFF));
    ImageFileName.clear();
    LoadedByteCount = 0;
}

void TFlashWrRXCont::LoadEmbeddedImage()
{
    const QString path = findEmbeddedImage();
    if (path.isEmpty())
        return; // no image: ImageLoaded stays false and the update refuses to run
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = resource.readAll();
    resource.close();
    // Bytes beyond the user area would belong to addresses above 0xFFFFFFFF;
    // they are left out rather than growing the buffer past the area.
    const qint64 count = std::min<qint64>(data.size(), std::min<qint64>(AreaSize(), ImageSize()));
    std::memcpy(ImageBuffer.data(), data.constData(), static_cast<std::size_t>(count));
    ImageLoaded = true;
    ImageFileName.clear();
    LoadedByteCount = count;
}

std::uint16_t TFlashWrRXCont::CalcCrc16(const std::uint8_t *data, int count)
{
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>(kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

std::uint16_t TFlashWrRXCont::CalcImageCrc() const
{
    // The window ends inside the area; the buffer holds at least the area.
    const int count = static_cast<int>(std::min<qint64>(areaSize(UserAreaStart, AppAreaEnd), ImageSize()));
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(ImageBuffer.constData());
    return static_cast<std::uint16_t>(CalcCrc16(bytes, count) ^ 0xFFFFu);
}
