#include "core/link/link.h"

#include <algorithm>

namespace {
const QString kLinkBusyText = QStringLiteral("ソケット処理中...");
}

Link::Link(const Clock &clock, QObject *parent) : QObject(parent), Waiter(clock) {}

int Link::send(const std::uint8_t *data, int count, int maskFrom, int maskCount, int maskSumAt)
{
    // Runs before the open check, so a refused send also discards what an earlier reply left
    // behind.
    ring_.clear();
    if (!isOpen() || count <= 0)
        return 0;
    const std::int64_t sent = transmit(data, count);
    if (log_ && log_->logsTransmit())
        log(QStringLiteral("TX: ") + hexBytes(data, count, maskFrom, maskCount, maskSumAt));
    // A transmit error comes back as 0, the same answer as a closed link or an empty request.
    return sent < 0 ? 0 : static_cast<int>(sent);
}

bool Link::waitForBytes(int count, const Deadline &deadline)
{
    return waitUntil([this, count] { return ring_.count() >= count; }, deadline);
}

bool Link::waitOpenState(bool wantOpen, int timeoutMs)
{
    processEvents();
    if (isOpen() == wantOpen)
        return true;
    if (log_)
        log_->showStatus(kLinkBusyText);
    processEvents();
    return waitUntil([this, wantOpen] { return isOpen() == wantOpen; }, Deadline(clock(), timeoutMs));
}

void Link::deliver(const std::uint8_t *data, int count)
{
    // 2,500 bytes go in as chunks of 1,024, 1,024 and 452, each with its own log line.
    for (int done = 0; done < count; done += ReadChunk)
        storeChunk(data + done, std::min(ReadChunk, count - done));
    if (count > 0)
        wake();
}

void Link::storeChunk(const std::uint8_t *chunk, int count)
{
    // Unread bytes are never overwritten: what does not fit is dropped.
    const int stored = ring_.store(chunk, count);
    if (log_ && log_->logsReceive())
        log(QStringLiteral("RX: ") + hexBytes(chunk, count));
    if (stored < count)
        log(QStringLiteral("Receive ring full: %1 bytes dropped").arg(count - stored));
}

void Link::log(const QString &text, bool force) const
{
    if (log_)
        log_->logLine(text, force);
}

QString Link::hexBytes(const std::uint8_t *data, int count, int maskFrom, int maskCount, int maskSumAt)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        // With maskFrom 2 and maskCount 3, bytes 2, 3 and 4 are hidden; maskSumAt has no effect
        // while maskCount is 0.
        if (maskCount > 0 && ((i >= maskFrom && i - maskFrom < maskCount) || i == maskSumAt)) {
            text += QLatin1String("** ");
            continue;
        }
        text += QLatin1Char(digits[data[i] >> 4]);
        text += QLatin1Char(digits[data[i] & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}
