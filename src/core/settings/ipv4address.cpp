/*
 * An address is held as one 32-bit number with the first octet in the top byte. parse() is the
 * only reader of text, and normalized() chains it with format(), so differently padded spellings
 * of one address come out equal.
 */
#include "ipv4address.h"

#include <QStringList>

namespace Ipv4 {

bool parse(const QString &text, std::uint32_t *address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t value = 0;
    for (const QString &part : parts) {
        // The length limit also keeps octet at 999 or below until the range check.
        if (part.isEmpty() || part.size() > 3)
            return false;
        int octet = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            octet = octet * 10 + (c.unicode() - '0');
        }
        if (octet > 255)
            return false;
        value = (value << 8) | std::uint32_t(octet);
    }
    // Written only on success, so a failed parse leaves the caller's value alone.
    if (address)
        *address = value;
    return true;
}

QString format(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

QString normalized(const QString &text)
{
    std::uint32_t address = 0;
    return parse(text, &address) ? format(address) : QString();
}

QString unusableReason(std::uint32_t address)
{
    if (address == 0)
        return QStringLiteral("0.0.0.0 is not a host address");
    if (address == 0xFFFFFFFFu)
        return QStringLiteral("255.255.255.255 is the broadcast address, not a host");
    // The top four bits are 1110 for first octets 224 to 239.
    if ((address >> 28) == 0xE)
        return QStringLiteral("%1 is a multicast address, not a host").arg(format(address));
    return {};
}

} // namespace Ipv4
