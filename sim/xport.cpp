#include "xport.h"
#include "checks.h"
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include "platform/udpsocket.h"
#include <cmath>

namespace devsim::detail {

namespace {
constexpr std::uint8_t kSetupQuery = 0xF8, kSetupReply = 0xF9;
constexpr std::uint8_t kSetupWrite = 0xFD, kWriteAck = 0xFB;
constexpr std::uint8_t kIdentityQuery = 0xF6, kIdentityReply = 0xF7;
// A setup reply and a setup write are both 124 bytes long: a 4-byte header and this record.
constexpr int kRecordSize = 120;

// Binds `socket` to address:port so that it can sit beside the program on
// the same machine, which Qt's own bind cannot promise everywhere: the
// system is asked in its own terms (platform/udpsocket.h).
bool bindBeside(QUdpSocket &socket, const QHostAddress &address, quint16 port, QString *error)
{
    return PlatformUdp::bindBeside(socket, address, port, error);
}
} // namespace

// config, trace, faults and line are held by reference, so they must outlive this object. The
// record is built once here, so later setup writes survive a serial channel restart.
XPort::XPort(const SimConfig &config, Trace &trace, FaultBook &faults, SerialLine &line, QObject *parent)
    : QObject(parent), m_config(config), m_trace(trace), m_faults(faults), m_line(line),
      m_record(initialRecord(config.xportSpeedCode, config.address))
{
    connect(&m_server, &QTcpServer::newConnection, this, &XPort::onNewConnection);
    connect(&m_udp, &QUdpSocket::readyRead, this, &XPort::onDatagrams);
    connect(&m_broadcast, &QUdpSocket::readyRead, this, &XPort::onDatagrams);
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, &XPort::serialChannelBack);
}

QByteArray XPort::initialRecord(std::uint8_t speedCode, const QHostAddress &address)
{
    // A fixed record that looks like a configuration: every byte differs from
    // its neighbours, so a host that rewrites more than the speed nibble shows.
    // It starts with the X-Port's own IPv4 address, so that two X-Ports have
    // different records and a record written to the wrong one is refused.
    QByteArray r(kRecordSize, '\0');
    // Steps of 53 modulo 256 give 23, 76, 129 and so on, so neighbours in the pattern are never
    // equal.
    for (int i = 0; i < kRecordSize; ++i)
        r[i] = char((i * 53 + 0x17) & 0xFF);
    const quint32 ip = address.toIPv4Address();
    // Most significant byte first, with shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        r[i] = char(ip >> (24 - 8 * i));
    // Speed code 2 gives 0x42. speedCode() reads the low nibble back, and handleDatagram lets a
    // write change nothing else.
    r[17] = char(0x40 | (speedCode & 0x0F)); // high nibble: 8 data bits, no parity
    return r;
}

// Fails only if the TCP listener or the main UDP socket cannot be opened; the foreign and
// broadcast sockets may stay unbound.
bool XPort::listen(QString *error)
{
    if (!m_server.listen(m_config.address, m_config.tcpPort)) {
        if (error)
            *error = QStringLiteral("TCP %1:%2: %3").arg(m_config.address.toString()).arg(m_config.tcpPort).arg(m_server.errorString());
        return false;
    }
    // The port really in use, which differs from the configured one if that is 0.
    // serialChannelBack() needs it to return to the same port.
    m_tcpPort = m_server.serverPort();
    QString why;
    if (!bindBeside(m_udp, m_config.address, m_config.udpPort, &why)) {
        if (error)
            *error = QStringLiteral("UDP %1:%2: %3").arg(m_config.address.toString()).arg(m_config.udpPort).arg(why);
        // Undoes the TCP half, so a failed start does not leave a listener that accepts clients.
        m_server.close();
        return false;
    }
    // The foreign sender is optional: without it UdpForeign replies are lost.
    if (!m_config.foreignAddress.isNull())
        bindBeside(m_foreign, m_config.foreignAddress, m_udp.localPort(), nullptr);
    // A search sends its query to the network's broadcast address, which a
    // socket bound to our own address never sees. Replies still go out from
    // our own address.
    m_broadcast.close();
    // Null when the address is on loopback or on no local interface; then only datagrams sent
    // straight to our own address arrive.
    const QHostAddress broadcast = broadcastAddressOf(m_config.address);
    if (!broadcast.isNull() && bindBeside(m_broadcast, broadcast, m_udp.localPort(), nullptr))
        m_trace.log("udp", "-", QStringLiteral("listen"), QByteArray(), QStringLiteral("broadcasts to %1").arg(broadcast.toString()));
    return true;
}

