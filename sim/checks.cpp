/*
 * Stateless helpers over raw bytes: sums and a CRC for checking frames and flash, big-endian
 * packing and unpacking, and a hex form for text output.
 */
#include "checks.h"
#include <QString>

namespace devsim::detail {

std::uint8_t plainSum8(const char *data, int count)
{
    // Unsigned wrap-around is harmless here: 256 divides the wrap modulus, so the low byte stays
    // right for any length.
    unsigned s = 0;
    for (int i = 0; i < count; ++i)
        s += static_cast<unsigned char>(data[i]);
    return static_cast<std::uint8_t>(s & 0xFFu);
}

std::uint8_t negSum8(const char *data, int count)
{
    // The final mask matters when the sum is 0, as 0x100 must become 0x00. For bytes 4F 01 the sum
    // is 0x50 and the result 0xB0.
    return static_cast<std::uint8_t>((0x100u - plainSum8(data, count)) & 0xFFu);
}

std::uint32_t byteSum32(const char *data, int count)
{
    std::uint32_t s = 0;
    for (int i = 0; i < count; ++i)
        s += static_cast<unsigned char>(data[i]);
    return s;
}

std::uint16_t crc16x25(const char *data, int count)
{
    // The non-zero start value makes leading zero bytes count. With no input the final XOR turns
    // it into 0.
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408u) : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFFu);
}

QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray be16(std::uint16_t v)
{
    QByteArray b(2, '\0');
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

// The caller must make sure that bytes at to at + 3 exist; no length is checked here.
std::uint32_t readBe32(const QByteArray &b, int at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

std::uint16_t readBe16(const QByteArray &b, int at)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b.at(at)) << 8) | static_cast<unsigned char>(b.at(at + 1)));
}

QString hexBytes(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

} // namespace devsim::detail
