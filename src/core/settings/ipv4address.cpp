#include "core/settings/ipv4address.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QStringList>

#include <bitset>

namespace Ipv4 {

namespace {

QList<Network> interfaceNetworks()
{
    QList<Network> networks;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                networks.append(Network{entry.ip().toIPv4Address(), entry.netmask().toIPv4Address()});
        }
    }
    return networks;
}

struct NetworkCache {
    QMutex mutex;
    NetworkSource source;      // empty: the interfaces
    QList<Network> networks;   // the interfaces as last read
    QDeadlineTimer fresh{0};   // until when that reading is used
};

NetworkCache &cache()
{
    static NetworkCache c;
    return c;
}

} // namespace

QList<Network> localNetworks()
{
    NetworkCache &c = cache();
    QMutexLocker lock(&c.mutex);
    if (c.source)
        return c.source();
    if (c.fresh.hasExpired()) {
        c.networks = interfaceNetworks();
        c.fresh.setRemainingTime(1000);
    }
    return c.networks;
}

void setNetworkSource(NetworkSource source)
{
    NetworkCache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.source = std::move(source);
    c.fresh = QDeadlineTimer(0);
}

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

namespace {

QString fixedReason(std::uint32_t address)
{
    if (address == 0)
        return QStringLiteral("0.0.0.0 is not a host address");
    if (address == 0xFFFFFFFFu)
        return QStringLiteral("255.255.255.255 is the broadcast address, not a host");
    if ((address >> 28) == 0xE)
        return QStringLiteral("%1 is a multicast address, not a host").arg(format(address));
    return {};
}

// A broadcast address has at least two host bits, all ones: most
// addresses need no look at the networks at all.
bool couldBeBroadcast(std::uint32_t address) { return (address & 3u) == 3u; }

} // namespace

QString unusableReason(std::uint32_t address, const QList<Network> &networks)
{
    const QString fixed = fixedReason(address);
    if (!fixed.isEmpty() || !couldBeBroadcast(address))
        return fixed;
    for (const Network &n : networks) {
        const std::uint32_t host = ~n.mask;
        if (n.mask == 0 || host <= 1u) // no mask (the limited broadcast above), /31, /32
            continue;
        if (address == ((n.address & n.mask) | host))
            return QStringLiteral("%1 is the broadcast address of the PC's network %2/%3, not a host")
                .arg(format(address), format(n.address & n.mask))
                .arg(std::bitset<32>(n.mask).count());
    }
    return {};
}

QString unusableReason(std::uint32_t address)
{
    const QString fixed = fixedReason(address);
    if (!fixed.isEmpty() || !couldBeBroadcast(address))
        return fixed;
    return unusableReason(address, localNetworks());
}

} // namespace Ipv4
