#include "scannetwork.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scannet {

bool EnterOwnNetwork(QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool ip(const QStringList &args, QString *why)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = QStringLiteral("ip %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

bool Network::setUp(const QList<int> &hosts, QString *why)
{
    name_ = QStringLiteral("zp4scan%1").arg(QCoreApplication::applicationPid());
    ip({"netns", "del", name_});
    if (!ip({"netns", "add", name_}, why))
        return false;
    bool ok = ip({"link", "set", "lo", "up"}, why)
        && ip({"link", "add", "scan0", "type", "veth", "peer", "name", "scan1", "netns", name_}, why)
        && ip({"addr", "add", prefix_ + ".1/24", "dev", "scan0"}, why) && ip({"link", "set", "scan0", "up"}, why)
        && ip({"-n", name_, "link", "set", "lo", "up"}, why);
    for (int host : hosts)
        ok = ok && ip({"-n", name_, "addr", "add", QStringLiteral("%1.%2/24").arg(prefix_).arg(host), "dev", "scan1"}, why);
    return ok && ip({"-n", name_, "link", "set", "scan1", "up"}, why);
}

bool Network::startXPort(const QString &simExe, int host, QString *why)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    // A test that is killed (a time-out) takes its X-Ports with it.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start(QStringLiteral("ip"), {"netns", "exec", name_, simExe, "--address",
                                    QStringLiteral("%1.%2").arg(prefix_).arg(host), "--time-scale", "0"});
    QByteArray seen;
    while (!seen.contains("ready") && p->waitForReadyRead(5000))
        seen += p->readAll();
    if (!seen.contains("ready")) {
        *why = QString::fromLocal8Bit(seen);
        return false;
    }
    sims_.push_back(std::move(p));
    return true;
}

void Network::stopXPorts()
{
    for (auto &p : sims_) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(1000);
    }
    sims_.clear();
}

void Network::tearDown()
{
    stopXPorts();
    if (!name_.isEmpty())
        ip({"netns", "del", name_});
    name_.clear();
}

qint64 Network::startFlood(const QString &askerAddress, const QString &firstAddress, int count, const char id[2])
{
    const in_addr_t asker = inet_addr(askerAddress.toLatin1().constData());
    const in_addr_t first = inet_addr(firstAddress.toLatin1().constData());
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const QByteArray nsPath = "/run/netns/" + name_.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        const bool up = pid > 0 && ::poll(&p, 1, 5000) == 1 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!up && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return up ? pid : -1;
    }
    // The child: plain system calls only, then _exit.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int nsFd = ::open(nsPath.constData(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0)
        ::_exit(3);
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW); // we write the IP header
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(30718);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (in < 0 || raw < 0 || ::bind(in, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        ::_exit(4);
    if (::write(ready[1], "r", 1) != 1)
        ::_exit(5);
    for (;;) {
        unsigned char query[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(in, query, sizeof query, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n != 4 || query[3] != 0xF6 || from.sin_addr.s_addr != asker)
            continue;
        for (int i = 0; i < count; ++i) {
            unsigned char packet[20 + 8 + 30] = {};
            packet[0] = 0x45; // IPv4, 20-byte header
            packet[3] = sizeof packet;
            packet[8] = 64; // TTL
            packet[9] = IPPROTO_UDP;
            const in_addr_t source = htonl(ntohl(first) + std::uint32_t(i));
            std::memcpy(packet + 12, &source, 4);
            std::memcpy(packet + 16, &from.sin_addr.s_addr, 4);
            packet[20] = 30718 >> 8;
            packet[21] = 30718 & 0xFF;
            std::memcpy(packet + 22, &from.sin_port, 2);
            packet[25] = 8 + 30; // UDP length; checksum 0: none
            unsigned char *reply = packet + 28;
            reply[3] = 0xF7;
            reply[6] = 0x80;
            reply[7] = 6;
            reply[8] = id[0];
            reply[9] = id[1];
            const unsigned char mac[6] = {0x02, 0x5A, 0x50, 0x34, 0x01, 0x15};
            std::memcpy(reply + 24, mac, 6);
            ::sendto(raw, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
            // Within what the scanner's socket buffer holds, even when a
            // loaded machine (sanitizers, parallel tests) reads it late; all
            // of them well inside its one-second window.
            if (i % 20 == 19)
                ::usleep(5000);
        }
    }
}

void Network::stopFlood(qint64 flood)
{
    if (flood <= 0)
        return;
    ::kill(pid_t(flood), SIGKILL);
    ::waitpid(pid_t(flood), nullptr, 0);
}

} // namespace scannet
