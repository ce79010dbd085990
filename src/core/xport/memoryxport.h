#pragma once
// An X-Port with no network, for the speed change as MemoryLink is for the
// link: it takes the place of the process's endpoint (DatagramPort) and of
// the exchange's waiter, on a fake clock. It answers the setup query with
// its record and a write with an acknowledgement (taking the record), each
// after a delay; a wait advances the clock to the next datagram due (or by
// one polling pass), so pauses and time-outs are exact and take no real
// time. For protocol tests.

#include "core/xport/datagramport.h"

#include "core/link/clock.h"
#include "core/link/fakescheduler.h"
#include "core/link/waiter.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <map>

class MemoryXPort : public DatagramPort, public Waiter {
public:
    explicit MemoryXPort(FakeClock &clock, const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2")),
                         std::uint16_t port = 30718);

    // ---- DatagramPort
    bool bind() override { return true; }
    bool send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort) override;
    int attach(QObject *context, const QHostAddress &peer, std::uint16_t peerPort, Handler handler) override;
    void detach(int route) override;

    // ---- The far end
    QByteArray record;         // the 120-byte setup record; byte 17's low nibble is the speed code
    bool answerQuery = true;   // answer the setup query (0xF8)
    bool acknowledge = true;   // acknowledge a write (0xFD) and take its record; else as if lost
    int replyDelayMs = 0;      // from a datagram to its answer
    // A datagram from anyone, `delayMs` from now.
    void sendLater(const QHostAddress &from, std::uint16_t fromPort, const QByteArray &bytes, int delayMs = 0);

    std::uint8_t speedCode() const { return std::uint8_t(record.at(17)) & 0x0F; }
    struct Sent {
        std::uint32_t at; // ms since the X-Port was made
        QByteArray bytes;
    };
    const QList<Sent> &received() const { return received_; }
    int writes() const { return writes_; } // write datagrams received
    bool attached() const { return !routes_.empty(); }
    std::uint32_t elapsed() const { return clock_.now() - start_; }

protected:
    void runEvents(int maxMs, bool wakeable) override;

private:
    FakeClock &clock_;
    std::uint32_t start_;
    QHostAddress address_;
    std::uint16_t port_;
    std::map<int, Handler> routes_;
    int nextRoute_ = 1;
    QList<Sent> received_;
    int writes_ = 0;
    FakeScheduler scheduler_; // the datagrams due
};
