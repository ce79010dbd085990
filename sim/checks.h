#pragma once
// The module's own arithmetic: frame sums and the flash CRC, written from the
// device's side so that a slip on the host side is caught here.
#include <QByteArray>
#include <cstdint>

namespace devsim::detail {

// Low 8 bits of the plain sum (R/W application frames).
std::uint8_t plainSum8(const char *data, int count);
// Two's complement of the 8-bit sum (boot-mode frames): data + sum == 0 mod 256.
std::uint8_t negSum8(const char *data, int count);
inline std::uint8_t negSum8(const QByteArray &b) { return negSum8(b.constData(), int(b.size())); }
// 32-bit sum of unsigned bytes (sum checks of the boot program).
std::uint32_t byteSum32(const char *data, int count);
// CRC-16/X-25: reflected 0x1021 (0x8408), init 0xFFFF, final XOR 0xFFFF.
// Bitwise on purpose: the program uses a table, so the two can't share a slip.
std::uint16_t crc16x25(const char *data, int count);

QByteArray be32(std::uint32_t v);
QByteArray be16(std::uint16_t v);
std::uint32_t readBe32(const QByteArray &b, int at);
std::uint16_t readBe16(const QByteArray &b, int at);
QString hexBytes(const QByteArray &b);

} // namespace devsim::detail
