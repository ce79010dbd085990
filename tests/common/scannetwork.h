#pragma once
// A network of the test's own for the X-Port search: the test process moves
// into a private network namespace (so its broadcasts reach nothing of the
// machine's), joined by a veth pair to a second namespace where simulator
// executables play X-Ports. Needs root; without it a test skips.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <memory>
#include <csignal>
#include <sched.h>
#include <sys/prctl.h>
#include <vector>

namespace scannet {

// Moves this process into a network namespace of its own. Call first thing
// in main(), before any thread or socket exists. False without the rights.
inline bool EnterOwnNetwork(QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

inline bool ip(const QStringList &args, QString *why = nullptr)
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

// `prefix`.1/24 is this process's end; the X-Ports get `prefix`.<host>.
class Network {
public:
    explicit Network(QString prefix) : prefix_(std::move(prefix)) {}
    ~Network() { tearDown(); }

    bool setUp(const QList<int> &hosts, QString *why)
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

    // Starts a simulator executable in the X-Ports' namespace on `host`;
    // true once it is listening.
    bool startXPort(const QString &simExe, int host, QString *why)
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

    void stopXPorts()
    {
        for (auto &p : sims_) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(1000);
        }
        sims_.clear();
    }

    void tearDown()
    {
        stopXPorts();
        if (!name_.isEmpty())
            ip({"netns", "del", name_});
        name_.clear();
    }

    QString address(int host) const { return QStringLiteral("%1.%2").arg(prefix_).arg(host); }
    // The X-Ports' namespace, for a test that adds to it.
    QString name() const { return name_; }

private:
    QString prefix_;
    QString name_;
    std::vector<std::unique_ptr<QProcess>> sims_;
};

} // namespace scannet
