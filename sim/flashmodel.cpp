/*
 * Keeps the user area as a byte array whose index 0 stands for address m_start, and applies the
 * boot program's rules for erasing and programming to it. configure comes first, since it sizes
 * the array that the loading methods then fill. erase and program each raise a flag,
 * programmingEnded clears both, and appValid needs both clear. isBlank and sum index the array
 * directly, so their ranges must lie inside the ROM.
 */
#include "flashmodel.h"
#include "checks.h"
#include "mcuprofile.h"

namespace devsim::detail {

namespace {
constexpr std::uint32_t kSmallBlock = 0x1000;  // RX630 blocks 0-7
constexpr std::uint32_t kMediumBlock = 0x4000; // blocks 8-37
constexpr std::uint32_t kLargeBlock = 0x8000;  // blocks 38 and up
constexpr std::uint32_t kRx231Block = 0x800;
} // namespace

void FlashModel::configure(int cpuType, int romSizeKB)
{
    // The lower limit leaves 16 KB of application region below the 16 KB boot region, so the
    // region sizes computed from m_start stay positive.
    if (romSizeKB < 32)
        romSizeKB = 32;
    if (romSizeKB > 4096)
        romSizeKB = 4096;
    m_byAddress = mcuProfile(cpuType).eraseByAddress;
    // The end of the address space, 2^32, needs 64 bits. For 256 KB the result is 0x100000000 -
    // 0x40000 = 0xFFFC0000.
    m_start = std::uint32_t(0x100000000ull - std::uint64_t(romSizeKB) * 1024u);
    m_bytes = QByteArray(romSizeKB * 1024, char(0xFF));
    m_locked.clear();
    m_lockEnabled = true;
    m_erasedSinceProgramEnd = false;
    m_programmedSinceProgramEnd = false;
}

void FlashModel::loadOldFirmware(const QByteArray &version, int versionOffset)
{
    // A fixed picture of "the firmware shipped with the module": 64 KB of
    // code-like bytes with the version text in place, erased flash above it,
    // and the boot program's own bytes in the top 16 KB.
    const int app = int(appEnd() - m_start + 1);
    // On a 32 KB part the application region is only 16 KB, so the fill has to stop there rather
    // than at 64 KB.
    const int code = qMin(app, 0x10000);
    std::uint32_t x = 0x1234ABCDu;
    for (int i = 0; i < code; ++i) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same bytes on each
        // run. The byte comes from bits 16-23, since the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245u + 12345u;
        m_bytes[i] = char((x >> 16) & 0xFF);
    }
    // A version text that would reach into the boot region is left out whole, not cut.
    if (versionOffset >= 0 && versionOffset + version.size() <= app)
        m_bytes.replace(versionOffset, int(version.size()), version);
    for (int i = app; i < m_bytes.size(); ++i)
        m_bytes[i] = char((i * 7 + 0x21) & 0xFF);
    m_erasedSinceProgramEnd = false;
    m_programmedSinceProgramEnd = false;
}

void FlashModel::setBytes(const QByteArray &userArea)
{
    QByteArray b = userArea.left(m_bytes.size());
    // The array must keep exactly the ROM's length, because offsets are computed from m_start
    // without looking at the size.
    if (b.size() < m_bytes.size())
        b.append(QByteArray(m_bytes.size() - b.size(), char(0xFF)));
    m_bytes = b;
    m_erasedSinceProgramEnd = false;
    m_programmedSinceProgramEnd = false;
}

void FlashModel::setAppRegion(const QByteArray &image)
{
    const int app = int(appEnd() - m_start + 1);
    // A longer image is cut at the end of the application region and a shorter one is padded as
    // erased flash; the boot region's bytes stay.
    for (int i = 0; i < app; ++i)
        m_bytes[i] = i < image.size() ? image[i] : char(0xFF);
    m_erasedSinceProgramEnd = false;
    m_programmedSinceProgramEnd = false;
}

bool FlashModel::contains(std::uint32_t address, std::uint32_t size) const
{
    if (address < m_start || size == 0)
        return false;
    // The sum is made in 64 bits so that it cannot wrap: 0xFFFFFF00 with size 0x200 ends at
    // 0x1000000FF and is refused, where 32 bits would give 0xFF and pass.
    return std::uint64_t(address) + size - 1 <= kTop;
}

QByteArray FlashModel::read(std::uint32_t address, std::uint32_t size) const
{
    return m_bytes.mid(offsetOf(address), int(size));
}

