// The in-memory X-Port: setup query and write answered on a fake clock.

#include "core/xport/memoryxport.h"

#include <algorithm>

MemoryXPort::MemoryXPort(FakeClock &clock, const QHostAddress &address, std::uint16_t port)
    : Waiter(clock), record(120, '\0'), clock_(clock), start_(clock.now()), address_(address), port_(port),
      scheduler_(clock)
{
    record[17] = char(0x41); // 19,200 bit/s, other bits of the byte set
}

bool MemoryXPort::send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort)
{
    received_.append({elapsed(), datagram});
    if (!to.isEqual(address_, QHostAddress::ConvertV4MappedToIPv4) || toPort != port_ || datagram.size() < 4)
        return true; // lost on the way, as to a host that is not there
    const std::uint8_t code = std::uint8_t(datagram.at(3));
    if (code == 0xF8 && answerQuery) {
        QByteArray reply = QByteArray::fromHex("000000F9") + record;
        sendLater(address_, port_, reply, replyDelayMs);
    } else if (code == 0xFD) {
        ++writes_;
        if (!acknowledge)
            return true; // as if the acknowledgement were lost on the way back
        record = datagram.mid(4, 120);
        sendLater(address_, port_, QByteArray::fromHex("000000FB"), replyDelayMs);
    }
    return true;
}

int MemoryXPort::attach(QObject *, const QHostAddress &, std::uint16_t, Handler handler)
{
    const int id = nextRoute_++;
    routes_[id] = std::move(handler);
    return id;
}

void MemoryXPort::detach(int route) { routes_.erase(route); }

void MemoryXPort::sendLater(const QHostAddress &from, std::uint16_t fromPort, const QByteArray &bytes, int delayMs)
{
    scheduler_.schedule(delayMs, [this, from, fromPort, bytes] {
        // Every route sees it; each decides whether the sender is its X-Port.
        const auto routes = routes_;
        for (const auto &route : routes)
            route.second(from, fromPort, bytes);
    });
}

void MemoryXPort::runEvents(int maxMs, bool wakeable)
{
    scheduler_.wait(maxMs, wakeable);
}
