// The X-Port's UDP configuration endpoint: datagrams, reply wait, log and
// the decoding of identity replies.

#include "xportudp.h"

#include "../module/modulecontext.h"
#include "../view.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>

std::uint8_t XPortSpeedCode(int speedIndex)
{
    switch (speedIndex) {
    case 0: return 0x2; // 9,600
    case 1: return 0x1; // 19,200
    case 2: return 0x0; // 38,400
    case 3: return 0x9; // 57,600
    case 4: return 0x8; // 115,200
    default: return 0x1;
    }
}

TXPortUDP::TXPortUDP(QObject *owner, IView *view, const QString &peerAddress, std::uint16_t peerPort,
                     std::uint16_t localPort)
    : QObject(owner), view_(view), peerAddress_(peerAddress), peerPort_(peerPort), localPort_(localPort)
{
    setObjectName(QStringLiteral("XPortUDP1"));
    IdUDPServer1 = new QUdpSocket(this);
    IdUDPServer1->setObjectName(QStringLiteral("IdUDPServer1"));
    // Qt enables broadcast on every UDP socket it opens, so nothing more is
    // needed for a broadcast address typed as the X-Port's address.
    connect(IdUDPServer1, &QUdpSocket::readyRead, this, &TXPortUDP::IdUDPServer1UDPRead);
}

TXPortUDP::~TXPortUDP()
{
    IdUDPServer1->disconnect(this);
    IdUDPServer1->close();
}

void TXPortUDP::AddLog(const QString &text)
{
    if (!view_)
        return;
    if (view_->logLineCount() >= 1000)
        view_->clearLog();
    view_->appendLogLine(text);
}

bool TXPortUDP::UdpOpen()
{
    // Only the copy of the program that holds the port's guard may bind it:
    // the binding is shared (the simulator's socket on its own address sits
    // on the same port), so the guard is what keeps replies from going to
    // another copy.
    if (auto *owner = qobject_cast<ModuleContext *>(parent())) {
        QString why;
        if (!owner->ClaimUdpPort(&why)) {
            AddLog(QStringLiteral("接続エラー"));
            AddLog(why);
            active_ = false;
            return false;
        }
    }
    const bool bound = IdUDPServer1->bind(QHostAddress::AnyIPv4, localPort_,
                                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    if (!bound) {
        AddLog(QStringLiteral("接続エラー"));
        IdUDPServer1->close(); // release whatever the failed bind left behind
        active_ = false;
        return false;
    }
    active_ = true;
    waiter_.pause(200);
    return true;
}

bool TXPortUDP::UdpClose()
{
    if (active_) {
        IdUDPServer1->close();
        if (IdUDPServer1->state() != QAbstractSocket::UnconnectedState)
            AddLog(QStringLiteral("切断エラー"));
    }
    active_ = false;
    return true;
}

bool TXPortUDP::UdpEnsureOpen()
{
    if (active_)
        return true;
    return UdpOpen();
}

bool TXPortUDP::UdpSendCommand(const QString &address, std::uint8_t code)
{
    return UdpSendData(address, code, 0, nullptr);
}

bool TXPortUDP::UdpSendData(const QString &address, std::uint8_t code, int count, const std::uint8_t *data)
{
    ReplyCount = 0;
    // Sending from an endpoint that could not be activated would go out from
    // a port the X-Port's reply never reaches: the exchange ends here.
    if (!UdpEnsureOpen())
        return false;

    QByteArray datagram(4, '\0');
    datagram[3] = static_cast<char>(code);
    if (count > 0 && data)
        datagram.append(reinterpret_cast<const char *>(data), count);
    // A datagram the system refuses is as good as lost on the way: the
    // reply wait that follows reports it.
    IdUDPServer1->writeDatagram(datagram, QHostAddress(address), peerPort_);
    return true;
}

bool TXPortUDP::UdpWaitReply(int count)
{
    // A stored datagram ends the running pass at once, so the wait takes
    // no 10 ms steps and burns no core.
    if (waiter_.waitUntil([this, count] { return ReplyCount >= count; }, Deadline(waiter_.clock(), ReplyTimeout)))
        return true;
    AddLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
    return false;
}

bool TXPortUDP::ParseIdentityReply(int length, const std::uint8_t *data)
{
    if (length < 30 || data[3] != 0xF7)
        return false;

    AddLog(QStringLiteral("ID : ") + QChar(data[8]) + QChar(data[9]));
    AddLog(QStringLiteral("Firmware : ") + QChar(data[7] + 0x30) + QLatin1Char('.') +
           QChar((data[6] >> 4) + 0x30));

    QStringList parts;
    for (int i = 24; i < 30; ++i)
        parts << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
    MacAddress = parts.join(QLatin1Char('-'));
    AddLog(QStringLiteral("MAC Address : ") + MacAddress);
    return true;
}

void TXPortUDP::IdUDPServer1UDPRead()
{
    bool stored = false;
    while (IdUDPServer1->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = IdUDPServer1->receiveDatagram();
        stored |= DatagramReceived(datagram.senderAddress(), static_cast<std::uint16_t>(datagram.senderPort()),
                                   datagram.data());
    }
    if (stored)
        waiter_.wake();
}

bool TXPortUDP::DatagramReceived(const QHostAddress &sender, std::uint16_t senderPort, const QByteArray &bytes)
{
    // Anyone on the network can reach this port; only the X-Port we talk
    // to may answer, or a stranger could feed us the record we write back
    // into it.
    if (!sender.isEqual(peerAddress_, QHostAddress::ConvertV4MappedToIPv4) || senderPort != peerPort_) {
        if (auto *owner = qobject_cast<ModuleContext *>(parent()))
            owner->AddLog(QStringLiteral("UDP: datagram from %1:%2 ignored").arg(sender.toString()).arg(senderPort),
                          false);
        return false;
    }
    // The buffer holds what fits; the replies we use are far shorter.
    ReplyCount = std::min<int>(bytes.size(), ReplyBufferSize);
    std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.constData()), ReplyCount, ReplyBuffer);
    ParseIdentityReply(ReplyCount, ReplyBuffer);
    return true;
}
