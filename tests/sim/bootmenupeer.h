#pragma once
// A far end for the boot command menu tests: a listening socket on
// 127.0.0.1 that records what it receives and, each time one whole request
// of the expected size has arrived, sends its canned reply. With no reply
// set it stays silent (accepts, never answers).

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class BootMenuPeer {
public:
    BootMenuPeer()
    {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                conn = s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onRead(s); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    // Answer every `requestSize` received bytes with `reply`.
    void answer(int requestSize, const QByteArray &reply)
    {
        requestSize_ = requestSize;
        reply_ = reply;
        pending_ = 0;
    }
    void silent() { answer(0, {}); }

    QByteArray received;

private:
    void onRead(QTcpSocket *s)
    {
        const QByteArray data = s->readAll();
        received += data;
        if (requestSize_ <= 0)
            return;
        pending_ += data.size();
        while (pending_ >= requestSize_) {
            pending_ -= requestSize_;
            s->write(reply_);
        }
    }

    QTcpServer server;
    QPointer<QTcpSocket> conn;
    int requestSize_ = 0;
    int pending_ = 0;
    QByteArray reply_;
};

// "10 04 38" -> bytes; blanks ignored.
inline QByteArray Hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Appends the two's complement sum of all bytes so far.
inline QByteArray WithSum(QByteArray bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += std::uint8_t(c);
    bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return bytes;
}
