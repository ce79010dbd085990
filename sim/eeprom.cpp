#include "eeprom.h"

namespace devsim::detail {

namespace {
struct BlockLayout {
    int offset;
    int words;
};
const BlockLayout kBlocks[4] = {{0, 20}, {40, 10}, {60, 8}, {76, 24}};
} // namespace

QByteArray Eeprom::defaults(bool scanMode)
{
    // What the present firmware writes on initialisation: a fixed pattern;
    // word 40 records whether the scan mode was asked for.
    QByteArray d(kBytes, '\0');
    for (int i = 0; i < kBytes; ++i)
        d[i] = char((i * 11 + 3) & 0xFF);
    d[80] = 0;
    d[81] = scanMode ? 1 : 0;
    return d;
}

Eeprom::Eeprom()
{
    // As shipped: the factory copy was written by older firmware (its
    // firmware-owned fields differ from today's defaults) and the working copy
    // carries the user's own settings in its first 50 bytes.
    m_factory = defaults(false);
    for (int i : {50, 51, 62, 63, 78, 79})
        m_factory[i] = char(m_factory[i] ^ 0x5A);
    for (int i = 82; i < kBytes; ++i)
        m_factory[i] = char(m_factory[i] ^ 0xA5);
    m_working = m_factory;
    for (int i = 0; i < 50; ++i)
        m_working[i] = char((i * 29 + 0x40) & 0xFF);
}

void Eeprom::initialise(bool scanMode)
{
    m_factory = defaults(scanMode);
    m_working = m_factory;
}

bool Eeprom::write(std::uint8_t area, int count, const QByteArray &data)
{
    if (data.size() != 2 * count || count < 1)
        return false;
    if (area == 0xFF) {
        if (count > kWords)
            return false;
        m_factory.replace(0, 2 * count, data);
        return true;
    }
    if (area > 3 || kBlocks[area].words != count)
        return false;
    m_working.replace(kBlocks[area].offset, 2 * count, data);
    return true;
}

bool Eeprom::read(std::uint8_t area, int count, QByteArray *out) const
{
    if (count < 1 || count > kWords)
        return false;
    if (area == 0xFE)
        *out = m_factory.left(2 * count);
    else if (area == 0xFF)
        *out = m_working.left(2 * count);
    else
        return false;
    return true;
}

} // namespace devsim::detail
