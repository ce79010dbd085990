#pragma once
// The link over TCP to the X-Port, which relays the bytes to the module's
// serial line. Waits run a local event loop of this link, so a wait wakes
// only for this link's bytes and state changes.

#include "core/link/link.h"

#include <QAbstractSocket>

class QTcpSocket;

class TcpLink : public Link {
    Q_OBJECT
public:
    explicit TcpLink(const Clock &clock = SystemClock::instance(), QObject *parent = nullptr);
    ~TcpLink() override;

    bool isOpen() const override;
    bool open(const QString &address, std::uint16_t port, int timeoutMs) override;
    void close(int timeoutMs) override;
    void abort() override;

protected:
    std::int64_t transmit(const std::uint8_t *data, int count) override;
    void runEvents(int maxMs, bool wakeable) override;
    void wake() override;

private:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void scheduleRead();
    void takeDown();

    QTcpSocket *socket_;
    EventLoopWaiter loop_; // runs this link's waits
    bool readScheduled_ = false;
};
