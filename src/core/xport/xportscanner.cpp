// The search for the X-Ports on the PC's networks (see xportscanner.h).

#include "xportscanner.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

QList<ScanNetwork> XPortScanner::NetworksOf(const QList<AdapterEntry> &adapters)
{
    QList<ScanNetwork> networks;
    for (const AdapterEntry &a : adapters) {
        ScanNetwork n{a.address, a.mask};
        // Loopback is no network of X-Ports, and a network of one or two
        // addresses has no broadcast address to send to.
        if ((a.address >> 24) == 127 || a.mask == 0 || (~a.mask) < 3)
            continue;
        const bool known = std::any_of(networks.cbegin(), networks.cend(), [&n](const ScanNetwork &m) {
            return m.broadcast() == n.broadcast() && m.mask == n.mask;
        });
        if (!known)
            networks.append(n);
    }
    return networks;
}

XPortScanner::XPortScanner(QList<ScanNetwork> networks, std::uint16_t xportPort)
    : networks_(std::move(networks)), xportPort_(xportPort)
{
}

QList<XPortFound> XPortScanner::run(int waitMs, QString *error)
{
    found_.clear();
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
        if (error)
            *error = socket.errorString();
        return {};
    }
    QEventLoop loop;
    QObject::connect(&socket, &QUdpSocket::readyRead, &loop, [this, &socket] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram(2048);
            bool isIPv4 = false;
            const std::uint32_t sender = d.senderAddress().toIPv4Address(&isIPv4);
            if (isIPv4)
                take(sender, std::uint16_t(d.senderPort()), d.data());
        }
    });

    const QByteArray query = QByteArray(3, '\0') + char(XPortIdentityQuery);
    int sent = 0;
    QString lastError;
    for (const ScanNetwork &n : networks_) {
        // Qt enables broadcast on every UDP socket it opens.
        if (socket.writeDatagram(query, QHostAddress(n.broadcast()), xportPort_) == query.size())
            ++sent;
        else
            lastError = socket.errorString();
    }
    if (sent == 0 && error)
        *error = networks_.isEmpty() ? QStringLiteral("no IPv4 network to search") : lastError;
    if (sent > 0) {
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return found_;
}

bool XPortScanner::take(std::uint32_t sender, std::uint16_t senderPort, const QByteArray &bytes)
{
    if (senderPort != xportPort_)
        return false;
    if (!std::any_of(networks_.cbegin(), networks_.cend(), [sender](const ScanNetwork &n) { return n.contains(sender); }))
        return false;
    const auto identity =
        ParseXPortIdentity(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
    if (!identity)
        return false;
    auto at = std::lower_bound(found_.begin(), found_.end(), sender,
                               [](const XPortFound &f, std::uint32_t a) { return f.address < a; });
    if (at != found_.end() && at->address == sender)
        return true; // the same X-Port reached through another network's broadcast
    found_.insert(at, XPortFound{sender, *identity});
    return true;
}

QList<XPortFound> XPortScanner::found() const { return found_; }

QString XPortScanner::Printable(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            c = QLatin1Char('?');
    return out;
}

QString XPortScanner::FormatLines(const QList<XPortFound> &found)
{
    QString out;
    for (const XPortFound &f : found)
        out += QStringLiteral("%1  %2  %3  %4\n")
                   .arg(f.addressText(), -15)
                   .arg(f.identity.mac, Printable(f.identity.id), Printable(f.identity.firmware));
    return out;
}

QByteArray XPortScanner::FormatJson(const QList<XPortFound> &found)
{
    QJsonArray array;
    for (const XPortFound &f : found) {
        array.append(QJsonObject{{QStringLiteral("address"), f.addressText()},
                                 {QStringLiteral("mac"), f.identity.mac},
                                 {QStringLiteral("id"), Printable(f.identity.id)},
                                 {QStringLiteral("firmware"), Printable(f.identity.firmware)}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
