// The X-Port serial speed change: read its setup record, change the speed
// nibble and write the record back.

#include "../xport/xportendpoint.h"
#include "../xport/xportexchange.h"

#include "modulecontext.h"

#include "../text/displaytext.h"

#include <memory>

namespace {
constexpr int SpeedByte = 17; // byte 21 of the reply datagram
constexpr std::uint8_t SetupQuery = 0xF8;
constexpr std::uint8_t SetupWrite = 0xFD;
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
    // The exchange's own lines (time-outs, the identity) are always shown.
    auto udp = std::make_unique<XPortExchange>(this, [this](const QString &text) { addLog(text, true); }, address,
                                               xportUdpPort_, localUdpPort_);

    if (!udp->sendCommand(address, SetupQuery))
        return false; // endpoint released with `udp`

    bool ok = udp->waitSetupReply();
    if (ok) {
        QByteArray record = udp->setupRecord();
        record[SpeedByte] = char((std::uint8_t(record[SpeedByte]) & 0xF0) | XPortSpeedCode(speedIndex));
        udp->waiter().pause(100);
        if (udp->setupRecordDisputed()) {
            // Two different records "from the X-Port" for one query: one of
            // them is someone else's, and we cannot tell which. Writing
            // either could reconfigure the X-Port with a stranger's record,
            // so nothing is written; the X-Port keeps its speed.
            addLog(QStringLiteral("UDP: setup replies from %1 disagree; record not written")
                       .arg(DisplayText::sanitize(address)),
                   false);
            ok = false;
        } else {
            udp->sendData(address, SetupWrite, int(record.size()),
                          reinterpret_cast<const std::uint8_t *>(record.constData()));
            if (udp->waitAcknowledgement()) {
                // The X-Port restarts its serial side after a write.
                udp->waiter().pause(1000);
                udp->close();
            }
        }
    }
    udp->close();

    // Wait until the port can be taken again, so the next exchange finds it free.
    udp->waiter().waitUntil([&udp] { return udp->ensureOpen(); }, Deadline(udp->waiter().clock(), ReopenTimeout));
    return ok;
}

QString ModuleContext::queryXPortMac(const QString &address)
{
    constexpr std::uint8_t IdentityQuery = 0xF6;
    XPortExchange udp(nullptr, {}, address, xportUdpPort_, 0);
    if (!udp.sendCommand(address, IdentityQuery))
        return QString();
    return udp.waitReply(30) ? udp.macAddress : QString();
}
