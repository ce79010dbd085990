#pragma once
// Scripted loopback peers for the link tests: a TCP end that records what
// reaches it and answers as told, and a UDP X-Port configuration port.

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

namespace linkpeers {

// A port on `address` where nothing listens right now.
inline quint16 freeTcpPort(const QHostAddress &address)
{
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// Runs the event loop until `done` holds or `ms` have passed.
inline bool spinUntil(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct TcpPeer {
    QTcpServer server;
    QList<QPointer<QTcpSocket>> connections;
    QByteArray received;
    int disconnects = 0;
    // Called with the bytes of each read; may answer through the socket.
    std::function<void(QTcpSocket *, const QByteArray &)> onData;

    explicit TcpPeer(const QHostAddress &address = QHostAddress("127.0.0.1"))
    {
        server.listen(address, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connections.append(s);
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    const QByteArray bytes = s->readAll();
                    received += bytes;
                    if (onData)
                        onData(s, bytes);
                });
                QObject::connect(s, &QTcpSocket::disconnected, [this] { ++disconnects; });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QTcpSocket *last() const { return connections.isEmpty() ? nullptr : connections.last().data(); }
    // Writes and hands the bytes to the system before returning.
    void send(const QByteArray &bytes)
    {
        QTcpSocket *s = last();
        s->write(bytes);
        s->waitForBytesWritten(1000);
    }
};

// The X-Port's UDP configuration port: answers the setup query with its
// record and acknowledges a setup write.
struct XPortPeer {
    QUdpSocket socket;
    QByteArray record = QByteArray(120, '\0');
    QList<QByteArray> writes;      // 124-byte setup writes as received
    int queries = 0;
    int replyDelayMs = 0;
    bool acknowledge = true;
    QByteArray replyOverride;      // sent instead of the setup reply when set
    std::function<void()> onQuery; // extra script step when a query arrives

    explicit XPortPeer(const QHostAddress &address = QHostAddress("127.0.0.2"))
    {
        for (int i = 0; i < 120; ++i)
            record[i] = char(0x30 + (i * 7) % 200);
        socket.bind(address, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                const QByteArray b = d.data();
                if (b.size() < 4)
                    continue;
                const QHostAddress to = d.senderAddress();
                const quint16 port = d.senderPort();
                if (quint8(b[3]) == 0xF8) {
                    ++queries;
                    if (onQuery)
                        onQuery();
                    const QByteArray reply =
                        replyOverride.isEmpty() ? QByteArray::fromHex("000000F8") + record : replyOverride;
                    QTimer::singleShot(replyDelayMs, &socket,
                                       [this, reply, to, port] { socket.writeDatagram(reply, to, port); });
                } else if (quint8(b[3]) == 0xFD) {
                    writes.append(b);
                    if (acknowledge)
                        socket.writeDatagram(QByteArray::fromHex("000000FB"), to, port);
                }
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
};

} // namespace linkpeers