bool FlashModel::blockByNumber(int number, Block *out) const
{
    // Numbered from the top of the address space downward: eight 4 KB blocks,
    // thirty 16 KB blocks, then 32 KB blocks.
    if (number < 0 || number > 255)
        return false;
    Block b;
    if (number < 8) {
        b.size = kSmallBlock;
        // Subtracting from unsigned zero wraps to the top of the address space: block 0 starts at
        // 0xFFFFF000, block 7 at 0xFFFF8000.
        b.start = 0u - kSmallBlock * std::uint32_t(number + 1);
    } else if (number < 38) {
        b.size = kMediumBlock;
        // The 32 KB of small blocks are skipped first, so block 8 starts at 0xFFFF4000.
        b.start = 0u - 8 * kSmallBlock - kMediumBlock * std::uint32_t(number - 7);
    } else {
        b.size = kLargeBlock;
        // Block 38 starts at 0 - 0x8000 - 0x78000 - 0x8000, which wraps to 0xFFF78000.
        b.start = 0u - 8 * kSmallBlock - 30 * kMediumBlock - kLargeBlock * std::uint32_t(number - 37);
    }
    // Numbers 0-29 exist on every part; higher numbers only where the ROM reaches.
    if (number > 29 && b.start < m_start)
        return false;
    *out = b;
    return true;
}

bool FlashModel::blockAt(std::uint32_t address, Block *out) const
{
    if (address < m_start)
        return false;
    if (m_byAddress) {
        // The mask rounds down to a block start and needs a power-of-two block size: 0xFFFC1234
        // becomes 0xFFFC1000.
        out->start = address & ~(kRx231Block - 1);
        out->size = kRx231Block;
        return true;
    }
    for (int n = 0; n < 256; ++n) {
        Block b;
        // Starts fall as numbers rise, so the first number that does not exist ends the search.
        if (!blockByNumber(n, &b))
            return false;
        if (address >= b.start && address <= b.last()) {
            *out = b;
            return true;
        }
    }
    return false;
}

bool FlashModel::isBlockStart(std::uint32_t address) const
{
    Block b;
    return blockAt(address, &b) && b.start == address;
}

std::uint8_t FlashModel::erase(const Block &block)
{
    if (block.last() >= kBootRegionStart)
        return 0x51; // the boot program's own region
    if (m_lockEnabled && isLocked(block))
        return 0x51;
    m_erasedSinceProgramEnd = true;
    // Erasing also removes the block's lock, so a block erased while lock bits are disabled is
    // unlocked once they are enabled again.
    m_locked.remove(block.start);
    // A block below the ROM's start exists in the numbering but holds nothing.
    const std::uint32_t first = qMax(block.start, m_start);
    if (block.last() < m_start)
        return 0;
    // Only the part inside the ROM is filled. With 40 KB the ROM starts at 0xFFFF6000, so block 8,
    // which starts at 0xFFFF4000, is cleared from 0xFFFF6000 on.
    m_bytes.replace(offsetOf(first), int(block.last() - first + 1),
                    QByteArray(int(block.last() - first + 1), char(0xFF)));
    return 0;
}

std::uint8_t FlashModel::program(std::uint32_t address, const QByteArray &data)
{
    if (address % kUnit != 0 || !contains(address, std::uint32_t(data.size())))
        return 0x2A;
    if (address + std::uint32_t(data.size()) - 1 >= kBootRegionStart)
        return 0x53;
    Block b;
    if (m_lockEnabled && blockAt(address, &b) && isLocked(b))
        return 0x53;
    const int at = offsetOf(address);
    // The whole range is checked before a byte is written, so a refused call changes nothing.
    for (int i = 0; i < data.size(); ++i)
        if (static_cast<unsigned char>(m_bytes[at + i]) != 0xFF)
            return 0x53; // programming a unit that is not erased
    m_bytes.replace(at, int(data.size()), data);
    m_programmedSinceProgramEnd = true;
    return 0;
}

void FlashModel::programmingEnded()
{
    m_erasedSinceProgramEnd = false;
    m_programmedSinceProgramEnd = false;
}

bool FlashModel::isBlank(std::uint32_t first, std::uint32_t last) const
{
    for (int i = offsetOf(first); i <= offsetOf(last); ++i)
        if (static_cast<unsigned char>(m_bytes[i]) != 0xFF)
            return false;
    return true;
}

std::uint32_t FlashModel::sum(std::uint32_t first, std::uint32_t last) const
{
    // last is inclusive, hence the extra one in the length.
    return byteSum32(m_bytes.constData() + offsetOf(first), int(last - first + 1));
}

std::uint16_t FlashModel::appCrc() const
{
    return crc16x25(m_bytes.constData(), int(appEnd() - m_start + 1));
}

bool FlashModel::appValid() const
{
    return !m_erasedSinceProgramEnd && !m_programmedSinceProgramEnd && !isBlank(m_start, appEnd());
}

QByteArray FlashModel::versionText(int versionOffset) const
{
    // The text is nine bytes long; an offset that leaves fewer gives question marks of the same
    // length.
    if (versionOffset < 0 || versionOffset + 9 > m_bytes.size())
        return QByteArray(9, '?');
    return m_bytes.mid(versionOffset, 9);
}

} // namespace devsim::detail
