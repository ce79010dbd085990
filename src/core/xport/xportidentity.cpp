// Decoding of the X-Port's identity reply.

#include "core/xport/xportidentity.h"

#include "core/text/displaytext.h"

#include <QStringList>

namespace {

// A firmware digit: the number plus 0x30 where that is visible ASCII, else
// the number itself as the byte it came as.
QString shownDigit(std::uint8_t number)
{
    const unsigned c = number + 0x30u;
    if (c <= 0x7Eu && c != '\\')
        return QString(QChar(char16_t(c)));
    return QStringLiteral("\\x") + QString::number(number, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Each character of the ID is one byte of the reply.
QString XPortIdentity::shownId() const { return DisplayText::fromDevice(id.toLatin1()); }

QString XPortIdentity::shownFirmware() const
{
    return shownDigit(firmwareMajor) + QLatin1Char('.') + shownDigit(firmwareMinor);
}

std::optional<XPortIdentity> parseXPortIdentity(const std::uint8_t *data, int length)
{
    if (!data || length < XPortIdentitySize || data[3] != XPortIdentityReply)
        return std::nullopt;
    XPortIdentity identity;
    const QChar id[2] = {QChar(data[8]), QChar(data[9])};
    identity.id = QString(id, 2);
    identity.firmwareMajor = data[7];
    identity.firmwareMinor = static_cast<std::uint8_t>(data[6] >> 4);
    const QChar firmware[3] = {QChar(identity.firmwareMajor + 0x30), QLatin1Char('.'),
                               QChar(identity.firmwareMinor + 0x30)};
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
