// The controller's TCP link to the X-Port, its receive ring, the waits
// built on them and the controller's log sink.

#include "flashwrrxcont.h"

#include "../eventpump.h"
#include "../ticktimer.h"
#include "../view.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

TFlashWrRXCont *FlashWrRXCont = nullptr;

namespace {

// Qt does not hand out the system's error number of a failed socket call,
// only its own classification. The log line carries a number, so we give
// the POSIX errno that Qt's classification stands for where there is one
// (a refused connect logs ECONNREFUSED, 111 on Linux); the remaining kinds
// have no single errno and log Qt's own enum value instead.
int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return static_cast<int>(error);
    }
}

const QString kLinkBusyText = QStringLiteral("ソケット処理中...");

} // namespace

TFlashWrRXCont::TFlashWrRXCont(QObject *owner, IView *view, const TEnvSettings &settings)
    : QObject(owner), view_(view)
{
    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    connect(ClientSocket1, &QTcpSocket::connected, this, &TFlashWrRXCont::ClientSocket1Connect);
    connect(ClientSocket1, &QTcpSocket::disconnected, this, &TFlashWrRXCont::ClientSocket1Disconnect);
    connect(ClientSocket1, &QTcpSocket::readyRead, this, &TFlashWrRXCont::ClientSocket1Read);
    connect(ClientSocket1, &QTcpSocket::errorOccurred, this, &TFlashWrRXCont::ClientSocket1Error);
    connect(ClientSocket1, &QTcpSocket::stateChanged, this, &TFlashWrRXCont::ClientSocket1StateChanged);

    LinkTimeout = 10000;
    TCPIPPara = tagTCPIPPara{};

    EnvSettings = settings;
    SetDeviceConfig(EnvSettings.fCPUType, EnvSettings.fROMSize);

    DispDebugInfo = 0;
    DispTxInfo = 1;
    DispRecInfo = 1;

    ClearImage();

    FlashWrRXCont = this;
}

TFlashWrRXCont::~TFlashWrRXCont()
{
    if (FlashWrRXCont == this)
        FlashWrRXCont = nullptr;
    // Leave no half-open connection behind and no event for a dead object.
    ClientSocket1->disconnect(this);
    ClientSocket1->abort();
}

// ---- Log sink --------------------------------------------------------------

void TFlashWrRXCont::AddLog(const QString &text, bool force)
{
    if (!view_ || (!DispDebugInfo && !force))
        return;
    if (view_->logLineCount() >= 1000)
        view_->clearLog();
    view_->appendLogLine(text);
}

