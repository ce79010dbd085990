// The process-wide X-Port UDP endpoint (see xportendpoint.h).

#include "core/xport/xportendpoint.h"

#include "core/threadhandover.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <vector>

namespace {

// Datagrams from senders no route waits for that still reach the routes
// each second, for their debug line; the rest of a flood is dropped unseen.
constexpr int StrangersPerSecond = 16;
// At most this many datagrams per wake-up, so that a job queued for the
// endpoint's thread (its end) waits no longer than one such batch; the
// notifier fires again at once for the rest.
constexpr int DatagramsPerWake = 4096;
// Larger than any datagram we use; a longer one arrives cut, and the
// exchange keeps no more than its buffer holds anyway.
constexpr int ReceiveBytes = 2048;

// The endpoints by requested port. An endpoint is made and destroyed under
// this lock, so a claim never meets one whose port is still being released.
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

namespace {
UdpPortGuard::Reach reachFor(const QHostAddress &peer)
{
    return peer.isLoopback() ? UdpPortGuard::Reach::Loopback : UdpPortGuard::Reach::Network;
}

// The user's explanation of an InUse result of `guard`.
QString inUseText(std::uint16_t port, const UdpPortGuard &guard)
{
    const QString holder = guard.holder().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(guard.holder());
    // The "another copy" text only when the holder runs our executable
    // (or is hidden from us, as another user's copy is); otherwise it
    // is some other program, a simulator for one.
    if (guard.holderPresumedCopy())
        return QStringLiteral("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                              "そちらを終了してから、もう一度実行してください。")
                   .arg(port)
             + holder;
    return QStringLiteral("UDPポート%1は、このPCで動いている別のプログラムが使用しています。"
                          "そちらを終了してから、もう一度実行してください。")
               .arg(port)
         + holder;
}
} // namespace

std::shared_ptr<XPortEndpoint> XPortEndpoint::claim(std::uint16_t port, QString *why, const QHostAddress &peer)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    // An endpoint for simulators only cannot be widened while it is held:
    // the claim then meets our own socket, as a second copy would.
    if (auto existing = registry()[port].lock(); existing && existing->reaches(peer)) {
        // Held for other X-Ports: this one's replies may arrive at an
        // address of another interface, where someone may sit since.
        if (port != 0 && existing->guard_.checkFor(peer) == UdpPortGuard::Result::InUse) {
            *why = inUseText(port, existing->guard_);
            return nullptr;
        }
        return existing;
    }

    std::unique_ptr<XPortEndpoint> endpoint(new XPortEndpoint(port));
    // Port 0 is a free port of the system's choice: nobody else can use it,
    // so it is neither shared nor checked (tests never wait on each other).
    switch (endpoint->guard_.acquire(port, reachFor(peer), peer)) {
    case UdpPortGuard::Result::Held:
        break;
    case UdpPortGuard::Result::InUse:
        *why = inUseText(port, endpoint->guard_);
        return nullptr;
    case UdpPortGuard::Result::Failed:
        *why = QStringLiteral("UDPポート%1を確保できませんでした（%2）。").arg(port).arg(endpoint->guard_.errorText());
        return nullptr;
    }
    endpoint->listen();
    std::shared_ptr<XPortEndpoint> shared(endpoint.release(), [](XPortEndpoint *e) {
        std::lock_guard<std::mutex> lock(registryMutex());
        delete e;
    });
    registry()[port] = shared;
    return shared;
}

bool XPortEndpoint::reaches(const QHostAddress &peer) const
{
    return guard_.reach() == UdpPortGuard::Reach::Network || reachFor(peer) == UdpPortGuard::Reach::Loopback;
}

XPortEndpoint::XPortEndpoint(std::uint16_t port) : port_(port)
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("XPortEndpoint"));
    host_ = new QObject;
    host_->setObjectName(QStringLiteral("XPortEndpointSocket"));
    host_->moveToThread(thread_);
    thread_->start();
}

XPortEndpoint::~XPortEndpoint()
{
    runOnSocketThread([this] {
        delete notifier_;
        notifier_ = nullptr;
        delete host_;
        host_ = nullptr;
    });
    thread_->quit();
    thread_->wait();
    delete thread_;
    // guard_ closes the socket after this, with nothing left to read it.
}

void XPortEndpoint::listen()
{
    runOnSocketThread([this] {
        buffer_.resize(ReceiveBytes);
        notifier_ = new QSocketNotifier(guard_.descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { readPending(); });
    });
}

void XPortEndpoint::runOnSocketThread(const std::function<void()> &job)
{
    if (QThread::currentThread() == thread_)
        job();
    else
        ThreadHandover::callBlocking(host_, job);
}

std::uint16_t XPortEndpoint::boundPort() const { return guard_.boundPort(); }

bool XPortEndpoint::bind() { return guard_.isHeld(); }

bool XPortEndpoint::send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort)
{
    bool ipv4 = false;
    const quint32 address = to.toIPv4Address(&ipv4);
    if (!ipv4 || !guard_.isHeld())
        return false;
    // Sent from the caller's thread: a send need not wait behind a drain of
    // the receive queue. But one at a time: Wine 8 refuses a send on a
    // non-blocking socket as "would block" while another thread's send on
    // it is under way, however much room there is, and the exchange would
    // take the datagram for lost. A few bytes each, so nobody waits long.
    std::lock_guard<std::mutex> lock(sendMutex_);
    return PlatformUdp::sendTo(guard_.descriptor(), datagram.constData(), datagram.size(), address, toPort);
}

int XPortEndpoint::attach(QObject *context, const QHostAddress &peer, std::uint16_t peerPort, Handler handler)
{
    bool ipv4 = false;
    const quint32 peerIpv4 = peer.toIPv4Address(&ipv4);
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = nextRoute_++;
    routes_.emplace(id, Route{context, peer, ipv4 ? peerIpv4 : 0, peerPort, std::move(handler)});
    return id;
}

void XPortEndpoint::detach(int route)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.erase(route);
}

void XPortEndpoint::readPending()
{
    const PlatformUdp::Handle socket = guard_.descriptor();
    for (int n = 0; n < DatagramsPerWake; ++n) {
        qint64 length = 0;
        std::uint32_t senderIpv4 = 0;
        std::uint16_t senderPort = 0;
        const PlatformUdp::Received got =
            PlatformUdp::receiveFrom(socket, buffer_.data(), buffer_.size(), &length, &senderIpv4, &senderPort);
        if (got == PlatformUdp::Received::Retry)
            continue;
        if (got == PlatformUdp::Received::Drained)
            return;

        // Posted while the lock is held: once detach() has returned, nothing
        // more reaches the route, and a context that is destroyed later drops
        // what was posted to it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (routes_.empty())
            continue;
        std::vector<const Route *> targets;
        for (const auto &entry : routes_) {
            const Route &route = entry.second;
            if (senderPort == route.peerPort && senderIpv4 == route.peerIpv4 && route.peerIpv4 != 0)
                targets.push_back(&route);
        }
        if (targets.empty()) {
            const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
            if (second != strangerSecond_) {
                strangerSecond_ = second;
                strangerCount_ = 0;
            }
            if (++strangerCount_ > StrangersPerSecond)
                continue;
            for (const auto &entry : routes_)
                targets.push_back(&entry.second);
        }
        const QHostAddress sender(senderIpv4);
        const QByteArray bytes(buffer_.constData(), qsizetype(length));
        for (const Route *route : targets) {
            Handler handler = route->handler;
            ThreadHandover::post(route->context,
                                 [handler, sender, senderPort, bytes] { handler(sender, senderPort, bytes); });
        }
    }
}
