#pragma once
// The module's program flash (the user area at the top of the address space).
// The top 16 KB hold the module's own boot program and can be neither erased
// nor programmed; everything below is the application region.
#include <QByteArray>
#include <QSet>
#include <QVector>
#include <cstdint>

namespace devsim::detail {

class FlashModel {
public:
    static constexpr std::uint32_t kBootRegionStart = 0xFFFFC000u;
    static constexpr std::uint32_t kTop = 0xFFFFFFFFu;
    static constexpr int kUnit = 256;

    struct Block {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint32_t last() const { return start + size - 1; }
    };

    void configure(int cpuType, int romSizeKB);
    void loadOldFirmware(const QByteArray &version, int versionOffset);

    std::uint32_t start() const { return m_start; }
    std::uint32_t appEnd() const { return kBootRegionStart - 1; }
    const QByteArray &bytes() const { return m_bytes; }
    void setBytes(const QByteArray &userArea);       // whole area, padded with 0xFF
    void setAppRegion(const QByteArray &image);      // application region only
    bool contains(std::uint32_t address, std::uint32_t size) const;
    QByteArray read(std::uint32_t address, std::uint32_t size) const;

    // Blocks by number (RX630 / RX63T numbering) and by address (2 KB on RX231).
    bool blockByNumber(int number, Block *out) const;
    bool blockAt(std::uint32_t address, Block *out) const;
    bool isBlockStart(std::uint32_t address) const;

    // Return 0 or the boot program's error code.
    std::uint8_t erase(const Block &block);
    std::uint8_t program(std::uint32_t address, const QByteArray &data);
    void programmingEnded();                         // the end form of programming

    bool isBlank(std::uint32_t first, std::uint32_t last) const;
    std::uint32_t sum(std::uint32_t first, std::uint32_t last) const;
    std::uint16_t appCrc() const;                    // start .. 0xFFFFBFFF
    // The application may run: the region is not blank and every erasure
    // and programming since the last programming end form has been closed
    // by one (a programming run cut off halfway leaves it invalid).
    bool appValid() const;
    QByteArray versionText(int versionOffset) const;

    bool lockBitsEnabled() const { return m_lockEnabled; }
    void setLockBitsEnabled(bool on) { m_lockEnabled = on; }
    bool isLocked(const Block &block) const { return m_locked.contains(block.start); }
    void lock(const Block &block) { m_locked.insert(block.start); }

private:
    int offsetOf(std::uint32_t address) const { return int(address - m_start); }
    bool m_byAddress = true;
    std::uint32_t m_start = 0xFFFC0000u;
    QByteArray m_bytes;
    QSet<std::uint32_t> m_locked;
    bool m_lockEnabled = true;
    bool m_erasedSinceProgramEnd = false;
    bool m_programmedSinceProgramEnd = false;
};

} // namespace devsim::detail
