#pragma once
// A scripted PC for the simulator's own tests: raw bytes over a loopback TCP
// connection and UDP datagrams, with its own frame helpers (nothing from the
// program).
#include "devsim.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <memory>

namespace rawhost {

inline QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// STX 0x00 letter N data ETX sum CR
inline QByteArray rwFrame(char letter, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x02)).append(char(0x00)).append(letter).append(char(data.size())).append(data).append(char(0x03));
    unsigned s = 0;
    for (char c : f)
        s += static_cast<unsigned char>(c);
    f.append(char(s & 0xFF)).append(char(0x0D));
    return f;
}

// command [size data] checksum, checksum making the byte sum 0
inline QByteArray withSum(const QByteArray &head)
{
    unsigned s = 0;
    for (char c : head)
        s += static_cast<unsigned char>(c);
    return head + QByteArray(1, char((0x100 - (s & 0xFF)) & 0xFF));
}

inline QByteArray bootFrame(std::uint8_t cmd, const QByteArray &data)
{
    QByteArray h;
    h.append(char(cmd)).append(char(data.size())).append(data);
    return withSum(h);
}

inline QByteArray be32(std::uint32_t v)
{
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

// Independent reference: CRC-16/X-25 with a table, the other way round from
// the simulator's bitwise loop.
inline std::uint16_t crcX25(const QByteArray &data)
{
    static std::uint16_t table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) {
            std::uint16_t c = std::uint16_t(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? std::uint16_t((c >> 1) ^ 0x8408) : std::uint16_t(c >> 1);
            table[i] = c;
        }
        made = true;
    }
    std::uint16_t crc = 0xFFFF;
    for (char ch : data)
        crc = std::uint16_t(table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8));
    return std::uint16_t(crc ^ 0xFFFF);
}

