#include "core/link/tcplink.h"


#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "platform/udpsocket.h"

TcpLink::TcpLink(const Clock &clock, QObject *parent)
    : Link(clock, parent), socket_(new QTcpSocket(this)), loop_(clock)
{
    socket_->setObjectName(QStringLiteral("ClientSocket1"));
    connect(socket_, &QTcpSocket::connected, this, &TcpLink::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpLink::wake);
    connect(socket_, &QTcpSocket::stateChanged, this, &TcpLink::wake);
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
}

TcpLink::~TcpLink()
{
    // Leave no half-open connection behind and no event for a dead object.
    socket_->disconnect(this);
    socket_->abort();
}

bool TcpLink::isOpen() const { return socket_->state() == QAbstractSocket::ConnectedState; }

// Pending outgoing bytes are still flushed when the peer lets us; a socket
// stuck in a connect or close is torn down at once.
void TcpLink::takeDown()
{
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->disconnectFromHost();
    else if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
}

bool TcpLink::open(const QString &address, std::uint16_t port, int timeoutMs)
{
    ring().clear();
    close(timeoutMs);
    // A close that did not finish in time, or a connect still pending from
    // an earlier attempt, must not stand in the way of the new connect.
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();

    socket_->connectToHost(address, port);
    const bool up = waitOpenState(true, timeoutMs);
    // A connect that lands after we gave up would leave a link nobody
    // expects; a failed open leaves the socket inactive.
    if (!up)
        socket_->abort();
    return up;
}

void TcpLink::close(int timeoutMs)
{
    if (!isOpen())
        return;
    takeDown();
    waitOpenState(false, timeoutMs);
}

void TcpLink::abort() { socket_->abort(); }

std::int64_t TcpLink::transmit(const std::uint8_t *data, int count)
{
    const qint64 sent = socket_->write(reinterpret_cast<const char *>(data), count);
    // Hand the bytes to the system now rather than on the next event run.
    socket_->flush();
    return sent;
}

void TcpLink::runEvents(int maxMs, bool wakeable) { loop_.run(maxMs, wakeable); }

void TcpLink::wake() { loop_.wake(); }

void TcpLink::onConnected()
{
    // Commands are a few bytes each and the peer answers them; coalescing
    // them would only add delay to every exchange.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    wake();
}

void TcpLink::onReadyRead()
{
    const int take = static_cast<int>(std::min<qint64>(socket_->bytesAvailable(), ReadChunk));
    std::uint8_t chunk[ReadChunk];
    int got = 0;
    if (take > 0) {
        const qint64 n = socket_->read(reinterpret_cast<char *>(chunk), take);
        got = n > 0 ? static_cast<int>(n) : 0;
    }
    // readyRead comes only with new data: what is left in the socket must
    // be fetched by a read we post ourselves.
    if (socket_->bytesAvailable() > 0)
        scheduleRead();
    deliver(chunk, got);
}

void TcpLink::scheduleRead()
{
    if (readScheduled_)
        return;
    readScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        readScheduled_ = false;
        // A readyRead in between may already have taken the rest.
        if (socket_->bytesAvailable() > 0)
            onReadyRead();
    });
}

void TcpLink::onError(QAbstractSocket::SocketError error)
{
    // The peer closing the connection is a disconnect, not an error: it is
    // reported by the disconnect event alone.
    // Qt hands out only its classification of the error; the log line
    // carries the system's number it stands for (a refused connect: 111 on
    // Linux, 10061 on Windows).
    if (error != QAbstractSocket::RemoteHostClosedError)
        log(QStringLiteral("ClientSocket Error : %1").arg(PlatformUdp::socketErrorNumber(error)));
    wake();
}