void XPort::stop()
{
    // Stopped first: a timer that fired later would make serialChannelBack() open the listener
    // again.
    m_restart.stop();
    m_restarting = false;
    dropClient(QStringLiteral("stopped"));
    m_server.close();
    m_udp.close();
    m_foreign.close();
    m_broadcast.close();
}

QHostAddress XPort::broadcastAddressOf(const QHostAddress &address)
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().isEqual(address, QHostAddress::ConvertV4MappedToIPv4))
                return entry.broadcast();
        }
    }
    return QHostAddress();
}

// Does nothing without a client, so callers need not check.
void XPort::dropClient(const QString &why)
{
    if (!m_client)
        return;
    QTcpSocket *c = m_client;
    // Cleared and disconnected before abort(), so that the disconnected handler does not log the
    // same close a second time as one by the PC.
    m_client = nullptr;
    m_trace.log("tcp", "-", QStringLiteral("close"), {}, why);
    c->disconnect(this);
    c->abort();
    // Deferred, because a call may come from inside one of this socket's own signals.
    c->deleteLater();
}

void XPort::restartSerialChannel()
{
    // The serial channel goes down with everything on it: the TCP client,
    // bytes in flight, and the listener, so connections are refused
    // (reset) until it is back.
    const int ms = int(std::llround(double(m_config.xportRestartMs) * qMax(0.0, m_config.timeScale)));
    m_restarting = true;
    dropClient(QStringLiteral("X-Port restarts its serial channel"));
    m_line.dropAll();
    m_server.close();
    m_trace.log("xport", "-", QStringLiteral("restart"), {},
                QStringLiteral("serial channel down for %1 ms, connections refused").arg(ms));
    m_restart.start(ms);
}

void XPort::serialChannelBack()
{
    // Uses the remembered port, not the configured one. While the port is taken this repeats every
    // 50 ms, unscaled, and restarting() stays true.
    if (!m_server.listen(m_config.address, m_tcpPort)) {
        // Someone holds the port for a moment: try again shortly.
        m_trace.log("xport", "-", QStringLiteral("relisten"), {}, m_server.errorString());
        m_restart.start(50);
        return;
    }
    m_restarting = false;
    m_trace.log("xport", "-", QStringLiteral("ready"), {}, QStringLiteral("serial channel back, connections accepted"));
}

void XPort::onNewConnection()
{
    // Several connections may be waiting. Each is counted, gets its own fault lookup and replaces
    // the one before, so the last one stays as the client.
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        ++m_connections;
        if (m_client)
            dropClient(QStringLiteral("replaced by a new connection"));
        const auto fault = m_faults.hit(EventKind::TcpConnect);
        m_trace.log("tcp", "in", QStringLiteral("connect"), {},
                    QStringLiteral("from %1:%2%3").arg(s->peerAddress().toString()).arg(s->peerPort())
                        .arg(fault ? QStringLiteral(" fault %1").arg(QLatin1String(faultActionName(fault->action))) : QString()));
        m_client = s;
        m_clientMuted = false;
        connect(s, &QTcpSocket::readyRead, this, &XPort::onClientBytes);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // Only the current client is handled here; a socket that was replaced or dropped has
            // already been logged and scheduled for deletion by dropClient.
            if (m_client == s) {
                m_trace.log("tcp", "-", QStringLiteral("disconnect"), {}, QStringLiteral("by the PC"));
                m_client = nullptr;
                s->deleteLater();
            }
        });
        if (fault) {
            switch (fault->action) {
            case FaultAction::CloseConnection:
                dropClient(QStringLiteral("fault"));
                break;
            case FaultAction::Silent:
                // Only the direction towards the line is muted: sendToClient does not look at this
                // flag.
                m_clientMuted = true; // connected, but nothing reaches the line
                break;
            case FaultAction::PowerCycle:
                if (onPowerCycle)
                    onPowerCycle();
                break;
            default:
                break;
            }
        }
    }
}

