// The X-Port serial speed change: read its setup record, change the speed
// nibble and write the record back.

#include "../xport/xportudp.h"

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

bool ModuleContext::ClaimUdpPort(QString *why)
{
    if (LocalUdpPort == 0)
        return true;
    switch (udpPortGuard_.Acquire(LocalUdpPort)) {
    case UdpPortGuard::Result::Held:
        return true;
    case UdpPortGuard::Result::InUse:
        *why = QStringLiteral("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                              "そちらを終了してから、もう一度実行してください。")
                   .arg(LocalUdpPort);
        return false;
    case UdpPortGuard::Result::Failed:
        break;
    }
    *why = QStringLiteral("UDPポート%1を確保できませんでした（%2）。").arg(LocalUdpPort).arg(udpPortGuard_.ErrorText());
    return false;
}

bool ModuleContext::SetXPortSerialSpeed(int speedIndex, const QString &address)
{
    auto udp = std::make_unique<TXPortUDP>(this, View(), address, XPortUdpPort, LocalUdpPort);

    if (!udp->UdpSendCommand(address, SetupQuery))
        return false; // endpoint released with `udp`

    const bool ok = udp->UdpWaitReply(SetupReplySize);
    if (ok) {
        std::uint8_t &speed = udp->ReplyBuffer[SpeedByte];
        speed = static_cast<std::uint8_t>((speed & 0xF0) | XPortSpeedCode(speedIndex));
        udp->waiter().pause(100);
        udp->UdpSendData(address, SetupWrite, SetupRecordSize, udp->ReplyBuffer + 4);
        if (udp->UdpWaitReply(4) && udp->ReplyBuffer[3] == WriteAck) {
            // The X-Port restarts its serial side after a write.
            udp->waiter().pause(1000);
            udp->UdpClose();
        }
    }
    udp->UdpClose();

    // Wait until the port can be taken again, so the next exchange finds it free.
    udp->waiter().waitUntil([&udp] { return udp->UdpEnsureOpen(); }, Deadline(udp->waiter().clock(), ReopenTimeout));
    return ok;
}
