#pragma once
// A link with no network: what the program sends is recorded, and the far
// end answers from a script of steps on a fake clock. A wait advances the
// clock to the next scheduled reply (or by one polling pass), so time-outs
// and late replies are exact and take no real time. For protocol tests and
// fuzzers.

#include "core/link/fakescheduler.h"
#include "core/link/link.h"

#include <QByteArray>
#include <QList>

class MemoryLink : public Link {
    Q_OBJECT
public:
    explicit MemoryLink(FakeClock &clock, QObject *parent = nullptr);

    bool isOpen() const override { return open_; }
    bool open(const QString &address, std::uint16_t port, int timeoutMs) override;
    void close(int timeoutMs) override;
    void abort() override { open_ = false; }

    // ---- The far end
    // After `count` more bytes have been received, answer `reply` after
    // `delayMs`; with 0 < splitAt < size, the part from `splitAt` on comes
    // `restDelayMs` later still. An empty reply only swallows the bytes.
    void expect(int count, const QByteArray &reply, int delayMs = 0, int splitAt = -1, int restDelayMs = 0);
    // Sends bytes after `delayMs`, outside any step.
    void sendLater(const QByteArray &bytes, int delayMs = 0);
    // As sendLater, but the bytes reach the ring even with no connection,
    // as bytes handed to deliver() do (a fuzzer's seam).
    void deliverLater(const QByteArray &bytes, int delayMs = 0);
    // A connect attempt fails (after `timeoutMs`, as an unanswered one would).
    void setRefuseConnect(bool refuse) { refuseConnect_ = refuse; }

    const QByteArray &received() const { return received_; }
    // Milliseconds since the link was made at which each byte was received.
    const QList<std::uint32_t> &arrivals() const { return arrivals_; }
    int connections() const { return connections_; }
    std::uint32_t elapsed() const { return clock_.now() - start_; }

protected:
    std::int64_t transmit(const std::uint8_t *data, int count) override;
    void runEvents(int maxMs, bool wakeable) override;

private:
    struct Step {
        int count;
        QByteArray reply;
        int delayMs;
        int splitAt;
        int restDelayMs;
    };
    void runSteps();
    void deliverBytes(const QByteArray &bytes);

    FakeClock &clock_;
    std::uint32_t start_;
    bool open_ = false;
    bool refuseConnect_ = false;
    int connections_ = 0;
    QByteArray received_;
    QList<std::uint32_t> arrivals_;
    QList<Step> steps_;
    int consumed_ = 0;
    FakeScheduler scheduler_; // the replies due
};
