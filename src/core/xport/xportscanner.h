#pragma once
// XPortScanner: finds the X-Ports on the PC's own networks. It sends the
// identity query as a directed broadcast on each IPv4 network of the PC
// (loopback left out, as the TCP/IP dialog leaves it out) from a free port
// of its own, so it never disturbs the X-Port endpoint of an update, and
// collects the identity replies for a while. Nothing goes anywhere but those
// broadcast addresses; replies from outside those networks, from another
// port, or not shaped as identity replies are ignored.

#include "../settings/tcpipmodel.h"
#include "xportidentity.h"

#include <QList>
#include <QString>
#include <cstdint>

struct XPortFound {
    std::uint32_t address = 0; // first octet in the top byte
    XPortIdentity identity;
    QString addressText() const { return TcpIpModel::FormatAddress(address); }
};

// One network to search: an address of the PC and its mask.
struct ScanNetwork {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    std::uint32_t broadcast() const { return address | ~mask; }
    bool contains(std::uint32_t other) const { return (other & mask) == (address & mask); }
};

class XPortScanner {
public:
    static constexpr int DefaultWaitMs = 1000;

    // The networks to search: one per distinct network of the adapters,
    // leaving out loopback and networks without a broadcast address (/31,
    // /32, no mask).
    static QList<ScanNetwork> NetworksOf(const QList<AdapterEntry> &adapters);

    explicit XPortScanner(QList<ScanNetwork> networks, std::uint16_t xportPort = 30718);

    // Sends the queries and collects replies for `waitMs`, running this
    // thread's event loop (a window stays responsive). The X-Ports found,
    // sorted by address, each once. `error` is set when nothing could be
    // sent at all.
    QList<XPortFound> run(int waitMs = DefaultWaitMs, QString *error = nullptr);

    // One reply as the socket hands it over: false when it is ignored. Kept
    // apart from the socket so that tests can hand in hostile datagrams.
    bool take(std::uint32_t sender, std::uint16_t senderPort, const QByteArray &bytes);
    QList<XPortFound> found() const;

    // An identity's text as one printable token (anything but visible ASCII
    // becomes '?'): the ID characters come off the wire.
    static QString Printable(const QString &text);
    // "address  MAC  ID  firmware", one line per X-Port; and the same as a
    // JSON array of objects.
    static QString FormatLines(const QList<XPortFound> &found);
    static QByteArray FormatJson(const QList<XPortFound> &found);

private:
    QList<ScanNetwork> networks_;
    std::uint16_t xportPort_;
    QList<XPortFound> found_; // sorted by address
};