inline bool waitFor(const std::function<bool()> &cond, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

class Host {
public:
    explicit Host(devsim::DeviceSimulator &sim) : m_sim(sim) {}

    // One connect attempt, as a host makes it: a refused connection is not
    // retried.
    bool connect(int ms = 3000)
    {
        m_sock = std::make_unique<QTcpSocket>();
        QObject::connect(m_sock.get(), &QTcpSocket::readyRead, [this] { m_rx.append(m_sock->readAll()); });
        m_sock->connectToHost(m_sim.config().address, m_sim.tcpPort());
        waitFor([this] {
            return m_sock->state() == QAbstractSocket::ConnectedState
                   || m_sock->state() == QAbstractSocket::UnconnectedState;
        }, ms);
        return m_sock->state() == QAbstractSocket::ConnectedState;
    }
    QAbstractSocket::SocketError socketError() const
    {
        return m_sock ? m_sock->error() : QAbstractSocket::UnknownSocketError;
    }
    void close()
    {
        if (m_sock)
            m_sock->abort();
    }
    bool connected() const { return m_sock && m_sock->state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &b)
    {
        m_rx.clear();
        m_sock->write(b);
        m_sock->flush();
        m_sent += b.size();
    }
    qint64 sent() const { return m_sent; } // bytes sent on this host's connections
    // Sends and waits for at least n reply bytes; returns what came.
    QByteArray exchange(const QByteArray &b, int n, int ms = 2000)
    {
        send(b);
        waitFor([&] { return m_rx.size() >= n; }, ms);
        return m_rx;
    }
    // Waits the whole time and returns everything that came.
    QByteArray quietFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        waitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
        return m_rx;
    }
    QByteArray &rx() { return m_rx; }

    // UDP from an ephemeral port of 127.0.0.1
    void udpSend(const QByteArray &datagram)
    {
        if (!m_udp) {
            m_udp = std::make_unique<QUdpSocket>();
            m_udp->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        }
        while (m_udp->hasPendingDatagrams())
            m_udp->receiveDatagram();
        m_udp->writeDatagram(datagram, m_sim.config().address, m_sim.udpPort());
    }
    QByteArray udpWait(int ms = 1000, QHostAddress *from = nullptr)
    {
        if (!m_udp || !waitFor([this] { return m_udp->hasPendingDatagrams(); }, ms))
            return {};
        const QNetworkDatagram d = m_udp->receiveDatagram();
        if (from)
            *from = d.senderAddress();
        return d.data();
    }
    QByteArray udp(const QByteArray &datagram, int ms = 1000, QHostAddress *from = nullptr)
    {
        udpSend(datagram);
        return udpWait(ms, from);
    }

    // Bit-rate matching and set-up up to the programming/erasure state.
    bool enterBoot(int cpuType = 5)
    {
        if (exchange(QByteArray(1, '\0'), 1) != QByteArray(1, '\0'))
            return false;
        if (exchange(QByteArray(1, char(0x55)), 1) != QByteArray(1, char(0xE6)))
            return false;
        const char *code = cpuType == 5 ? "8a02" : cpuType == 6 ? "7505" : "7n05";
        const char ack = cpuType == 5 ? 0x46 : 0x06;
        if (exchange(bootFrame(0x10, QByteArray(code)), 1) != QByteArray(1, ack))
            return false;
        if (cpuType != 5 && exchange(bootFrame(0x11, QByteArray(1, '\0')), 1) != QByteArray(1, 0x06))
            return false;
        // 115,200 bit/s; RX231: no input frequency, ratios 2 and 1; others 13.56 MHz, 4 and 2
        const QByteArray rate = cpuType == 5 ? hex("04800000020201") : hex("0480054C020402");
        if (exchange(bootFrame(0x3F, rate), 1) != QByteArray(1, 0x06))
            return false;
        setSpeedCode(0x8);
        if (exchange(QByteArray(1, 0x06), 1) != QByteArray(1, 0x06))
            return false;
        const QByteArray st = exchange(QByteArray(1, 0x40), 1);
        if (st == QByteArray(1, 0x16))
            return exchange(bootFrame(0x60, m_sim.config().idCodeA), 1) == QByteArray(1, cpuType == 5 ? 0x06 : 0x26);
        return st == QByteArray(1, cpuType == 5 ? 0x06 : 0x26);
    }

    // The X-Port's setup query and write with a new speed code, as a host
    // must do it: TCP closed first; after the acknowledgement a pause while
    // the X-Port restarts its serial channel (1,000 ms, scaled like the
    // device); then TCP again if it was open.
    bool setSpeedCode(std::uint8_t code)
    {
        const bool reconnect = connected();
        close();
        if (!writeSpeedCode(code))
            return false;
        pause(int(1000 * qMax(0.0, m_sim.config().timeScale)));
        // At time scale 0 the channel is back after one pass of the event loop.
        waitFor([this] { return !m_sim.xportRestarting(); });
        return !reconnect || connect();
    }
    // The setup query and the write alone; true when the write is acknowledged.
    bool writeSpeedCode(std::uint8_t code)
    {
        QByteArray reply = udp(hex("000000F8"));
        if (reply.size() < 124)
            return false;
        QByteArray rec = reply.mid(4, 120);
        rec[17] = char((rec[17] & 0xF0) | (code & 0x0F));
        const QByteArray ack = udp(hex("000000FD") + rec);
        return ack.size() >= 4 && std::uint8_t(ack[3]) == 0xFB;
    }
    // Lets the event loop run for ms milliseconds.
    static void pause(int ms)
    {
        QElapsedTimer t;
        t.start();
        waitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
        QCoreApplication::processEvents(); // timers that fell due meanwhile
    }

private:
    devsim::DeviceSimulator &m_sim;
    std::unique_ptr<QTcpSocket> m_sock;
    std::unique_ptr<QUdpSocket> m_udp;
    QByteArray m_rx;
    qint64 m_sent = 0;
};

inline devsim::SimConfig fastConfig()
{
    devsim::SimConfig c;
    c.tcpPort = 0;
    c.udpPort = 0;
    c.timeScale = 0;
    return c;
}

} // namespace rawhost
