#pragma once
// XPortScanner: finds the X-Ports on the PC's own networks. It sends the
// identity query as a directed broadcast on each IPv4 network of the PC
// (loopback left out, as the TCP/IP dialog leaves it out) from a free port
// of its own, so it never disturbs the X-Port endpoint of an update, and
// collects the identity replies for a while. Nothing goes anywhere but those
// broadcast addresses; replies from outside those networks, from another
// port, or not shaped as identity replies are ignored. Anyone can answer a
// broadcast, from as many made-up addresses as it likes, so what is kept is
// bounded: the MaxListed lowest addresses, and a count of the rest.

#include "core/settings/tcpipmodel.h"
#include "core/xport/xportidentity.h"

#include <QHash>
#include <QList>
#include <functional>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

class QObject;
class QUdpSocket;

struct XPortFound {
    std::uint32_t address = 0; // first octet in the top byte
    XPortIdentity identity;
    QString addressText() const { return TcpIpModel::formatAddress(address); }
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
    // A line of stations has a few dozen X-Ports; more than this many
    // answers is a fault or a hostile host, and the output stays a usable
    // targets file either way.
    static constexpr int MaxListed = 1024;
    // Addresses beyond the list are counted up to this many (a bound on the
    // memory a flood of made-up addresses can take).
    static constexpr int MaxCounted = 65536;
    // MACs whose addresses are counted (for the note on a MAC that answers
    // from several addresses).
    static constexpr int MaxMacsCounted = 4096;

    // The networks to search: one per distinct network of the adapters,
    // leaving out loopback and networks without a broadcast address (/31,
    // /32, no mask).
    static QList<ScanNetwork> networksOf(const QList<AdapterEntry> &adapters);

    explicit XPortScanner(QList<ScanNetwork> networks, std::uint16_t xportPort = 30718);

    // Sends the queries and collects replies for `waitMs` in the program's
    // one wait (Waiter::pause, which runs this thread's event loop). The
    // X-Ports found, sorted by address, each once, at most MaxListed of them
    // (the lowest addresses). `error` is set when nothing could be sent at
    // all. For a thread that may wait: the console's --scan.
    QList<XPortFound> run(int waitMs = DefaultWaitMs, QString *error = nullptr);

    // What a search started with start() hands over: found() as run()
    // returns it, and the error run() sets (empty when something was sent).
    using Done = std::function<void(const QList<XPortFound> &found, const QString &error)>;
    // A search as the windows start one: `networks` to search, the object
    // whose lifetime bounds it, and where its answer goes.
    using Search = std::function<void(const QList<ScanNetwork> &networks, QObject *context, Done done)>;
    // The same search without a wait: returns at once, and `waitMs` later
    // (at once when nothing could be sent) hands the answer to `done` on
    // this thread's event loop, unless `context` has gone by then, which
    // ends the search unanswered.
    static void start(QList<ScanNetwork> networks, QObject *context, Done done, int waitMs = DefaultWaitMs,
                      std::uint16_t xportPort = 30718);

    // One reply as the socket hands it over: false when it is ignored. Kept
    // apart from the socket so that tests can hand in hostile datagrams.
    bool take(std::uint32_t sender, std::uint16_t senderPort, const QByteArray &bytes);
    QList<XPortFound> found() const;

    // How many more addresses answered than found() lists; when
    // `countFull` is set the count stopped at MaxCounted and is a lower bound.
    int unlisted(bool *countFull = nullptr) const;
    // The MACs that answered from more than one address, sorted, each with
    // its number of addresses (a lower bound once the counts are full).
    QList<QPair<QString, int>> sharedMacs() const;
    // The notes for stderr on what is above: one line each, no prefix.
    QStringList notes() const;

    // An identity's text as one printable token: the ID comes off the
    // wire, so anything but visible ASCII shows escaped (\xNN), a blank
    // too, and an empty text shows as "-". (The firmware's column is
    // XPortIdentity::shownFirmware(), which names the bytes sent.)
    static QString printable(const QString &text);
    // "address  MAC  ID  firmware", one line per X-Port; and the same as a
    // JSON array of objects, with the true ID and firmware texts.
    static QString formatLines(const QList<XPortFound> &found);
    static QByteArray formatJson(const QList<XPortFound> &found);

private:
    // Binds `socket` to a free port and sends the queries from it; false
    // (with `error` set) when nothing could be sent.
    bool sendQueries(QUdpSocket &socket, QString *error);
    // Takes every datagram waiting on `socket`.
    void takeWaiting(QUdpSocket &socket);
    void countUnlisted(std::uint32_t address);

    QList<ScanNetwork> networks_;
    std::uint16_t xportPort_;
    QList<XPortFound> found_; // sorted by address, at most MaxListed
    QSet<std::uint32_t> unlisted_; // answered, not in found_; at most MaxCounted
    bool unlistedFull_ = false;
    QHash<QString, int> addressesPerMac_; // at most MaxMacsCounted MACs
};
