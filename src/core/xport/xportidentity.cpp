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
    identity.id = QString(QChar(data[8])) + QChar(data[9]);
    identity.firmware = QString(QChar(data[7] + 0x30)) + QLatin1Char('.') + QChar((data[6] >> 4) + 0x30);
    QStringList parts;
    for (int i = 24; i < 30; ++i)
        parts << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
    identity.mac = parts.join(QLatin1Char('-'));
    return identity;
}
