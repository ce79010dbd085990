// The program's UDP port beside simulated X-Ports on the same PC, as the
// platform layer binds them (platform/udpsocket.h): both sides bind in either
// order, each datagram reaches the socket of the address it was sent to, and
// every reply comes back from the simulated X-Port's own address, the only
// sender the program takes replies from. A second claim of the port is
// refused on every system and names this process; a simulator executable in
// the way is named as another program, never as another copy of ours.

#include "buildsim.h"
#include "linkpeers.h"
#include "platform/udpsocket.h"
#include "simaddresses.h"
#include "testsystem.h"
#include "core/xport/udpportguard.h"
#include "core/xport/xportendpoint.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include "testmain.h"

using namespace linkpeers;

namespace {

const QHostAddress kSimA("127.0.0.2");
const QHostAddress kSimB("127.0.0.3");

// A simulated X-Port's socket, bound as the simulator binds it.
bool bindLikeTheSimulator(QUdpSocket &socket, const QHostAddress &address, quint16 port, QString *why)
{
    return PlatformUdp::bindBeside(socket, address, port, why);
}

struct Arrival {
    QHostAddress sender;
    quint16 port;
    QByteArray bytes;
};

// A route of the endpoint that keeps what reaches it.
struct Listener {
    QObject context;
    QList<Arrival> arrivals;
    std::shared_ptr<XPortEndpoint> endpoint;
    int route = 0;
    Listener(std::shared_ptr<XPortEndpoint> e, const QHostAddress &peer, quint16 peerPort) : endpoint(std::move(e))
    {
        route = endpoint->attach(&context, peer, peerPort,
                                 [this](const QHostAddress &sender, std::uint16_t port, const QByteArray &bytes) {
                                     arrivals.append({sender, port, bytes});
                                 });
    }
    ~Listener() { endpoint->detach(route); }
};

} // namespace

class TestUdpSocket : public QObject {
    Q_OBJECT
private slots:
    // Two simulated X-Ports on the port of the program's endpoint, as a
    // line of modules has them: each query reaches the X-Port it was sent
    // to, from the program's port, and each reply reaches the program from
    // its X-Port's address.
    void simulatorsShareTheProgramsPort_data()
    {
        QTest::addColumn<bool>("programFirst");
        QTest::newRow("program first") << true;
        QTest::newRow("simulators first") << false;
    }
    void simulatorsShareTheProgramsPort()
    {
        QFETCH(bool, programFirst);
        for (const QHostAddress &sim : {kSimA, kSimB}) {
            const QString unkept = SimulatedAddressUnkept(sim);
            if (!unkept.isEmpty())
                QSKIP(qPrintable(unkept));
        }
        const quint16 port = freeUdpPort();
        std::shared_ptr<XPortEndpoint> endpoint;
        QString why;
        if (programFirst)
            endpoint = XPortEndpoint::claim(port, &why, kSimA);
        QUdpSocket simA, simB;
        QVERIFY2(bindLikeTheSimulator(simA, kSimA, port, &why), qPrintable(why));
        QVERIFY2(bindLikeTheSimulator(simB, kSimB, port, &why), qPrintable(why));
        if (!programFirst)
            endpoint = XPortEndpoint::claim(port, &why, kSimA);
        QVERIFY2(endpoint, qPrintable(why));
        QCOMPARE(endpoint->boundPort(), port);

        Listener fromA(endpoint, kSimA, port), fromB(endpoint, kSimB, port);
        const QByteArray query = QByteArray::fromHex("000000F8");
        QVERIFY(endpoint->send(query + "A", kSimA, port));
        QVERIFY(endpoint->send(query + "B", kSimB, port));
        for (QUdpSocket *sim : {&simA, &simB}) {
            QVERIFY(spinUntil([sim] { return sim->hasPendingDatagrams(); }));
            const QNetworkDatagram d = sim->receiveDatagram();
            QCOMPARE(d.data(), query + (sim == &simA ? "A" : "B"));
            QVERIFY2(d.senderAddress().isLoopback(), qPrintable(d.senderAddress().toString()));
            QCOMPARE(d.senderPort(), int(port)); // the replies' way back is the program's port
            sim->writeDatagram(QByteArray::fromHex("000000F9") + (sim == &simA ? "a" : "b"), d.senderAddress(),
                               quint16(d.senderPort()));
        }
        QVERIFY(spinUntil([&] { return !fromA.arrivals.isEmpty() && !fromB.arrivals.isEmpty(); }));
        QTest::qWait(50); // a datagram delivered twice would be here by now
        QCOMPARE(fromA.arrivals.size(), 1);
        QCOMPARE(fromB.arrivals.size(), 1);
        QCOMPARE(fromA.arrivals[0].sender, kSimA);
        QCOMPARE(fromA.arrivals[0].port, port);
        QCOMPARE(fromA.arrivals[0].bytes, QByteArray::fromHex("000000F9") + "a");
        QCOMPARE(fromB.arrivals[0].sender, kSimB);
        QCOMPARE(fromB.arrivals[0].bytes, QByteArray::fromHex("000000F9") + "b");
        QVERIFY(!simA.hasPendingDatagrams() && !simB.hasPendingDatagrams());
    }