void XPort::onClientBytes()
{
    QTcpSocket *s = qobject_cast<QTcpSocket *>(sender());
    if (!s || s != m_client)
        return;
    const QByteArray bytes = s->readAll();
    m_clientBytes += bytes.size();
    if (m_clientMuted || bytes.isEmpty())
        return;
    m_line.fromHost(bytes);
}

// Without a connected client the bytes are lost, not queued for the next one.
void XPort::sendToClient(const QByteArray &bytes)
{
    if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
        m_client->write(bytes);
}

void XPort::onDatagrams()
{
    // Both sockets share one handler, so a broadcast query is answered like a direct one, from
    // m_udp. The state check skips a socket that was never bound or has been closed.
    for (QUdpSocket *socket : {&m_udp, &m_broadcast}) {
        while (socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = socket->receiveDatagram(2048);
            ++m_datagrams;
            handleDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
        }
    }
}

// The 30 bytes keep the reply code at offset 3, like the other replies, and the hardware address
// in the last six, 24 to 29.
QByteArray XPort::identity() const
{
    QByteArray r(30, '\0');
    r[3] = char(kIdentityReply);
    r[6] = char(0x80);  // firmware minor digit 8 in the high nibble
    r[7] = char(6);     // firmware major number
    r[8] = 'X';
    r[9] = 'P';
    // Locally administered, ending in the last two bytes of the address, so
    // that X-Ports on one network differ.
    const quint32 ip = m_config.address.toIPv4Address();
    // The casts keep the low 8 bits of each shift. Two addresses that agree in their last two
    // bytes would give the same hardware address.
    const unsigned char mac[6] = {0x02, 0x5A, 0x50, 0x34, std::uint8_t(ip >> 8), std::uint8_t(ip)};
    for (int i = 0; i < 6; ++i)
        r[24 + i] = char(mac[i]);
    return r;
}

// A frame is three zero bytes, a code, and for a write the record. Sizes must match exactly: a
// setup query with one extra byte falls through to unknown. A datagram without the zero bytes
// matches no branch, whatever its fourth byte is.
void XPort::handleDatagram(const QByteArray &d, const QHostAddress &from, quint16 port)
{
    const bool headed = d.size() >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0;
    const std::uint8_t code = headed ? std::uint8_t(d[3]) : 0;
    if (headed && code == kSetupQuery && d.size() == 4) {
        const auto fault = m_faults.hit(EventKind::UdpQuery);
        m_trace.countFrame(QStringLiteral("udp.setupQuery"));
        m_trace.log("udp", "in", QStringLiteral("setupQuery"), d, QStringLiteral("from %1:%2").arg(from.toString()).arg(port));
        QByteArray reply(4, '\0');
        reply[3] = char(kSetupReply);
        // The host gets the whole record, changes the speed nibble and sends everything back,
        // which is what the comparison in the write branch expects.
        sendUdp(reply + m_record, from, port, fault, QStringLiteral("setupReply"));
        return;
    }
    if (headed && code == kSetupWrite && d.size() == 4 + kRecordSize) {
        const auto fault = m_faults.hit(EventKind::UdpWrite);
        m_trace.countFrame(QStringLiteral("udp.setupWrite"));
        const QByteArray rec = d.mid(4);
        QStringList changed;
        for (int i = 0; i < kRecordSize; ++i) {
            // Byte 17 is compared by its high nibble only: 0x42 to 0x45 passes, while 0x42 to 0x52
            // is refused.
            const bool differs = i == 17 ? ((rec[i] ^ m_record[i]) & 0xF0) != 0 : rec[i] != m_record[i];
            if (differs)
                changed << QString::number(i);
        }
        // Here the write itself is lost and the record stays as it was. This comes before the
        // comparison, so under such a fault even a bad record is logged as lost, not refused.
        if (fault && (fault->action == FaultAction::UdpSilent || fault->action == FaultAction::Silent)) {
            m_trace.log("udp", "in", QStringLiteral("setupWrite"), d, QStringLiteral("fault: write lost"));
            return;
        }
        if (!changed.isEmpty()) {
            // Only the speed nibble is ours to change; a record that differs
            // anywhere else would reconfigure the X-Port, so it is not taken
            // and not acknowledged.
            m_trace.countFrame(QStringLiteral("udp.setupWriteRefused"));
            m_trace.log("udp", "in", QStringLiteral("setupWrite"), d,
                        QStringLiteral("refused: record bytes %1 changed besides the speed nibble").arg(changed.join(QLatin1Char(','))));
            return;
        }
        // Logged before the assignment, because speedCode() reads the old code out of m_record.
        m_trace.log("udp", "in", QStringLiteral("setupWrite"), d,
                    QStringLiteral("speed code %1 -> %2").arg(speedCode(), 0, 16).arg(std::uint8_t(rec[17]) & 0x0F, 0, 16));
        // Stored before the acknowledgement, so a fault that alters or redirects the
        // acknowledgement leaves the new speed in force: the host sees a failure although the
        // write was made.
        m_record = rec;
        m_lastWrite = rec;
        QByteArray ack(4, '\0');
        ack[3] = char(kWriteAck);
        sendUdp(ack, from, port, fault, QStringLiteral("writeAck"));
        // Follows even when the code is unchanged. A delayed acknowledgement can still go out
        // during the restart, since the UDP sockets stay open.
        restartSerialChannel();
        return;
    }
    if (headed && code == kIdentityQuery && d.size() == 4) {
        m_trace.countFrame(QStringLiteral("udp.identityQuery"));
        m_trace.log("udp", "in", QStringLiteral("identityQuery"), d, QString());
        // Identity queries take no fault rule, so this reply is sent unaltered and without delay.
        sendUdp(identity(), from, port, std::nullopt, QStringLiteral("identityReply"));
        return;
    }
    m_trace.countFrame(QStringLiteral("udp.unknown"));
    // The datagram may be up to 2048 bytes long; the trace keeps the first 64.
    m_trace.log("udp", "in", QStringLiteral("unknown"), d.left(64), QStringLiteral("ignored"));
}