QString TFlashWrRXCont::HexBytes(const std::uint8_t *data, int count, int maskFrom, int maskCount)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        if (maskCount > 0 && i >= maskFrom && i - maskFrom < maskCount) {
            text += QLatin1String("** ");
            continue;
        }
        text += QLatin1Char(digits[data[i] >> 4]);
        text += QLatin1Char(digits[data[i] & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

// ---- Link ------------------------------------------------------------------

bool TFlashWrRXCont::IsLinkOpen() const
{
    return ClientSocket1->state() == QAbstractSocket::ConnectedState;
}

// Takes the socket down. Pending outgoing bytes are still flushed when the
// peer lets us; a socket stuck in a connect or close is torn down at once.
static void deactivate(QTcpSocket *socket)
{
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
    else if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

bool TFlashWrRXCont::OpenLink()
{
    RxWriteIndex = 0;
    RxReadIndex = 0;

    if (IsLinkOpen()) {
        deactivate(ClientSocket1);
        WaitLinkState(false);
    }
    // A close that did not finish in time, or a connect still pending from
    // an earlier attempt, must not stand in the way of the new connect.
    if (ClientSocket1->state() != QAbstractSocket::UnconnectedState)
        ClientSocket1->abort();

    ClientSocket1->connectToHost(TCPIPPara.IPAddress, static_cast<quint16>(TCPIPPara.ClientPort));
    const bool open = WaitLinkState(true);
    if (!open) {
        // A connect that lands after we gave up would leave a link nobody
        // expects; a failed OpenLink leaves the socket inactive.
        ClientSocket1->abort();
    }
    return open;
}

void TFlashWrRXCont::CloseLink()
{
    // The connection is kept: it is closed only before a reconnection and
    // when the program ends.
}

bool TFlashWrRXCont::WaitLinkState(bool wantOpen)
{
    EventPump::ProcessEvents();
    if (IsLinkOpen() == wantOpen)
        return true;

    if (view_)
        view_->setStatusText(kLinkBusyText);
    EventPump::ProcessEvents();

    TickTimer(0, static_cast<std::uint32_t>(LinkTimeout));
    for (;;) {
        // A state change seen by the last pass's event run needs no 10 ms pause.
        EventPump::Pump(IsLinkOpen() == wantOpen ? 0 : 10);
        if (IsLinkOpen() == wantOpen)
            return true;
        EventPump::Pump(10);
        if (TickTimer(1, static_cast<std::uint32_t>(LinkTimeout)))
            return false;
    }
}

void TFlashWrRXCont::SetLinkSpeed(int speedIndex)
{
    if (IsLinkOpen()) {
        deactivate(ClientSocket1);
        WaitLinkState(false);
    }
    SetXPortSerialSpeed(speedIndex, TCPIPPara.IPAddress);
}

int TFlashWrRXCont::SendBytes(const std::uint8_t *data, int count, int maskFrom, int maskCount)
{
    RxWriteIndex = 0;
    RxReadIndex = 0;
    if (!IsLinkOpen() || count <= 0)
        return 0;

    const qint64 sent = ClientSocket1->write(reinterpret_cast<const char *>(data), count);
    // Hand the bytes to the system now rather than on the next event run.
    ClientSocket1->flush();

    if (DispTxInfo && DispDebugInfo)
        AddLog(QStringLiteral("TX: ") + HexBytes(data, count, maskFrom, maskCount), false);
    return sent < 0 ? 0 : static_cast<int>(sent);
}

// ---- Receive ring ----------------------------------------------------------

int TFlashWrRXCont::RxCount() const
{
    if (RxWriteIndex >= RxReadIndex)
        return RxWriteIndex - RxReadIndex;
    return RxWriteIndex - RxReadIndex + RxRingSize;
}

std::uint8_t TFlashWrRXCont::RxGetByte()
{
    const std::uint8_t value = RxRing[RxReadIndex];
    if (++RxReadIndex >= RxRingSize)
        RxReadIndex = 0;
    return value;
}

std::uint8_t TFlashWrRXCont::RxPeek(int cell) const
{
    if (cell < 0 || cell >= RxRingSize)
        return 0;
    return RxRing[cell];
}

void TFlashWrRXCont::RxFlush()
{
    RxWriteIndex = 0;
    RxReadIndex = 0;
}

bool TFlashWrRXCont::WaitRx(int timeoutMs, int count)
{
    TickTimer(0, static_cast<std::uint32_t>(timeoutMs));
    for (;;) {
        // Bytes taken in by the last pass's event run need no 10 ms pause.
        EventPump::Pump(RxCount() >= count ? 0 : 10);
        if (RxCount() >= count)
            return true;
        EventPump::ProcessEvents();
        if (TickTimer(1, static_cast<std::uint32_t>(timeoutMs)))
            return false;
    }
}

// ---- Socket events ---------------------------------------------------------

void TFlashWrRXCont::ClientSocket1Connect()
{
    // Commands are a few bytes each and the peer answers them; coalescing
    // them would only add delay to every exchange.
    ClientSocket1->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    EventPump::Wake();
}

void TFlashWrRXCont::ClientSocket1Disconnect() { EventPump::Wake(); }

void TFlashWrRXCont::ClientSocket1StateChanged(QAbstractSocket::SocketState) { EventPump::Wake(); }

void TFlashWrRXCont::ClientSocket1Read()
{
    const qint64 waiting = ClientSocket1->bytesAvailable();
    const int take = static_cast<int>(std::min<qint64>(waiting, RxChunk));

    std::uint8_t chunk[RxChunk];
    int got = 0;
    if (take > 0) {
        const qint64 n = ClientSocket1->read(reinterpret_cast<char *>(chunk), take);
        got = n > 0 ? static_cast<int>(n) : 0;
    }

    StoreReceived(chunk, got);

    // readyRead comes only with new data: what is left in the socket must
    // be fetched by a read we post ourselves.
    if (ClientSocket1->bytesAvailable() > 0)
        scheduleRead();

    if (got > 0)
        EventPump::Wake();
}

// The ring-store half of a read event: `got` bytes (at most RxChunk) into
// the ring, and the receive log line.
void TFlashWrRXCont::StoreReceived(const std::uint8_t *chunk, int got)
{
    // Unread bytes are never overwritten: what does not fit is dropped.
    const int room = (RxRingSize - 1) - RxCount();
    const int store = std::min(got, room);
    for (int i = 0; i < store; ++i) {
        RxRing[RxWriteIndex] = chunk[i];
        if (++RxWriteIndex >= RxRingSize)
            RxWriteIndex = 0;
    }

    if (DispRecInfo && DispDebugInfo)
        AddLog(QStringLiteral("RX: ") + HexBytes(chunk, got), false);
    if (store < got)
        AddLog(QStringLiteral("Receive ring full: %1 bytes dropped").arg(got - store), false);
}

void TFlashWrRXCont::InjectReceived(const std::uint8_t *data, int count)
{
    // As the socket hands them over: read events of at most RxChunk bytes.
    for (int done = 0; done < count; done += RxChunk)
        StoreReceived(data + done, std::min(RxChunk, count - done));
    if (count > 0)
        EventPump::Wake();
}

void TFlashWrRXCont::scheduleRead()
{
    if (readScheduled_)
        return;
    readScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        readScheduled_ = false;
        // A readyRead in between may already have taken the rest.
        if (ClientSocket1->bytesAvailable() > 0)
            ClientSocket1Read();
    });
}

void TFlashWrRXCont::ClientSocket1Error(QAbstractSocket::SocketError error)
{
    // The peer closing the connection is a disconnect, not an error: it is
    // reported by the disconnect event alone.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        EventPump::Wake();
        return;
    }
    AddLog(QStringLiteral("ClientSocket Error : %1").arg(socketErrorNumber(error)), false);
    EventPump::Wake();
}
