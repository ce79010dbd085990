#pragma once
// Link: the byte stream to one R/W module. It owns the receive ring, writes
// the traffic to a log sink, and is a Waiter: waitUntil(condition,
// deadline) wakes at once when bytes arrive or the connection changes
// state. TcpLink talks to the
// X-Port; MemoryLink answers from a script on a fake clock, for tests.

#include "core/link/receivering.h"
#include "core/link/waiter.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

// Where a link (and the protocols above it) write their log lines.
class LinkLog {
public:
    virtual ~LinkLog() = default;
    // `force` lines always show; the others are debug lines the sink may drop.
    virtual void logLine(const QString &text, bool force) = 0;
    // Whether the "TX: " / "RX: " dumps of the traffic are wanted.
    virtual bool logsTransmit() const = 0;
    virtual bool logsReceive() const = 0;
    // The status text while a connect or close is pending.
    virtual void showStatus(const QString &text) = 0;
};

class Link : public QObject, public Waiter {
    Q_OBJECT
public:
    static constexpr int ReadChunk = 1024; // bytes taken per read event

    explicit Link(const Clock &clock, QObject *parent = nullptr);

    void setLog(LinkLog *log) { log_ = log; }
    ReceiveRing &ring() { return ring_; }
    const ReceiveRing &ring() const { return ring_; }

    virtual bool isOpen() const = 0;
    // Connects, first taking down an open connection; false when it is not
    // up within `timeoutMs`. Starts with an empty ring.
    virtual bool open(const QString &address, std::uint16_t port, int timeoutMs) = 0;
    // Takes an open connection down and waits up to `timeoutMs` for it.
    virtual void close(int timeoutMs) = 0;
    // Drops the connection at once, pending bytes and all (a front end's
    // emergency stop).
    virtual void abort() = 0;

    // Waits until the connection is up (or down), with the status text
    // while it runs.
    bool waitOpenState(bool wantOpen, int timeoutMs);

    // Sends after emptying the ring; a reply is then always at cell 0. The
    // transmit log shows bytes [maskFrom, maskFrom + maskCount) as "**", and
    // the frame's sum at `maskSumAt` too (see hexBytes).
    int send(const std::uint8_t *data, int count, int maskFrom = -1, int maskCount = 0, int maskSumAt = -1);

    bool waitForBytes(int count, const Deadline &deadline);
    bool waitForBytes(int count, int timeoutMs) { return waitForBytes(count, Deadline(clock(), timeoutMs)); }

    // The read event's half: stores bytes as the socket hands them over
    // (events of at most ReadChunk bytes) with the receive log, and wakes a
    // running wait. Also the seam through which tests and fuzzers feed bytes.
    void deliver(const std::uint8_t *data, int count);

    // A debug line (or a forced one) to the log sink.
    void log(const QString &text, bool force = false) const;
    // "02 00 4F " with bytes [maskFrom, maskFrom + maskCount) as "**". A sum
    // over masked bytes would give their sum away: when a range is masked,
    // the byte at `maskSumAt` (the frame's sum) shows as "**" as well.
    static QString hexBytes(const std::uint8_t *data, int count, int maskFrom = -1, int maskCount = 0,
                            int maskSumAt = -1);

protected:
    virtual std::int64_t transmit(const std::uint8_t *data, int count) = 0;
    virtual void wake() {}

private:
    void storeChunk(const std::uint8_t *chunk, int count);

    LinkLog *log_ = nullptr;
    ReceiveRing ring_;
};
