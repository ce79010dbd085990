#include "scannetwork.h"

// Windows lets no program make a network of its own (namespaces, veth
// pairs): every step says so, and the tests skip with that reason.

namespace scannet {

namespace {

QString noNetworks()
{
    return QStringLiteral("Windows has no network namespaces or veth pairs for a test to make its own network with");
}

} // namespace

bool EnterOwnNetwork(QString *why)
{
    *why = noNetworks();
    return false;
}

bool ip(const QStringList &, QString *why)
{
    if (why)
        *why = noNetworks();
    return false;
}

bool Network::setUp(const QList<int> &, QString *why)
{
    *why = noNetworks();
    return false;
}

bool Network::startXPort(const QString &, int, QString *why)
{
    *why = noNetworks();
    return false;
}

void Network::stopXPorts() { sims_.clear(); }

void Network::tearDown() { stopXPorts(); }

qint64 Network::startFlood(const QString &, const QString &, int, const char *) { return -1; }

void Network::stopFlood(qint64) {}

} // namespace scannet
