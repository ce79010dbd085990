#pragma once
// NetworkAccess: what the windows ask of the PC's network: its adapters
// (the TCP/IP dialog's list), the desktop's network settings, and the LAN
// search for the X-Ports. A part left empty is the system's own; tests hand
// in theirs when they build a window or dialog.

#include "core/settings/tcpipmodel.h"
#include "core/xport/xportscanner.h"

#include <functional>

class QObject;

struct NetworkAccess {
    std::function<QList<AdapterEntry>()> adapters;
    std::function<void()> openSettings;
    XPortScanner::Search search;

    // The system's: the PC's interfaces (TcpIpModel::listAdapters), the
    // desktop's tool for its network settings (none: nothing happens), and
    // XPortScanner::start.
    QList<AdapterEntry> listAdapters() const;
    void openNetworkSettings() const;
    void searchXPorts(const QList<ScanNetwork> &networks, QObject *context, XPortScanner::Done done) const;
};
