#pragma once
// DatagramPort: what an X-Port exchange needs of the process's UDP port:
// send from it, and have the datagrams of one sender handed to a handler.
// XPortEndpoint is the socket; tests put an in-memory X-Port in its place.

#include <QByteArray>
#include <QHostAddress>

#include <cstdint>
#include <functional>

class QObject;

class DatagramPort {
public:
    // Called on the thread of the route's context object.
    using Handler = std::function<void(const QHostAddress &sender, std::uint16_t senderPort, const QByteArray &bytes)>;

    virtual ~DatagramPort() = default;
    // Whether the port is usable (bound).
    virtual bool bind() = 0;
    // Sends from the port; false when unbound or refused.
    virtual bool send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort) = 0;
    // Datagrams from `peer`:`peerPort` go to `handler` (strangers' too, as
    // the port decides); returns the route's id.
    virtual int attach(QObject *context, const QHostAddress &peer, std::uint16_t peerPort, Handler handler) = 0;
    // After this returns no further datagram reaches the route.
    virtual void detach(int route) = 0;
};
