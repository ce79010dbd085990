/*
 * Each direction has a queue of bytes with due times and one timer: enqueue() stamps the bytes,
 * arm() sets the timer for the first of them, and pump() delivers what is due and arms again. Both
 * directions are paced by the X-Port's speed at the time of queueing. The speeds and receivers are
 * callbacks looked up when needed, so they can be connected after construction.
 */
#include "serialline.h"
#include <cmath>

namespace devsim::detail {

SerialLine::SerialLine(Trace &trace, double timeScale, QObject *parent)
    : QObject(parent), m_trace(trace), m_scale(timeScale < 0 ? 0 : timeScale)
{
    m_toDevice.towardsDevice = true;
    m_toHost.towardsDevice = false;
    for (Direction *d : {&m_toDevice, &m_toHost}) {
        d->timer.setSingleShot(true);
        d->timer.setTimerType(Qt::PreciseTimer);
        connect(&d->timer, &QTimer::timeout, this, [this, d] { pump(*d); });
    }
}

int SerialLine::speedCodeRate(std::uint8_t code)
{
    // The upper four bits are ignored: 0x42 gives 9600 just as 0x02 does.
    switch (code & 0x0F) {
    case 0x0: return 38400;
    case 0x1: return 19200;
    case 0x2: return 9600;
    case 0x3: return 4800;
    case 0x4: return 2400;
    case 0x5: return 1200;
    case 0x6: return 600;
    case 0x7: return 300;
    case 0x8: return 115200;
    case 0x9: return 57600;
    case 0xA: return 230400;
    default: return 0;
    }
}

std::uint8_t SerialLine::garble(std::uint8_t b, int rateA, int rateB)
{
    const int fast = qMax(rateA, rateB), slow = qMin(rateA, rateB);
    // For 9600 and 19200 the key is 64 + 32 = 0x60, so 0x06 arrives as 0xE6. The order of the two
    // rates does not matter.
    const int key = (fast / 300 + slow / 300) & 0x7F;
    return std::uint8_t(0x80 | ((b ^ key) & 0x7F));
}

void SerialLine::fromHost(const QByteArray &bytes)
{
    enqueue(m_toDevice, bytes);
}

void SerialLine::fromDevice(const QByteArray &bytes)
{
    const int x = xportRate ? xportRate() : 0;
    const int u = uartRate ? uartRate() : 0;
    // Two unknown speeds are both 0 and must not pass as a match.
    if (x > 0 && u == x) {
        enqueue(m_toHost, bytes);
        return;
    }
    QByteArray g(bytes);
    for (auto &c : g)
        c = char(garble(std::uint8_t(c), x, u));
    m_trace.log("serial", "out", QStringLiteral("garbled"), bytes,
                QStringLiteral("module %1 bit/s, X-Port %2 bit/s").arg(u).arg(x));
    enqueue(m_toHost, g);
}

void SerialLine::dropAll()
{
    m_toDevice.queue.clear();
    m_toHost.queue.clear();
    m_toDevice.timer.stop();
    m_toHost.timer.stop();
    // The dropped bytes no longer hold the line.
    m_toDevice.freeAtUs = 0;
    m_toHost.freeAtUs = 0;
}

void SerialLine::enqueue(Direction &d, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const int rate = xportRate ? xportRate() : 0;
    // An X-Port with an unknown speed code still clocks bytes out; pace them
    // as 9600 bit/s (they are garbled anyway).
    const double bitUs = 1e6 / double(rate > 0 ? rate : 9600);
    // At 9600 bit/s a byte takes about 1,041.67 us.
    const double byteUs = 10.0 * bitUs;
    const qint64 now = m_trace.nowUs();
    // New bytes queue behind those still on the line in this direction.
    qint64 t = qMax(now, d.freeAtUs);
    // The sum is kept as a fraction, so 96 bytes at 9600 bit/s take 100,000 us; adding whole
    // microseconds would give 99,936.
    double acc = double(t);
    for (char c : bytes) {
        acc += byteUs * m_scale;
        d.queue.emplace_back(std::uint8_t(c), qint64(acc));
    }
    d.freeAtUs = qint64(acc);
    m_trace.counters.wireTimeUs += qint64(std::llround(byteUs * double(bytes.size())));
    arm(d);
}

void SerialLine::arm(Direction &d)
{
    // A running timer is already set for the front byte, and bytes added behind it are not due
    // earlier.
    if (d.queue.empty() || d.timer.isActive())
        return;
    const qint64 wait = d.queue.front().second - m_trace.nowUs();
    // Nearest millisecond: pump() takes bytes due within half a millisecond,
    // so the rounding errors of successive stages cancel instead of adding up.
    d.timer.start(wait <= 0 ? 0 : int((wait + 500) / 1000));
}

void SerialLine::pump(Direction &d)
{
    // A wait of 1,042 us is rounded to a 1 ms timer, and the half millisecond lets that byte
    // through although it is due 42 us later.
    const qint64 now = m_trace.nowUs() + 500;
    QByteArray batch;
    while (!d.queue.empty() && d.queue.front().second <= now) {
        batch.append(char(d.queue.front().first));
        d.queue.pop_front();
    }
    // The batch has left the queue before a receiver runs, so the receiver may queue more bytes or
    // call dropAll(); the closing arm() copes with either.
    if (!batch.isEmpty()) {
        if (d.towardsDevice) {
            const int x = xportRate ? xportRate() : 0;
            const int u = uartRate ? uartRate() : 0;
            if (u == 0) {
                m_trace.log("serial", "in", QStringLiteral("lost"), batch, QStringLiteral("module not listening"));
            } else {
                if (x != u) {
                    // Logged as the module receives them (the clean bytes may hold an ID code).
                    for (auto &c : batch)
                        c = char(garble(std::uint8_t(c), x, u));
                    m_trace.log("serial", "in", QStringLiteral("garbled"), batch.left(300),
                                QStringLiteral("X-Port %1 bit/s, module %2 bit/s").arg(x).arg(u));
                }
                m_trace.counters.bytesToDevice += batch.size();
                if (deliverToDevice)
                    deliverToDevice(batch);
            }
        } else {
            m_trace.counters.bytesFromDevice += batch.size();
            if (deliverToHost)
                deliverToHost(batch);
        }
    }
    arm(d);
}

} // namespace devsim::detail
