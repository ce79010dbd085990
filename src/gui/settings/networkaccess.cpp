#include "gui/settings/networkaccess.h"

#include "platform/system.h"

QList<AdapterEntry> NetworkAccess::listAdapters() const
{
    return adapters ? adapters() : TcpIpModel::listAdapters();
}

void NetworkAccess::openNetworkSettings() const
{
    if (openSettings)
        openSettings();
    else
        System::openNetworkSettings();
}

void NetworkAccess::searchXPorts(const QList<ScanNetwork> &networks, QObject *context, XPortScanner::Done done) const
{
    if (search)
        search(networks, context, std::move(done));
    else
        XPortScanner::start(networks, context, std::move(done));
}
