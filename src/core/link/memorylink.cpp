#include "core/link/memorylink.h"

#include <algorithm>

MemoryLink::MemoryLink(FakeClock &clock, QObject *parent) : Link(clock, parent), clock_(clock), start_(clock.now())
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
    pending_.append(Pending{clock_.now() + std::uint32_t(std::max(delayMs, 0)), bytes, false});
}

void MemoryLink::deliverLater(const QByteArray &bytes, int delayMs)
{
    pending_.append(Pending{clock_.now() + std::uint32_t(std::max(delayMs, 0)), bytes, true});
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
    while (!steps_.isEmpty() && received_.size() - consumed_ >= steps_.first().count) {
        const Step step = steps_.takeFirst();
        consumed_ += step.count;
        if (step.reply.isEmpty())
            continue;
        if (step.splitAt > 0 && step.splitAt < step.reply.size()) {
            sendLater(step.reply.left(step.splitAt), step.delayMs);
            sendLater(step.reply.mid(step.splitAt), step.delayMs + step.restDelayMs);
        } else {
            sendLater(step.reply, step.delayMs);
        }
    }
}

// Delivers every reply that is due now; true if there was one.
bool MemoryLink::deliverDue()
{
    bool any = false;
    for (int i = 0; i < pending_.size();) {
        if (std::int32_t(pending_[i].due - clock_.now()) <= 0) {
            const Pending p = pending_.takeAt(i);
            const QByteArray &bytes = p.bytes;
            if (open_ || p.evenClosed)
                deliver(reinterpret_cast<const std::uint8_t *>(bytes.constData()), int(bytes.size()));
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

bool MemoryLink::nextDue(std::uint32_t &inMs) const
{
    bool found = false;
    for (const Pending &p : pending_) {
        const std::uint32_t in = std::uint32_t(std::max<std::int32_t>(std::int32_t(p.due - clock_.now()), 0));
        if (!found || in < inMs)
            inMs = in;
        found = true;
    }
    return found;
}

void MemoryLink::runEvents(int maxMs, bool wakeable)
{
    if (deliverDue() && wakeable)
        return;
    std::uint32_t left = std::uint32_t(std::max(maxMs, 0));
    std::uint32_t in = 0;
    while (nextDue(in) && in <= left) {
        clock_.advance(in);
        left -= in;
        deliverDue();
        if (wakeable)
            return;
    }
    clock_.advance(left);
}
