// Fuzz target for the X-Port datagram handling: a run of datagrams, each
// from the X-Port or from someone else, reaches the endpoint while it waits
// for the setup reply and then for the write acknowledgement, as in a speed
// change; every datagram is also decoded alone from a copy of exactly its
// size.
//
// Input: clock step, then records of [sender, length low, length high,
// bytes...]; the length is taken modulo 2048. Records past the 42nd are
// not read (the waits could not take them).

#include "fuzzrig.h"
#include "core/xport/xportexchange.h"

#include <QByteArray>
#include <QHostAddress>
#include <memory>

namespace {

const QString kPeer = QStringLiteral("127.0.0.2");
constexpr std::uint16_t kPort = 30718;

struct Datagram {
    QHostAddress sender;
    std::uint16_t port;
    QByteArray bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzrig::NullView view;
    static fuzzrig::JumpClock clock;
    static const EnvironmentSettings settings;
    static const DisplayFlags flags{true, false, false};
    static ModuleContext *cont = [] {
        fuzzrig::ensureApp();
        clock.install();
        return new ModuleContext(nullptr, &view, settings, flags);
    }();
    if (size > 20000)
        return 0;

    fuzzrig::Input in(data, size);
    static const std::uint32_t steps[] = {50, 100, 250, 400, 1000};
    clock.step = steps[in.byte() % 5];

    // The senders, parsed once: the exchange compares addresses, it does not
    // parse them.
    static const QHostAddress peer(kPeer);
    static const QHostAddress peerMapped(QStringLiteral("::ffff:127.0.0.2"));
    static const QHostAddress stranger(QStringLiteral("127.0.0.3"));
    // No more datagrams than the two waits can take: one arrives per turn
    // of the event loop, and a wait times out after at most its time-out
    // over the shortest step turns. Later ones would only be decoded alone,
    // as the earlier ones are: without the cap the fuzzer kept long inputs
    // of many identity replies, decoded for nothing but higher hit counts
    // (its grown corpus ran 27 % faster with the cap).
    static const std::size_t maxDatagrams =
        2 * std::size_t(ModuleTiming::processDefault().xportReplyTimeout / int(steps[0]) + 1);
    std::vector<Datagram> datagrams;
    datagrams.reserve(maxDatagrams);
    while (in.left() > 0 && datagrams.size() < maxDatagrams) {
        const std::uint8_t who = in.byte();
        std::size_t len = (in.byte() | std::size_t(in.byte()) << 8) % 2048;
        len = std::min(len, in.left());
        QByteArray bytes = in.take(len);
        switch (who % 4) {
        case 0: datagrams.push_back({peer, kPort, std::move(bytes)}); break;
        case 1: datagrams.push_back({peerMapped, kPort, std::move(bytes)}); break;
        case 2: datagrams.push_back({stranger, kPort, std::move(bytes)}); break;
        default: datagrams.push_back({peer, std::uint16_t(who), std::move(bytes)}); break;
        }
    }

    // Decoding alone, from exactly-sized copies.
    XPortExchange udp(cont, [](const QString &text, bool force) { cont->addLog(text, force); }, kPeer, kPort, kPort);
    for (const Datagram &d : datagrams) {
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::size_t(d.bytes.size())]);
        std::memcpy(copy.get(), d.bytes.constData(), std::size_t(d.bytes.size()));
        udp.parseIdentityReply(int(d.bytes.size()), copy.get());
    }

    // The speed change's two waits, with the datagrams arriving one per
    // event run. Once the last one is in, nothing more can come and a wait
    // still running can only time out: the clock then jumps by the longest
    // step, so that the rest of the time-out takes one or two runs of the
    // event loop instead of up to twenty for each wait.
    std::size_t next = 0;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (next < datagrams.size()) {
            const Datagram &d = datagrams[next++];
            udp.datagramReceived(d.sender, d.port, d.bytes);
        } else {
            clock.step = steps[4];
        }
        udp.wake();
    });
    feeder.start();
    if (udp.waitReply(124)) {
        udp.clearReply();
        if (udp.waitReply(4) && udp.replyData()[3] == 0xFB)
            udp.close();
    }
    feeder.stop();
    if (udp.replyCount() < 0 || udp.replyCount() > XPortExchange::ReplyBufferSize)
        std::abort();
    return 0;
}
