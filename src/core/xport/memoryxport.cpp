// The in-memory X-Port: setup query and write answered on a fake clock.

#include "core/xport/memoryxport.h"

#include <algorithm>

MemoryXPort::MemoryXPort(FakeClock &clock, const QHostAddress &address, std::uint16_t port)
    : Waiter(clock), record(120, '\0'), clock_(clock), start_(clock.now()), address_(address), port_(port)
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
    pending_.append({clock_.now() + std::uint32_t(delayMs), from, fromPort, bytes});
}

bool MemoryXPort::deliverDue()
{
    bool any = false;
    for (int i = 0; i < pending_.size();) {
        if (std::int32_t(clock_.now() - pending_[i].due) < 0) {
            ++i;
            continue;
        }
        const Pending p = pending_.takeAt(i);
        // Every route sees it; each decides whether the sender is its X-Port.
        const auto routes = routes_;
        for (const auto &route : routes)
            route.second(p.from, p.fromPort, p.bytes);
        any = true;
    }
    return any;
}

void MemoryXPort::runEvents(int maxMs, bool wakeable)
{
    if (deliverDue() && wakeable)
        return;
    std::uint32_t left = std::uint32_t(std::max(maxMs, 0));
    for (;;) {
        // The next datagram due within what is left of the pass.
        bool found = false;
        std::uint32_t in = 0;
        for (const Pending &p : pending_) {
            const std::uint32_t until = std::int32_t(p.due - clock_.now()) > 0 ? p.due - clock_.now() : 0;
            if (!found || until < in)
                in = until;
            found = true;
        }
        if (!found || in > left)
            break;
        clock_.advance(in);
        left -= in;
        deliverDue();
        if (wakeable)
            return;
    }
    clock_.advance(left);
}
