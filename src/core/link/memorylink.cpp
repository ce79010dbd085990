#include "core/link/memorylink.h"

#include <algorithm>

MemoryLink::MemoryLink(FakeClock &clock, QObject *parent)
    : Link(clock, parent), clock_(clock), start_(clock.now()), scheduler_(clock)
{
}

bool MemoryLink::open(const QString &, std::uint16_t, int timeoutMs)
{
    ring().clear();
    open_ = false;
    if (refuseConnect_) {
        pause(timeoutMs);
        return false;
    }
    open_ = true;
    ++connections_;
    return true;
}

void MemoryLink::close(int) { open_ = false; }

void MemoryLink::expect(int count, const QByteArray &reply, int delayMs, int splitAt, int restDelayMs)
{
    steps_.append(Step{count, reply, delayMs, splitAt, restDelayMs});
    // Bytes already received may complete the new step at once.
    runSteps();
}

void MemoryLink::sendLater(const QByteArray &bytes, int delayMs)
{
    scheduler_.schedule(delayMs, [this, bytes] {
        if (open_)
            deliverBytes(bytes);
    });
}

void MemoryLink::deliverLater(const QByteArray &bytes, int delayMs)
{
    scheduler_.schedule(delayMs, [this, bytes] { deliverBytes(bytes); });
}

void MemoryLink::deliverBytes(const QByteArray &bytes)
{
    deliver(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
}

std::int64_t MemoryLink::transmit(const std::uint8_t *data, int count)
{
    received_.append(reinterpret_cast<const char *>(data), count);
    for (int i = 0; i < count; ++i)
        arrivals_.append(elapsed());
    runSteps();
    return count;
}

void MemoryLink::runSteps()
{
    // consumed_ marks how much of received_ earlier steps used up. With steps of 4 and 3 bytes, 5
    // received bytes complete the first and leave 1 towards the second.
    while (!steps_.isEmpty() && received_.size() - consumed_ >= steps_.first().count) {
        const Step step = steps_.takeFirst();
        consumed_ += step.count;
        if (step.reply.isEmpty())
            continue;
        // A 10-byte reply with splitAt 4, delayMs 20 and restDelayMs 30 arrives as 4 bytes after
        // 20 ms and 6 bytes after 50 ms.
        if (step.splitAt > 0 && step.splitAt < step.reply.size()) {
            sendLater(step.reply.left(step.splitAt), step.delayMs);
            sendLater(step.reply.mid(step.splitAt), step.delayMs + step.restDelayMs);
        } else {
            sendLater(step.reply, step.delayMs);
        }
    }
}

void MemoryLink::runEvents(int maxMs, bool wakeable)
{
    scheduler_.wait(maxMs, wakeable);
}
