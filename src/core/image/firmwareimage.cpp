// The firmware image: the user area's picture, the built-in image, the file
// loads (parsed first, applied only when good), and the CRC.

#include "core/image/firmwareimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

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

qint64 spanSize(std::uint32_t start, std::uint32_t end)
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

FirmwareImage::FirmwareImage(int romSizeIndex)
{
    setRomSize(romSizeIndex);
    clear();
}

void FirmwareImage::setRomSize(int romSizeIndex) { setArea(userAreaStartFor(romSizeIndex), kUserAreaEnd); }

void FirmwareImage::setArea(std::uint32_t start, std::uint32_t end)
{
    crc_.reset();
    areaStart_ = start;
    areaEnd_ = end;
    // The buffer always spans at least the user area, so that the CRC window
    // and the engine's 256-byte units never reach past its end.
    const qint64 wanted = areaSize();
    const qint64 old = bytes_.size();
    if (wanted > old) {
        bytes_.resize(wanted);
        std::memset(bytes_.data() + old, 0xFF, static_cast<std::size_t>(wanted - old));
    }
}

qint64 FirmwareImage::areaSize() const { return spanSize(areaStart_, areaEnd_); }

void FirmwareImage::clear()
{
    crc_.reset();
    bytes_.resize(areaSize());
    bytes_.fill(char(0xFF));
    loaded_ = false;
    fileName_.clear();
    placed_ = 0;
}

bool FirmwareImage::loadEmbedded()
{
    const QString path = findEmbeddedImage();
    if (path.isEmpty())
        return false; // no image: nothing loaded, and the update refuses to run
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    setBytes(resource.readAll());
    return true;
}

void FirmwareImage::setBytes(const QByteArray &data)
{
    crc_.reset();
    // Bytes beyond the user area would belong to addresses above 0xFFFFFFFF;
    // they are left out rather than growing the buffer past the area.
    const qint64 count = std::min<qint64>(data.size(), std::min<qint64>(areaSize(), size()));
    std::memcpy(bytes_.data(), data.constData(), static_cast<std::size_t>(count));
    loaded_ = true;
    fileName_.clear();
    placed_ = count;
}

ImageParse FirmwareImage::parseIntelHex(const QByteArray &text) const
{
    return ::parseIntelHex(text, ImageArea{areaStart_, areaSize()});
}

ImageParse FirmwareImage::parseSRecord(const QByteArray &text) const
{
    return ::parseSRecord(text, ImageArea{areaStart_, areaSize()});
}

bool FirmwareImage::apply(const ImageParse &parse)
{
    if (!parse.ok || parse.area.start != areaStart_ || parse.area.bytes != areaSize())
        return false;
    // Everything is checked before the first byte changes: a parse that
    // cannot be applied whole is not applied at all.
    const qint64 room = std::min<qint64>(areaSize(), size());
    for (const ImagePlacement &p : parse.placements) {
        if (p.offset < 0 || p.length < 0 || p.from < 0 || p.offset > room - p.length
            || p.from > parse.data.size() - p.length)
            return false;
    }
    crc_.reset();
    char *image = bytes_.data(); // detaches from any copy sharing the bytes
    if (parse.replacesImage)
        std::memset(image, 0xFF, static_cast<std::size_t>(bytes_.size()));
    for (const ImagePlacement &p : parse.placements)
        std::memcpy(image + p.offset, parse.data.constData() + p.from, static_cast<std::size_t>(p.length));
    placed_ = parse.covered;
    return true;
}

ImageLoad FirmwareImage::loadFile(const QString &path)
{
    ImageLoad load;
    const QString ext = QFileInfo(path).suffix().toUpper();
    const bool intelHex = ext == QLatin1String("HEX");
    if (!intelHex && ext != QLatin1String("MOT"))
        return load;
    QByteArray text;
    load.outcome = ImageLoad::Unreadable;
    try {
        if (!readImageFile(path, text, &load.error))
            return load;
    } catch (const std::exception &) {
        return load; // e.g. out of memory: nothing has been touched yet
    }
    const ImageParse parse = intelHex ? parseIntelHex(text) : parseSRecord(text);
    load.outOfRange = parse.outOfRange;
    load.firstFault = parse.firstFault;
    load.empty = parse.empty;
    bool applied = false;
    try {
        applied = apply(parse);
    } catch (const std::exception &) {
        // e.g. no memory to detach a shared image: nothing was written
    }
    if (!applied) {
        load.outcome = ImageLoad::Failed;
        return load;
    }
    loaded_ = true;
    fileName_ = QFileInfo(path).fileName();
    load.outcome = ImageLoad::Loaded;
    return load;
}

std::uint16_t FirmwareImage::crc16(const std::uint8_t *data, int count)
{
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>(kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

std::uint16_t FirmwareImage::crc() const
{
    if (!crc_) {
        // The window ends inside the area; the buffer holds at least the area.
        const int count = static_cast<int>(std::min<qint64>(spanSize(areaStart_, appAreaEnd_), size()));
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes_.constData());
        crc_ = static_cast<std::uint16_t>(crc16(data, count) ^ 0xFFFFu);
    }
    return *crc_;
}

QString FirmwareImage::crcText() const
{
    return QStringLiteral("%1").arg(crc(), 4, 16, QLatin1Char('0')).toUpper();
}
