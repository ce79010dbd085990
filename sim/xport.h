#pragma once
// The X-Port LAN module: one TCP client at a time relayed to the serial line,
// and the UDP configuration endpoint that reads and writes its setup record.
#include "devsim.h"
#include "faults.h"
#include "serialline.h"
#include "trace.h"
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace devsim::detail {

class XPort : public QObject {
    Q_OBJECT
public:
    XPort(const SimConfig &config, Trace &trace, FaultBook &faults, SerialLine &line, QObject *parent = nullptr);

    bool listen(QString *error);
    void stop();

    std::uint8_t speedCode() const { return std::uint8_t(m_record[17]) & 0x0F; }
    int rate() const { return SerialLine::speedCodeRate(speedCode()); }
    QByteArray record() const { return m_record; }
    QByteArray lastSetupWrite() const { return m_lastWrite; }
    int connections() const { return m_connections; }
    int datagrams() const { return m_datagrams; }
    qint64 clientBytes() const { return m_clientBytes; } // read from TCP clients so far
    std::uint16_t tcpPort() const { return m_tcpPort; }
    std::uint16_t udpPort() const { return m_udp.localPort(); }
    void dropClient(const QString &why);
    void sendToClient(const QByteArray &bytes);
    bool restarting() const { return m_restarting; }

    std::function<void()> onPowerCycle; // a fault asks the module to lose power

private:
    void onNewConnection();
    void onClientBytes();
    void onDatagrams();
    void handleDatagram(const QByteArray &d, const QHostAddress &from, quint16 port);
    void sendUdp(const QByteArray &reply, const QHostAddress &to, quint16 port,
                 const std::optional<FaultRule> &fault, const QString &what);
    void restartSerialChannel();
    void serialChannelBack();
    static QByteArray initialRecord(std::uint8_t speedCode, const QHostAddress &address);
    // The broadcast address of the network `address` is on; null for none.
    static QHostAddress broadcastAddressOf(const QHostAddress &address);
    QByteArray identity() const;

    const SimConfig &m_config;
    Trace &m_trace;
    FaultBook &m_faults;
    SerialLine &m_line;
    QTcpServer m_server;
    std::uint16_t m_tcpPort = 0; // kept while the listener is down
    QTimer m_restart;            // serial channel restart after a setup write
    bool m_restarting = false;
    QPointer<QTcpSocket> m_client;
    bool m_clientMuted = false;
    QUdpSocket m_udp;
    QUdpSocket m_foreign;
    QUdpSocket m_broadcast; // the network's broadcast address, same port
    QByteArray m_record;
    QByteArray m_lastWrite;
    int m_connections = 0;
    int m_datagrams = 0;
    qint64 m_clientBytes = 0;
    int m_forgeries = 0; // UdpForged replies sent
};

} // namespace devsim::detail