    // Sessions on threads of their own send through the one endpoint at the
    // same moment, as a line of modules does after each new bit rate: every
    // send is taken and every datagram arrives.
    void sendsFromManyThreadsAllGoOut()
    {
        constexpr int kThreads = 8, kEach = 25;
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        QString why;
        const std::shared_ptr<XPortEndpoint> endpoint = XPortEndpoint::claim(0, &why);
        QVERIFY2(endpoint, qPrintable(why));
        std::atomic<int> refused{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t)
            senders.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < kEach; ++i)
                    if (!endpoint->send(QByteArray::number(t * 1000 + i), QHostAddress::LocalHost, peer.localPort()))
                        ++refused;
            });
        go = true;
        // Read while they send, so that no receive buffer's size matters.
        QSet<QByteArray> arrived;
        spinUntil([&] {
            while (peer.hasPendingDatagrams())
                arrived.insert(peer.receiveDatagram().data());
            return arrived.size() + refused >= kThreads * kEach;
        }, 10000);
        for (std::thread &sender : senders)
            sender.join();
        QCOMPARE(refused.load(), 0);
        QCOMPARE(arrived.size(), kThreads * kEach);
    }

    // One copy per PC, whichever X-Ports each claim is for: the second
    // claim of a port is refused and names its holder, here this process.
    void secondClaimNamesThisProcess_data()
    {
        QTest::addColumn<bool>("firstForNetwork");
        QTest::addColumn<bool>("secondForNetwork");
        QTest::newRow("network, network") << true << true;
        QTest::newRow("simulators, simulators") << false << false;
        QTest::newRow("network, simulators") << true << false;
        QTest::newRow("simulators, network") << false << true;
    }
    void secondClaimNamesThisProcess()
    {
        QFETCH(bool, firstForNetwork);
        QFETCH(bool, secondForNetwork);
        using Reach = UdpPortGuard::Reach;
        const quint16 port = freeUdpPort();
        UdpPortGuard first, second;
        QCOMPARE(first.acquire(port, firstForNetwork ? Reach::Network : Reach::Loopback), UdpPortGuard::Result::Held);
        const Reach reach = secondForNetwork ? Reach::Network : Reach::Loopback;
        QCOMPARE(second.acquire(port, reach), UdpPortGuard::Result::InUse);
        QVERIFY(!second.isHeld());
        const QString pid = QStringLiteral("pid %1 ").arg(QCoreApplication::applicationPid());
        QVERIFY2(second.holder().startsWith(pid), qPrintable(second.holder()));
        QVERIFY2(second.holder().endsWith(TestSystem::OwnProcessName()), qPrintable(second.holder()));
        QVERIFY(second.holderIsThisProgram());
        QVERIFY(second.holderPresumedCopy());

        first.release();
        QCOMPARE(second.acquire(port, reach), UdpPortGuard::Result::Held);
        QCOMPARE(second.boundPort(), port);
    }

    // Another socket of ours on the port where a simulated X-Port's replies
    // arrive: the address the PC's datagrams to it leave from (127.0.0.1
    // for any loopback X-Port) takes them before the wildcard, so it is a
    // holder, found before the bind and, for one that came later, when the
    // port is claimed for the next X-Port; a socket of an address that
    // receives nothing of ours (another simulated X-Port's) is none.
    // Windows lets nobody share the port with the program's socket at all.
    void holderWhereTheRepliesArrive_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("holder");
        QTest::addColumn<bool>("programFirst");
        QTest::newRow("source address, before") << "127.0.0.1" << true << false;
        QTest::newRow("source address, after") << "127.0.0.1" << true << true;
        QTest::newRow("unrelated address, before") << "127.0.0.3" << false << false;
        QTest::newRow("unrelated address, after") << "127.0.0.3" << false << true;
    }
    void holderWhereTheRepliesArrive()
    {
        QFETCH(QString, address);
        QFETCH(bool, holder);
        QFETCH(bool, programFirst);
#ifdef Q_OS_WIN
        QSKIP("Windows shares the program's port with no socket");
#endif
        const QString unkept = SimulatedAddressUnkept(kSimB);
        if (!unkept.isEmpty())
            QSKIP(qPrintable(unkept));
        const quint16 port = freeUdpPort();
        QString why;
        std::shared_ptr<XPortEndpoint> first;
        if (programFirst) {
            first = XPortEndpoint::claim(port, &why, kSimA);
            QVERIFY2(first, qPrintable(why));
        }
        QUdpSocket other;
        QVERIFY2(bindLikeTheSimulator(other, QHostAddress(address), port, &why), qPrintable(why));
        why.clear();
        const std::shared_ptr<XPortEndpoint> endpoint = XPortEndpoint::claim(port, &why, kSimA);
        QCOMPARE(!endpoint, holder);
        if (!holder) {
            QCOMPARE(endpoint->boundPort(), port);
            return;
        }
        // Named as the holder: this very process.
        const QString pid = QStringLiteral(" (pid %1 %2)").arg(QCoreApplication::applicationPid()).arg(TestSystem::OwnProcessName());
        QVERIFY2(why.startsWith(QStringLiteral("UDPポート%1は、このPCで動いている別の").arg(port)), qPrintable(why));
        QVERIFY2(why.endsWith(pid), qPrintable(why));
        // Gone again: the port is ours.
        other.close();
        QVERIFY2(XPortEndpoint::claim(port, &why, kSimA), qPrintable(why));
    }

    // The simulator executable on the port of its own address. A claim for
    // X-Ports on the network either shares the port with it (where the
    // system lets the same user's sockets share, as Linux does) or is
    // refused with the simulator named as another program (Windows); a
    // claim for simulated X-Ports always gets the port, and talks to it.
    void simulatorExecutableIsAnotherProgram()
    {
        const QString exe = qEnvironmentVariable("ZP4_SIM_EXE");
        if (exe.isEmpty())
            QSKIP("ZP4_SIM_EXE not set (run through CTest)");
        const quint16 port = freeUdpPort();
        QProcess sim;
        sim.start(exe, moduleArgumentsForThisBuild()
                           + QStringList{"--address", kSimA.toString(), "--tcp-port", "0", "--udp-port",
                                         QString::number(port), "--time-scale", "0"});
        QVERIFY2(sim.waitForStarted(), qPrintable(sim.errorString()));
        QVERIFY(spinUntil([&] { return sim.canReadLine() || sim.state() != QProcess::Running; }, 20000));
        const QByteArray ready = sim.readLine();
        QVERIFY2(ready.startsWith("zp4-devsim ready"), ready.constData());
        const QByteArray identityQuery = QByteArray::fromHex("000000F6");
        auto identityExchange = [&](const std::shared_ptr<XPortEndpoint> &endpoint) {
            Listener listener(endpoint, kSimA, port);
            return endpoint->send(identityQuery, kSimA, port)
                && spinUntil([&] { return !listener.arrivals.isEmpty(); })
                && listener.arrivals[0].bytes.size() == 30 && quint8(listener.arrivals[0].bytes[3]) == 0xF7;
        };

        QString why;
        std::shared_ptr<XPortEndpoint> endpoint = XPortEndpoint::claim(port, &why);
        if (endpoint) {
            QVERIFY(identityExchange(endpoint));
        } else {
            QVERIFY2(why.contains(QStringLiteral("別のプログラムが使用しています")), qPrintable(why));
            QVERIFY2(!why.contains(QStringLiteral("ZP4アップデートツール")), qPrintable(why));
            QVERIFY2(why.endsWith(QStringLiteral(" (pid %1 %2)").arg(sim.processId()).arg(TestSystem::ProcessNameOf("zp4-devsim"))),
                     qPrintable(why));
        }
        endpoint.reset();

        const QString unkept = SimulatedAddressUnkept(kSimA);
        if (unkept.isEmpty()) {
            endpoint = XPortEndpoint::claim(port, &why, kSimA);
            QVERIFY2(endpoint, qPrintable(why));
            QVERIFY(identityExchange(endpoint));
            endpoint.reset();
        }
        sim.kill();
        sim.waitForFinished();
        if (!unkept.isEmpty())
            QSKIP(qPrintable(unkept));
    }
};

ZP4_TEST_GUILESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