void XPort::sendUdp(const QByteArray &reply, const QHostAddress &to, quint16 port,
                    const std::optional<FaultRule> &fault, const QString &what)
{
    QByteArray out = reply;
    QUdpSocket *via = &m_udp;
    int delay = 0;
    if (fault) {
        switch (fault->action) {
        case FaultAction::UdpSilent:
        case FaultAction::Silent:
            m_trace.log("udp", "out", what, reply, QStringLiteral("fault: not sent"));
            return;
        case FaultAction::UdpLate:
        case FaultAction::Delay:
            delay = fault->delayMs;
            break;
        case FaultAction::UdpForeign:
            via = &m_foreign;
            break;
        case FaultAction::UdpForged: {
            // Somebody else answers first, from our own address and port:
            // the reply with every byte after the header changed, the same
            // way each time when the rule gives a code.
            ++m_forgeries;
            const std::uint8_t mask = fault->code ? fault->code : std::uint8_t(m_forgeries % 255 + 1);
            QByteArray forged = reply;
            for (int i = 4; i < forged.size(); ++i)
                forged[i] = char(forged[i] ^ mask);
            m_udp.writeDatagram(forged, to, port);
            m_trace.log("udp", "out", what, forged, QStringLiteral("fault: forged, to %1:%2").arg(to.toString()).arg(port));
            break;
        }
        case FaultAction::CorruptByte:
            out[3] = char(out[3] ^ (fault->code ? fault->code : 0x01));
            break;
        case FaultAction::ErrorReply:
            out[3] = char(fault->code);
            break;
        case FaultAction::PowerCycle:
            if (onPowerCycle)
                onPowerCycle();
            break;
        case FaultAction::CloseConnection:
            dropClient(QStringLiteral("fault"));
            break;
        case FaultAction::KeepOldData:
            break; // an EEPROM write's fault: the UDP reply goes out as usual
        }
    }
    auto send = [this, out, to, port, via, what, delay] {
        if (via->state() != QAbstractSocket::BoundState) {
            m_trace.log("udp", "out", what, out, QStringLiteral("lost: sender not bound"));
            return;
        }
        via->writeDatagram(out, to, port);
        m_trace.log("udp", "out", what, out,
                    QStringLiteral("to %1:%2%3%4").arg(to.toString()).arg(port)
                        .arg(via == &m_foreign ? QStringLiteral(" from ") + m_config.foreignAddress.toString() : QString())
                        .arg(delay ? QStringLiteral(" %1 ms late").arg(delay) : QString()));
    };
    if (delay > 0)
        QTimer::singleShot(delay, this, send);
    else
        send();
}

} // namespace devsim::detail
