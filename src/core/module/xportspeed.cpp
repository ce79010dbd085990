// The X-Port serial speed change: read its setup record, change the speed
// nibble and write the record back.

#include "core/xport/xportendpoint.h"
#include "core/xport/xportexchange.h"
#include "core/xport/xportidentity.h"

#include "core/module/modulecontext.h"

#include "core/settings/ipv4address.h"
#include "core/text/displaytext.h"

#include <memory>

namespace {
constexpr int SpeedByte = 17; // byte 21 of the reply datagram
constexpr std::uint8_t SetupQuery = 0xF8;
constexpr std::uint8_t SetupWrite = 0xFD;
} // namespace

bool ModuleContext::claimUdpPort(QString *why)
{
    if (xportPort_)
        return true;
    // For the X-Port of the TCP/IP settings: where the port is bound for
    // simulated X-Ports on loopback addresses only (Windows), another one
    // needs an endpoint of its own, and ours is given up first.
    const QHostAddress peer(Ipv4::normalized(tcpIp_.ipAddress));
    if (!udpEndpoint_ || udpEndpoint_->port() != localUdpPort_ || !udpEndpoint_->reaches(peer)) {
        udpEndpoint_.reset();
        udpEndpoint_ = XPortEndpoint::claim(localUdpPort_, why, peer);
    }
    return udpEndpoint_ != nullptr;
}

bool ModuleContext::setXPortSerialSpeed(int speedIndex, const QString &address)
{
    // The endpoint's socket is the port's guard: a copy of the program that
    // cannot take it sends nothing, so no reply of another copy's X-Port is
    // taken.
    QString why;
    if (!claimUdpPort(&why)) {
        addLog(QStringLiteral("接続エラー"), true);
        addLog(why, true);
        return false;
    }
    auto udp = std::make_unique<XPortExchange>(
        this, [this](const QString &text, bool force) { addLog(text, force); }, address, xportUdpPort_,
        localUdpPort_);
    udp->setTiming(timing_);
    if (xportPort_)
        udp->setPort(xportPort_, xportWaiter_);
    else
        udp->setPort(udpEndpoint_);
    // The exchange's waits end with the link's when the conversation is
    // stopped; a waiter handed in by a test gets back what it watched.
    Waiter &waiter = udp->waiter();
    const WaitStop *watchedBefore = waiter.watched();
    waiter.watch(&waitStop_);
    struct Unwatch {
        Waiter &waiter;
        const WaitStop *before;
        ~Unwatch() { waiter.watch(before); }
    } unwatch{waiter, watchedBefore};

    if (waitsStopped())
        return false;
    xportDisputed_ = false;

    // The pause before the write is the time in which a second, different
    // setup reply shows that somebody else answers for the X-Port too.
    const XPortExchange::Answer setup =
        udp->ask(address, SetupQuery, XPortExchange::ReplyKind::Setup, timing_.xportWritePause);
    if (setup.queries == 0)
        return false; // the endpoint could not be joined: nothing was sent
    bool ok = setup.outcome == XPortExchange::Answer::Taken;
    if (setup.outcome == XPortExchange::Answer::Disputed) {
        // Different records "from the X-Port", and no two queries agree on
        // one: writing any of them could reconfigure the X-Port with a
        // stranger's record, so nothing is written; the X-Port keeps its
        // speed, and whoever asked is told who is in the way.
        addLog(QStringLiteral("UDP: setup replies from %1 disagree; record not written")
                   .arg(DisplayText::sanitize(address)),
               false);
        xportDisputed_ = true;
    }
    if (ok && waitsStopped()) {
        // Stopped before the write: the X-Port keeps its record.
        ok = false;
    } else if (ok) {
        QByteArray record = setup.reply;
        record[SpeedByte] = char((std::uint8_t(record[SpeedByte]) & 0xF0) | xportSpeedCode(speedIndex));
        udp->sendData(address, SetupWrite, int(record.size()),
                      reinterpret_cast<const std::uint8_t *>(record.constData()));
        // The X-Port restarts its serial side after a write.
        if (udp->waitAcknowledgement())
            udp->waiter().pause(timing_.xportRestartPause);
    }
    udp->close();

    // The rest of the X-Port's restart time, after every exchange: an
    // acknowledgement we did not see may still have restarted it. (The
    // endpoint is held for the process's life; nothing here waits for it.)
    udp->waiter().pause(timing_.xportRestartTail);
    return ok;
}

QString ModuleContext::queryXPortMac(const QString &address)
{
    XPortExchange udp(nullptr, {}, address, xportUdpPort_, 0);
    udp.setTiming(timing_);
    // Nothing waits after the identity reply: only replies already here
    // show that another sender answers too.
    const XPortExchange::Answer identity =
        udp.ask(address, XPortIdentityQuery, XPortExchange::ReplyKind::Identity, 0);
    if (identity.outcome != XPortExchange::Answer::Taken) {
        if (identity.outcome == XPortExchange::Answer::Disputed)
            addLog(QStringLiteral("UDP: identity replies from %1 disagree; MAC address not taken")
                       .arg(DisplayText::sanitize(address)),
                   false);
        return QString();
    }
    const std::optional<XPortIdentity> taken =
        parseXPortIdentity(reinterpret_cast<const std::uint8_t *>(identity.reply.constData()), int(identity.reply.size()));
    return taken ? taken->mac : QString();
}
