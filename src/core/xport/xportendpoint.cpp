// The process-wide X-Port UDP endpoint (see xportendpoint.h).

#include "xportendpoint.h"

#include "../threadhandover.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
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

std::shared_ptr<XPortEndpoint> XPortEndpoint::claim(std::uint16_t port, QString *why)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    if (auto existing = registry()[port].lock())
        return existing;

    std::unique_ptr<XPortEndpoint> endpoint(new XPortEndpoint(port));
    // Port 0 is a free port of the system's choice: nobody else can use it,
    // so it is neither shared nor checked (tests never wait on each other).
    switch (endpoint->guard_.Acquire(port)) {
    case UdpPortGuard::Result::Held:
        break;
    case UdpPortGuard::Result::InUse: {
        const UdpPortGuard &guard = endpoint->guard_;
        const QString holder = guard.holder().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(guard.holder());
        // The "another copy" text only when the holder runs our executable
        // (or is unknown, as another user's copy is); otherwise it is some
        // other program.
        if (guard.holderIsThisProgram() || !guard.holder().startsWith(QLatin1String("pid ")))
            *why = QStringLiteral("UDPポート%1は、このPCで動いている別のZP4アップデートツールが使用しています。"
                                  "そちらを終了してから、もう一度実行してください。")
                       .arg(port)
                 + holder;
        else
            *why = QStringLiteral("UDPポート%1は、このPCで動いている別のプログラムが使用しています。"
                                  "そちらを終了してから、もう一度実行してください。")
                       .arg(port)
                 + holder;
        return nullptr;
    }
    case UdpPortGuard::Result::Failed:
        *why = QStringLiteral("UDPポート%1を確保できませんでした（%2）。").arg(port).arg(endpoint->guard_.ErrorText());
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
        notifier_ = new QSocketNotifier(qintptr(guard_.descriptor()), QSocketNotifier::Read);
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

bool XPortEndpoint::bind() { return guard_.IsHeld(); }

bool XPortEndpoint::send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort)
{
    bool ipv4 = false;
    const quint32 address = to.toIPv4Address(&ipv4);
    if (!ipv4 || !guard_.IsHeld())
        return false;
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    target.sin_port = htons(toPort);
    // Sent from the caller's thread: a socket takes sends from any thread,
    // and a send need not wait behind a drain of the receive queue.
    const ssize_t sent = ::sendto(guard_.descriptor(), datagram.constData(), size_t(datagram.size()), 0,
                                  reinterpret_cast<const sockaddr *>(&target), sizeof target);
    return sent == datagram.size();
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
    const int fd = guard_.descriptor();
    for (int n = 0; n < DatagramsPerWake; ++n) {
        sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const ssize_t length = ::recvfrom(fd, buffer_.data(), size_t(buffer_.size()), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return; // drained (EAGAIN), or an error that the next datagram clears
        }
        if (fromLength < socklen_t(sizeof from) || from.sin_family != AF_INET)
            continue;
        const std::uint32_t senderIpv4 = ntohl(from.sin_addr.s_addr);
        const auto senderPort = std::uint16_t(ntohs(from.sin_port));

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
