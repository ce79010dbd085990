#pragma once
// TXPortUDP: the X-Port's UDP configuration endpoint for one speed change.
// Created by TFlashWrRXCont::SetXPortSerialSpeed and destroyed at its end.

#include "../link/waiter.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>

class IView;
class QUdpSocket;

// X-Port serial speed code for a SpeedIndex (0x1 for any other value).
std::uint8_t XPortSpeedCode(int speedIndex);

class TXPortUDP : public QObject {
    Q_OBJECT
public:
    static constexpr int ReplyBufferSize = 1024;
    static constexpr int ReplyTimeout = 1000;

    // `peerAddress` is the X-Port: only its datagrams from `peerPort` count
    // as replies; anything else reaching our port is ignored.
    TXPortUDP(QObject *owner, IView *view, const QString &peerAddress, std::uint16_t peerPort = 30718,
              std::uint16_t localPort = 30718);
    ~TXPortUDP() override;

    void AddLog(const QString &text);
    bool UdpOpen();
    bool UdpClose();
    bool UdpEnsureOpen();
    // Both sends return false only when the endpoint could not be activated.
    bool UdpSendCommand(const QString &address, std::uint8_t code);
    bool UdpSendData(const QString &address, std::uint8_t code, int count, const std::uint8_t *data);
    bool UdpWaitReply(int count);
    // The exchange's waits and pauses; a stored reply wakes them.
    EventLoopWaiter &waiter() { return waiter_; }
    bool ParseIdentityReply(int length, const std::uint8_t *data);
    // One datagram as the read event takes it: a reply from the X-Port is
    // stored and decoded, anything else is ignored (false). Public so tests
    // and the fuzzer can hand datagrams in without a network.
    bool DatagramReceived(const QHostAddress &sender, std::uint16_t senderPort, const QByteArray &bytes);

    QUdpSocket *IdUDPServer1 = nullptr;
    std::uint8_t ReplyBuffer[ReplyBufferSize] = {};
    int ReplyCount = 0;
    QString MacAddress;

private slots:
    void IdUDPServer1UDPRead();

private:
    IView *view_;
    QHostAddress peerAddress_;
    std::uint16_t peerPort_;
    std::uint16_t localPort_;
    bool active_ = false;
    EventLoopWaiter waiter_;
};
