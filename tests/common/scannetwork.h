#pragma once
// A network of the test's own for the X-Port search: the test process moves
// into a private network namespace (so its broadcasts reach nothing of the
// machine's), joined by a veth pair to a second namespace where simulator
// executables play X-Ports. Needs root on Linux; without it, and on
// Windows, which has no such networks for a program to make, the tests
// skip with the reason. scannetwork_posix.cpp and scannetwork_win.cpp.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace scannet {

// Moves this process into a network namespace of its own. Call first thing
// in main(), before any thread or socket exists. False with the reason.
bool EnterOwnNetwork(QString *why);

// Runs `ip` with `args`; false with its output.
bool ip(const QStringList &args, QString *why = nullptr);

// `prefix`.1/24 is this process's end; the X-Ports get `prefix`.<host>.
class Network {
public:
    explicit Network(QString prefix) : prefix_(std::move(prefix)) {}
    ~Network() { tearDown(); }

    bool setUp(const QList<int> &hosts, QString *why);

    // Starts a simulator executable in the X-Ports' namespace on `host`;
    // true once it is listening.
    bool startXPort(const QString &simExe, int host, QString *why);
    void stopXPorts();
    void tearDown();

    // A host in the X-Ports' namespace that answers every identity query
    // from `asker` with `count` identity replies (ID `id`, one MAC), each
    // from its own made-up address from `first` on: raw IP packets, so no
    // address needs to exist. Returns its process id once it listens, or -1.
    qint64 startFlood(const QString &asker, const QString &first, int count, const char id[2]);
    void stopFlood(qint64 flood);

    QString address(int host) const { return QStringLiteral("%1.%2").arg(prefix_).arg(host); }
    // The X-Ports' namespace, for a test that adds to it.
    QString name() const { return name_; }

private:
    QString prefix_;
    QString name_;
    std::vector<std::unique_ptr<QProcess>> sims_;
};

} // namespace scannet
