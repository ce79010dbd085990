#pragma once
// Whether simulated X-Ports can have loopback addresses of their own here,
// as the simulator binds them (platform/udpsocket.h). Windows and Linux bind
// a UDP socket to the address asked for. Wine 8 does not: its server binds
// a UDP socket of any IPv4 address but 127.0.0.1 to the wildcard address
// (bind_to_interface() in server/sock.c reports success for an address that
// no interface has, and the bind then widens it to INADDR_ANY). Such a
// socket sends from 127.0.0.1, so the program ignores its replies as a
// stranger's, and it takes whatever comes to its port on any address, so
// two simulated X-Ports on one port collide. A test that needs addresses of
// their own skips with this reason there.

#include "platform/udpsocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

// Empty when a socket bound to `address` sends from it; otherwise why not.
inline QString SimulatedAddressUnkept(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2")))
{
    QUdpSocket from, to;
    QString why;
    if (!PlatformUdp::bindBeside(from, address, 0, &why))
        return QStringLiteral("cannot bind %1: %2").arg(address.toString(), why);
    if (!to.bind(QHostAddress::LocalHost, 0))
        return to.errorString();
    from.writeDatagram("?", 1, QHostAddress::LocalHost, to.localPort());
    QElapsedTimer waited;
    waited.start();
    while (!to.hasPendingDatagrams() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!to.hasPendingDatagrams())
        return QStringLiteral("no datagram arrived from %1").arg(address.toString());
    const QHostAddress sender = to.receiveDatagram().senderAddress();
    if (sender.isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
        return QString();
    return QStringLiteral("a UDP socket bound to %1 sends from %2 here: this system binds it to the wildcard "
                          "address (as Wine 8 does), so simulated X-Ports have no addresses of their own")
        .arg(address.toString(), sender.toString());
}
