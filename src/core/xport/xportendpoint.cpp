// The process-wide X-Port UDP endpoint (see xportendpoint.h).

#include "xportendpoint.h"

#include <QMetaObject>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <vector>

namespace {

// The endpoints by requested port. An endpoint is made and destroyed under
// this lock, so a claim never meets one whose guard is still being released.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::uint16_t, std::weak_ptr<XPortEndpoint>> &registry()
{
    static std::map<std::uint16_t, std::weak_ptr<XPortEndpoint>> endpoints;
    return endpoints;
}

} // namespace

std::shared_ptr<XPortEndpoint> XPortEndpoint::claim(std::uint16_t port, QString *why)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (auto existing = registry()[port].lock())
        return existing;

    std::unique_ptr<XPortEndpoint> endpoint(new XPortEndpoint(port));
    // Port 0 is a free port of the system's choice: nobody else can use it,
    // so it needs no guard (tests never wait on each other).
    if (port != 0) {
        switch (endpoint->guard_.Acquire(port)) {
        case UdpPortGuard::Result::Held:
            break;
        case UdpPortGuard::Result::InUse:
            *why = QStringLiteral("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                                  "そちらを終了してから、もう一度実行してください。")
                       .arg(port);
            return nullptr;
        case UdpPortGuard::Result::Failed:
            *why = QStringLiteral("UDPポート%1を確保できませんでした（%2）。").arg(port).arg(endpoint->guard_.ErrorText());
            return nullptr;
        }
    }
    std::shared_ptr<XPortEndpoint> shared(endpoint.release(), [](XPortEndpoint *e) {
        std::lock_guard<std::mutex> lock(registryMutex());
        delete e;
    });
    registry()[port] = shared;
    return shared;
}

XPortEndpoint::XPortEndpoint(std::uint16_t port) : port_(port)
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("XPortEndpoint"));
    socket_ = new QUdpSocket;
    socket_->setObjectName(QStringLiteral("XPortEndpointSocket"));
    socket_->moveToThread(thread_);
    QObject::connect(socket_, &QUdpSocket::readyRead, socket_, [this] { readPending(); });
    thread_->start();
}

XPortEndpoint::~XPortEndpoint()
{
    runOnSocketThread([this] {
        socket_->close();
        delete socket_;
        socket_ = nullptr;
    });
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void XPortEndpoint::runOnSocketThread(const std::function<void()> &job)
{
    if (QThread::currentThread() == thread_)
        job();
    else
        QMetaObject::invokeMethod(socket_, job, Qt::BlockingQueuedConnection);
}

std::uint16_t XPortEndpoint::boundPort() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bound_;
}

bool XPortEndpoint::bind()
{
    bool ok = false;
    runOnSocketThread([this, &ok] {
        if (socket_->state() == QAbstractSocket::BoundState) {
            ok = true;
            return;
        }
        // Shared: a simulator on this machine binds the same port on its own
        // address. Qt enables broadcast on every UDP socket it opens, so a
        // broadcast address typed as the X-Port's address works too.
        ok = socket_->bind(QHostAddress::AnyIPv4, port_,
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        if (!ok)
            socket_->close(); // release whatever the failed bind left behind
        std::lock_guard<std::mutex> lock(mutex_);
        bound_ = ok ? socket_->localPort() : 0;
    });
    return ok;
}

bool XPortEndpoint::send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort)
{
    bool ok = false;
    runOnSocketThread([&] {
        if (socket_->state() == QAbstractSocket::BoundState)
            ok = socket_->writeDatagram(datagram, to, toPort) == datagram.size();
    });
    return ok;
}

int XPortEndpoint::attach(QObject *context, const QHostAddress &peer, std::uint16_t peerPort, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextRoute_++;
    routes_.emplace(id, Route{context, peer, peerPort, std::move(handler)});
    return id;
}

void XPortEndpoint::detach(int route)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.erase(route);
}

void XPortEndpoint::readPending()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        const QHostAddress sender = datagram.senderAddress();
        const auto senderPort = static_cast<std::uint16_t>(datagram.senderPort());
        const QByteArray bytes = datagram.data();

        // Posted while the lock is held: once detach() has returned, nothing
        // more reaches the route, and a context that is destroyed later drops
        // what was posted to it.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<const Route *> targets;
        for (const auto &entry : routes_) {
            const Route &route = entry.second;
            if (senderPort == route.peerPort && sender.isEqual(route.peer, QHostAddress::ConvertV4MappedToIPv4))
                targets.push_back(&route);
        }
        if (targets.empty()) {
            for (const auto &entry : routes_)
                targets.push_back(&entry.second);
        }
        for (const Route *route : targets) {
            Handler handler = route->handler;
            QMetaObject::invokeMethod(
                route->context, [handler, sender, senderPort, bytes] { handler(sender, senderPort, bytes); },
                Qt::QueuedConnection);
        }
    }
}
