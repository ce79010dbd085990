// The bound UDP socket of a local port and its one-copy rule (see udpportguard.h).

#include "core/xport/udpportguard.h"

#include "core/text/displaytext.h"

UdpPortGuard::~UdpPortGuard() { Release(); }

UdpPortGuard::Result UdpPortGuard::Acquire(std::uint16_t port, Reach reach)
{
    if (IsHeld() && port_ == port && reach_ == reach)
        return Result::Held;
    Release();
    holder_.clear();
    holderIsUs_ = false;
    holderPresumedCopy_ = false;

    const PlatformUdp::PortClaim claim = PlatformUdp::claimPort(port, reach);
    switch (claim.result) {
    case PlatformUdp::PortClaim::Result::Bound:
        socket_ = claim.socket;
        port_ = port;
        reach_ = reach;
        boundReach_ = claim.reach;
        bound_ = claim.port;
        return Result::Held;
    case PlatformUdp::PortClaim::Result::InUse: {
        const PlatformUdp::Holder &who = claim.holder;
        if (who.pid > 0) {
            // The name is the other process's to choose: shown short.
            const QString name = DisplayText::shortened(who.process, 32);
            holder_ = name.isEmpty() ? QStringLiteral("pid %1").arg(who.pid)
                                     : QStringLiteral("pid %1 %2").arg(who.pid).arg(name);
        } else if (who.uid >= 0) {
            holder_ = QStringLiteral("uid %1").arg(who.uid);
        }
        holderIsUs_ = who.thisProgram;
        holderPresumedCopy_ = who.presumedCopy;
        return Result::InUse;
    }
    case PlatformUdp::PortClaim::Result::Failed:
        break;
    }
    errorText_ = claim.error;
    return Result::Failed;
}

void UdpPortGuard::Release()
{
    PlatformUdp::close(socket_);
    socket_ = PlatformUdp::NoSocket;
    port_ = 0;
    bound_ = 0;
}
