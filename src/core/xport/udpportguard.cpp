// The bound UDP socket of a local port and its one-copy rule (see udpportguard.h).

#include "core/xport/udpportguard.h"

#include "core/text/displaytext.h"

namespace {
// The peer's IPv4 address in host order; 0 (any X-Port) for none.
std::uint32_t ipv4Of(const QHostAddress &peer)
{
    bool ipv4 = false;
    const quint32 address = peer.toIPv4Address(&ipv4);
    return ipv4 ? address : 0;
}
} // namespace

UdpPortGuard::~UdpPortGuard() { release(); }

UdpPortGuard::Result UdpPortGuard::acquire(std::uint16_t port, Reach reach, const QHostAddress &peer)
{
    // Compares the reach as asked, not as bound, so repeating a request keeps the socket even if
    // the platform bound another reach. The peer is not looked at here; checkFor() does that.
    if (isHeld() && port_ == port && reach_ == reach)
        return Result::Held;
    // The old port is given up before the new claim, so after InUse or Failed nothing is held.
    release();
    takeHolder(PlatformUdp::Holder());

    const PlatformUdp::PortClaim claim = PlatformUdp::claimPort(port, reach, ipv4Of(peer));
    switch (claim.result) {
    case PlatformUdp::PortClaim::Result::Bound:
        socket_ = claim.socket;
        port_ = port;
        reach_ = reach;
        boundReach_ = claim.reach;
        bound_ = claim.port;
        return Result::Held;
    case PlatformUdp::PortClaim::Result::InUse:
        takeHolder(claim.holder);
        return Result::InUse;
    case PlatformUdp::PortClaim::Result::Failed:
        break;
    }
    errorText_ = claim.error;
    return Result::Failed;
}

UdpPortGuard::Result UdpPortGuard::checkFor(const QHostAddress &peer)
{
    if (!isHeld())
        return Result::Failed;
    PlatformUdp::Holder who;
    // port_ is the number asked for, 0 for a system-chosen port; XPortEndpoint::claim() skips this
    // check then. A holder found here leaves our socket bound.
    const bool found = PlatformUdp::findHolder(port_, ipv4Of(peer), socket_, &who);
    takeHolder(found ? who : PlatformUdp::Holder());
    return found ? Result::InUse : Result::Held;
}

void UdpPortGuard::takeHolder(const PlatformUdp::Holder &who)
{
    holder_.clear();
    if (who.pid > 0) {
        // The name is the other process's to choose: shown short.
        const QString name = DisplayText::shortened(who.process, 32);
        // The name goes in last, so a "%1" inside it is not replaced by a later arg().
        holder_ = name.isEmpty() ? QStringLiteral("pid %1").arg(who.pid)
                                 : QStringLiteral("pid %1 %2").arg(who.pid).arg(name);
    } else if (who.uid >= 0) {
        holder_ = QStringLiteral("uid %1").arg(who.uid);
    }
    holderIsUs_ = who.thisProgram;
    holderPresumedCopy_ = who.presumedCopy;
}

void UdpPortGuard::release()
{
    PlatformUdp::close(socket_);
    // Makes isHeld() false, so a second release() cannot close a reused descriptor.
    socket_ = PlatformUdp::NoSocket;
    port_ = 0;
    bound_ = 0;
}
