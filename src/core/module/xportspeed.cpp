// The X-Port serial speed change: read its setup record, change the speed
// nibble and write the record back.

#include "../xport/xportendpoint.h"
#include "../xport/xportexchange.h"

#include "modulecontext.h"

#include <memory>

namespace {
constexpr int SetupReplySize = 124;
constexpr int SetupRecordSize = 120;
constexpr int SpeedByte = 21; // record byte 17 in the reply datagram
constexpr std::uint8_t SetupQuery = 0xF8;
constexpr std::uint8_t SetupWrite = 0xFD;
constexpr std::uint8_t WriteAck = 0xFB;
constexpr int ReopenTimeout = 3000;
} // namespace

bool ModuleContext::claimUdpPort(QString *why)
{
    if (!udpEndpoint_ || udpEndpoint_->port() != localUdpPort_)
        udpEndpoint_ = XPortEndpoint::claim(localUdpPort_, why);
    return udpEndpoint_ != nullptr;
}

bool ModuleContext::setXPortSerialSpeed(int speedIndex, const QString &address)
{
    auto udp = std::make_unique<XPortExchange>(this, view(), address, xportUdpPort_, localUdpPort_);

    if (!udp->sendCommand(address, SetupQuery))
        return false; // endpoint released with `udp`

    const bool ok = udp->waitReply(SetupReplySize);
    if (ok) {
        std::uint8_t &speed = udp->replyBuffer[SpeedByte];
        speed = static_cast<std::uint8_t>((speed & 0xF0) | XPortSpeedCode(speedIndex));
        udp->waiter().pause(100);
        udp->sendData(address, SetupWrite, SetupRecordSize, udp->replyBuffer + 4);
        if (udp->waitReply(4) && udp->replyBuffer[3] == WriteAck) {
            // The X-Port restarts its serial side after a write.
            udp->waiter().pause(1000);
            udp->close();
        }
    }
    udp->close();

    // Wait until the port can be taken again, so the next exchange finds it free.
    udp->waiter().waitUntil([&udp] { return udp->ensureOpen(); }, Deadline(udp->waiter().clock(), ReopenTimeout));
    return ok;
}
