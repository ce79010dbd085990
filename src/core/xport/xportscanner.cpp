// The search for the X-Ports on the PC's networks (see xportscanner.h).

#include "core/xport/xportscanner.h"

#include "core/link/waiter.h"
#include "core/text/displaytext.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

QList<ScanNetwork> XPortScanner::networksOf(const QList<AdapterEntry> &adapters)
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

bool XPortScanner::sendQueries(QUdpSocket &socket, QString *error)
{
    found_.clear();
    if (!socket.bind(QHostAddress::AnyIPv4, 0)) {
        if (error)
            *error = socket.errorString();
        return false;
    }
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
    return sent > 0;
}

void XPortScanner::takeWaiting(QUdpSocket &socket)
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram(2048);
        bool isIPv4 = false;
        const std::uint32_t sender = d.senderAddress().toIPv4Address(&isIPv4);
        if (isIPv4)
            take(sender, std::uint16_t(d.senderPort()), d.data());
    }
}

QList<XPortFound> XPortScanner::run(int waitMs, QString *error)
{
    QUdpSocket socket;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this, &socket] { takeWaiting(socket); });
    if (sendQueries(socket, error)) {
        EventLoopWaiter waiter;
        waiter.pause(waitMs);
    }
    return found_;
}

void XPortScanner::start(QList<ScanNetwork> networks, QObject *context, Done done, int waitMs, std::uint16_t xportPort)
{
    auto scanner = std::make_shared<XPortScanner>(std::move(networks), xportPort);
    // The socket is the search: it goes with the context, and with it the
    // replies' connection and the answer's timer.
    auto *socket = new QUdpSocket(context);
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [scanner, socket] { scanner->takeWaiting(*socket); });
    auto error = std::make_shared<QString>();
    const bool sent = scanner->sendQueries(*socket, error.get());
    QTimer::singleShot(sent ? waitMs : 0, socket, [scanner, socket, error, done = std::move(done)] {
        socket->close();
        socket->deleteLater();
        if (done)
            done(scanner->found_, *error);
    });
}

bool XPortScanner::take(std::uint32_t sender, std::uint16_t senderPort, const QByteArray &bytes)
{
    if (senderPort != xportPort_)
        return false;
    if (!std::any_of(networks_.cbegin(), networks_.cend(), [sender](const ScanNetwork &n) { return n.contains(sender); }))
        return false;
    const auto identity =
        parseXPortIdentity(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
    if (!identity)
        return false;
    auto at = std::lower_bound(found_.begin(), found_.end(), sender,
                               [](const XPortFound &f, std::uint32_t a) { return f.address < a; });
    if (at != found_.end() && at->address == sender)
        return true; // the same X-Port reached through another network's broadcast
    if (unlisted_.contains(sender))
        return true;
    // A new address. Once the unlisted count is full, a repeat can no longer
    // be told from a new one, so the MAC counts stop there too.
    if (!unlistedFull_ && (addressesPerMac_.size() < MaxMacsCounted || addressesPerMac_.contains(identity->mac)))
        ++addressesPerMac_[identity->mac];
    if (found_.size() < MaxListed) {
        found_.insert(at, XPortFound{sender, *identity});
    } else if (at == found_.end()) {
        countUnlisted(sender);
    } else {
        // Lower than the highest listed: it takes that one's place, so the
        // list does not depend on the order of arrival.
        countUnlisted(found_.constLast().address);
        found_.removeLast();
        found_.insert(at, XPortFound{sender, *identity});
    }
    return true;
}

void XPortScanner::countUnlisted(std::uint32_t address)
{
    if (unlisted_.size() < MaxCounted)
        unlisted_.insert(address);
    else
        unlistedFull_ = true;
}

QList<XPortFound> XPortScanner::found() const { return found_; }

int XPortScanner::unlisted(bool *countFull) const
{
    if (countFull)
        *countFull = unlistedFull_;
    return int(unlisted_.size());
}

QList<QPair<QString, int>> XPortScanner::sharedMacs() const
{
    QList<QPair<QString, int>> shared;
    for (auto it = addressesPerMac_.cbegin(); it != addressesPerMac_.cend(); ++it)
        if (it.value() > 1)
            shared.append({it.key(), it.value()});
    std::sort(shared.begin(), shared.end());
    return shared;
}

QStringList XPortScanner::notes() const
{
    QStringList notes;
    bool full = false;
    const int more = unlisted(&full);
    if (more > 0)
        notes << QStringLiteral("%1%2 more X-Port(s) answered; only the %3 lowest addresses are listed")
                     .arg(full ? QStringLiteral("over ") : QString())
                     .arg(more)
                     .arg(MaxListed);
    // One line per MAC, but not a screenful: a MAC answering from several
    // addresses is one fault whatever the number of MACs.
    constexpr int maxMacLines = 8;
    const QList<QPair<QString, int>> shared = sharedMacs();
    for (int i = 0; i < shared.size() && i < maxMacLines; ++i)
        notes << QStringLiteral("MAC %1 answered from %2%3 addresses (one X-Port under several addresses, "
                                "or a copied MAC)")
                     .arg(shared[i].first)
                     .arg(full ? QStringLiteral("at least ") : QString())
                     .arg(shared[i].second);
    if (shared.size() > maxMacLines)
        notes << QStringLiteral("%1 more MACs answered from several addresses").arg(shared.size() - maxMacLines);
    return notes;
}

QString XPortScanner::printable(const QString &text)
{
    // The identity's characters stand for bytes one to one where they can;
    // a text with a character past 0xFF is no byte string, and is shown
    // sanitized.
    const QByteArray bytes = text.toLatin1();
    QString shown = QString::fromLatin1(bytes) == text ? DisplayText::fromDevice(bytes) : DisplayText::sanitize(text);
    // One token per column, so that the line splits where it should.
    shown.replace(QLatin1Char(' '), QStringLiteral("\\x20"));
    return shown.isEmpty() ? QStringLiteral("-") : shown;
}

QString XPortScanner::formatLines(const QList<XPortFound> &found)
{
    QString out;
    for (const XPortFound &f : found)
        out += QStringLiteral("%1  %2  %3  %4\n")
                   .arg(f.addressText(), -15)
                   .arg(f.identity.mac, printable(f.identity.id), f.identity.shownFirmware());
    return out;
}

QByteArray XPortScanner::formatJson(const QList<XPortFound> &found)
{
    // The true texts: a JSON reader gets them escaped, not altered.
    QJsonArray array;
    for (const XPortFound &f : found) {
        array.append(QJsonObject{{QStringLiteral("address"), f.addressText()},
                                 {QStringLiteral("mac"), f.identity.mac},
                                 {QStringLiteral("id"), f.identity.id},
                                 {QStringLiteral("firmware"), f.identity.firmware}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
