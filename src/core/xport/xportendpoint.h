#pragma once
// XPortEndpoint: the process's one UDP socket on the local port the X-Ports
// answer to (30718). An X-Port replies to the port its query came from, and
// Linux hands a unicast datagram for a port that several sockets share to the
// one bound last, so every speed exchange of the process (one per session,
// sessions on threads of their own) goes through this one socket. The socket
// lives on a thread of its own; each datagram goes to the exchanges waiting
// for its sender (X-Port address and port), on their own threads.
//
// The endpoint's socket is its port's guard (UdpPortGuard): bound when the
// endpoint is made and held for as long as anyone holds the endpoint, so a
// second copy of the program, or another user, finds the port taken. Where
// the system shares the port with nobody (Windows), an endpoint made for a
// simulated X-Port on a loopback address binds 127.0.0.1 only, so that the
// simulator can sit beside it; it serves no X-Port on the network.
//
// Anyone can send to the port, at any rate. Each wake-up drains every
// pending datagram into one reused buffer and drops those no route waits
// for before anything is allocated or posted, so a flood costs a system
// call per datagram and never reaches the sessions' threads.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/xport/datagramport.h"
#include "core/xport/udpportguard.h"

class QObject;
class QSocketNotifier;
class QThread;

class XPortEndpoint : public DatagramPort {
public:
    using Handler = DatagramPort::Handler;

    // The process's endpoint for local port `port` (0: one shared free port),
    // made when nobody holds it yet, for talking to `peer` (null: any X-Port
    // on the network). Null when the port's guard cannot be taken; `why`
    // then holds the user's explanation.
    static std::shared_ptr<XPortEndpoint> claim(std::uint16_t port, QString *why,
                                                const QHostAddress &peer = QHostAddress());

    // Whether datagrams to and from `peer` can go through this endpoint.
    bool reaches(const QHostAddress &peer) const;

    ~XPortEndpoint() override;
    XPortEndpoint(const XPortEndpoint &) = delete;
    XPortEndpoint &operator=(const XPortEndpoint &) = delete;

    std::uint16_t port() const { return port_; }
    // The port the socket is bound to (the system's choice for port 0); 0
    // while unbound.
    std::uint16_t boundPort() const;
    // Whether the socket is bound (it is from the start; kept for callers
    // that ask before use).
    bool bind() override;
    // Sends from the endpoint's port; false when unbound or refused.
    bool send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort) override;

    // Datagrams from `peer`:`peerPort` go to `handler`, run on `context`'s
    // thread. A datagram that no route's peer sent goes to every route (each
    // decides what to do with a stranger), but only the first few of each
    // second: the rest are dropped here. Returns the route's id.
    int attach(QObject *context, const QHostAddress &peer, std::uint16_t peerPort, Handler handler) override;
    // After this returns no further datagram is posted to the route.
    void detach(int route) override;

private:
    explicit XPortEndpoint(std::uint16_t port);
    void listen();      // starts reading the bound socket
    void readPending(); // on the endpoint's thread
    // Runs `job` on the endpoint's thread and waits for it.
    void runOnSocketThread(const std::function<void()> &job);

    struct Route {
        QObject *context;
        QHostAddress peer;
        std::uint32_t peerIpv4; // the peer's IPv4 address, 0 when it has none
        std::uint16_t peerPort;
        Handler handler;
    };

    const std::uint16_t port_;
    UdpPortGuard guard_;
    QThread *thread_ = nullptr;
    QObject *host_ = nullptr;              // lives on thread_; runs the jobs
    QSocketNotifier *notifier_ = nullptr;  // lives on thread_
    QByteArray buffer_;                    // the receive buffer, on thread_ only
    qint64 strangerSecond_ = -1;           // the second strangerCount_ counts in
    int strangerCount_ = 0;
    std::mutex sendMutex_;                 // one send at a time (see send())
    mutable std::mutex mutex_;             // routes_
    std::map<int, Route> routes_;
    int nextRoute_ = 1;
};
