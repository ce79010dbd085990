// Decoding of the X-Port's identity reply.

#include "xportidentity.h"

#include "../text/displaytext.h"

#include <QStringList>

// Each character of the ID is one byte of the reply.
QString XPortIdentity::shownId() const { return DisplayText::fromDevice(id.toLatin1()); }
// The firmware's "digits" are bytes plus 0x30 and may lie past Latin-1.
QString XPortIdentity::shownFirmware() const { return DisplayText::sanitize(firmware); }

std::optional<XPortIdentity> ParseXPortIdentity(const std::uint8_t *data, int length)
{
    if (!data || length < XPortIdentitySize || data[3] != XPortIdentityReply)
        return std::nullopt;
    XPortIdentity identity;
    const QChar id[2] = {QChar(data[8]), QChar(data[9])};
    identity.id = QString(id, 2);
    const QChar firmware[3] = {QChar(data[7] + 0x30), QLatin1Char('.'), QChar((data[6] >> 4) + 0x30)};
    identity.firmware = QString(firmware, 3);
    // "XX-XX-XX-XX-XX-XX", upper-case hex, written in place: every reply of
    // a scan or a flood is parsed.
    static const char digits[] = "0123456789ABCDEF";
    QString mac(17, QLatin1Char('-'));
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t b = data[24 + i];
        mac[3 * i] = QLatin1Char(digits[b >> 4]);
        mac[3 * i + 1] = QLatin1Char(digits[b & 0x0F]);
    }
    identity.mac = mac;
    return identity;
}
