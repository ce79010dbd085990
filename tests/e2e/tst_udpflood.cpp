// A fleet of eight modules updated while a third address floods the
// program's UDP port 30718 with 500-byte datagrams, sent at up to 20,000 and
// up to 50,000 a second: the stranger's datagrams must neither crowd out the
// X-Ports' replies nor slow the sessions, so every module ends OK. In the
// test's own network (a namespace of its own on POSIX, where root may make
// one): the simulator serves 127.0.0.2-127.0.0.9, the flood comes from
// 127.0.0.50.
//
// The flood is a count of datagrams, half a second's worth at its rate, that
// the updates must meet: it runs from before the update until the update
// has ended and the count is sent. A machine too busy to send at the full
// rate sends them over a longer time, and the fleet is updated again under
// the same flood until it has met them all; what is checked is what the
// program did, whatever rate the machine reached.

#include "batchrun.h"
#include "childsignals.h"
#include "eventwait.h"
#include "platform/udpsocket.h"
#include "simaddresses.h"
#include "testsystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <thread>
#include "testmain.h"

using namespace e2e;

namespace {

bool g_privateNetwork = false;

constexpr int kModules = 8;
constexpr int kMaxSeconds = 240; // the flood ends by itself at the latest then
constexpr double kFloodSeconds = 0.5; // the count: this long at the full rate
constexpr int kMaxUpdates = 20;        // fleet updates to meet the count with

// Sends 500-byte datagrams from 127.0.0.50 to 127.0.0.1:30718 at a given
// rate, in steps of a millisecond, until stopped or kMaxSeconds have
// passed. Counts what the system took.
class Flood {
public:
    // The socket is made and used on the flood's own thread, which runs no
    // event loop: a datagram socket's sends need none.
    bool start(int perSecond)
    {
        perSecond_ = perSecond;
        std::atomic<int> bound{0};
        thread_ = std::thread([this, &bound] {
            QUdpSocket socket;
            const bool ok = socket.bind(QHostAddress(QStringLiteral("127.0.0.50")), 0);
            bound = ok ? 1 : -1;
            if (ok)
                run(socket);
            else
                finished_ = true;
        });
        while (bound == 0)
            std::this_thread::yield();
        return bound > 0;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~Flood() { stop(); }
    long sent() const { return sent_; }
    // False once the flood has ended by itself (kMaxSeconds).
    bool running() const { return !finished_; }
    double seconds() const { return seconds_; }

private:
    void run(QUdpSocket &socket)
    {
        const QHostAddress to(QStringLiteral("127.0.0.1"));
        QByteArray junk(500, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char(i * 31 + 7);
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        const long limit = long(perSecond_) * kMaxSeconds;
        while (!stop_ && sent_ < limit) {
            for (int i = 0; i < perSecond_ / 1000; ++i) {
                junk[0] = char(sent_); // not all alike
                if (socket.writeDatagram(junk, to, 30718) == junk.size())
                    ++sent_;
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        finished_ = true;
    }

    int perSecond_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::atomic<bool> finished_{false};
    double seconds_ = 0;
};

// How many 500-byte datagrams a second this system hands to a reader that
// takes them as the program's endpoint does (platform/udpsocket.h, one call
// a datagram) while a sender fills its socket as fast as it can: what the
// endpoint could drain at best. Under Wine every socket call goes through
// its server, which takes far fewer than a native system does.
double readerTakesPerSecond()
{
    constexpr int kProbe = 20000;
    const PlatformUdp::PortClaim reader = PlatformUdp::claimPort(0, PlatformUdp::Reach::Loopback);
    if (reader.result != PlatformUdp::PortClaim::Result::Bound)
        return 0;
    std::atomic<bool> done{false};
    std::thread sender([port = reader.port, &done] {
        QUdpSocket socket;
        const QByteArray junk(500, 'x');
        for (int i = 0; i < kProbe && !done; ++i)
            socket.writeDatagram(junk, QHostAddress::LocalHost, port);
        done = true;
    });
    char buffer[2048];
    int taken = 0;
    QElapsedTimer clock, idle;
    qint64 first = -1, last = 0;
    clock.start();
    idle.start();
    while (clock.elapsed() < 10000 && taken < kProbe && !(done && idle.elapsed() > 200)) {
        qint64 length = 0;
        std::uint32_t from = 0;
        std::uint16_t fromPort = 0;
        const PlatformUdp::Received got =
            PlatformUdp::receiveFrom(reader.socket, buffer, sizeof buffer, &length, &from, &fromPort);
        if (got == PlatformUdp::Received::Datagram) {
            if (first < 0)
                first = clock.nsecsElapsed();
            last = clock.nsecsElapsed();
            ++taken;
            idle.restart();
        } else if (got == PlatformUdp::Received::Drained) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    done = true;
    sender.join();
    PlatformUdp::close(reader.socket);
    return taken > 1 && last > first ? taken / (double(last - first) / 1e9) : 0;
}

} // namespace

class UdpFloodTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!g_privateNetwork)
            QSKIP("needs a network of its own, where a flood disturbs nobody");
        const QString unkept = SimulatedAddressUnkept();
        if (!unkept.isEmpty())
            QSKIP(qPrintable(unkept));
    }

    void fleetUnderFloodEndsOk_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::newRow("20,000 a second") << 20000;
        QTest::newRow("50,000 a second") << 50000;
    }
    void fleetUnderFloodEndsOk()
    {
        QFETCH(int, perSecond);
        // Half as much again as the flood leaves the replies their room.
        const double capacity = readerTakesPerSecond();
        qInfo("a reader here takes %.0f datagrams a second", capacity);
        if (capacity < 1.5 * perSecond)
            QSKIP(qPrintable(QStringLiteral("a reader on this system takes only %1 datagrams a second: a flood of "
                                            "%2 a second drowns any program's replies here")
                                 .arg(capacity, 0, 'f', 0)
                                 .arg(perSecond)));
        QTemporaryDir dir;
        QProcess sim;
        sim.setProcessChannelMode(QProcess::MergedChannels);
        QStringList simArgs{"--address", "127.0.0.2", "--modules", QString::number(kModules), "--time-scale", "0",
                            "--flash-dump", dir.filePath("flash.bin")};
        simArgs << moduleArgumentsForThisBuild();
        sim.start(simExe(), simArgs);
        QVERIFY(sim.waitForStarted(5000));
        QByteArray seen;
        while (seen.count("ready") < kModules && sim.waitForReadyRead(5000))
            seen += sim.readAll();
        QCOMPARE(seen.count("ready"), kModules);

        const long count = long(perSecond * kFloodSeconds);
        Flood flood;
        QVERIFY(flood.start(perSecond));
        // The flood is under way before the first update starts.
        QVERIFY2(WaitUntil([&] { return flood.sent() > 0; }, 10000), "the flood sends nothing");
        int updates = 0;
        do {
            // An update of the whole fleet: each module ends OK, and no
            // X-Port reply is lost in the crowd.
            const QString logs = dir.filePath(QStringLiteral("logs-%1").arg(updates));
            const QString report = dir.filePath(QStringLiteral("report-%1.json").arg(updates));
            QStringList args{"--log-dir", logs, "--report", report};
            for (int i = 0; i < kModules; ++i)
                args << "--address" << QStringLiteral("127.0.0.%1").arg(2 + i);
            const BatchResult r = runBatch(args, 300000);
            ++updates;
            const QString out = r.out.join('\n');
            QFile reportFile(report);
            QVERIFY2(reportFile.open(QIODevice::ReadOnly), qPrintable(out + '\n' + r.err));
            const QJsonArray modules = QJsonDocument::fromJson(reportFile.readAll()).object()["modules"].toArray();
            // A module that failed shows its own log with the failure.
            QString failedLogs;
            for (const QJsonValue &v : modules) {
                if (v.toObject()["verdict"].toString() == QLatin1String("OK"))
                    continue;
                QFile log(logs + "/" + v.toObject()["address"].toString() + "_10777.log");
                if (log.open(QIODevice::ReadOnly))
                    failedLogs += QStringLiteral("\n--- %1:\n").arg(log.fileName()) + QString::fromUtf8(log.readAll());
            }
            QVERIFY2(r.exitCode == 0, qPrintable(out + '\n' + r.err + failedLogs));
            QCOMPARE(modules.size(), kModules);
            int timeouts = 0;
            for (const QJsonValue &v : modules) {
                const QString address = v.toObject()["address"].toString();
                QVERIFY2(v.toObject()["verdict"].toString() == QLatin1String("OK"), qPrintable(address + '\n' + out));
                QFile log(logs + "/" + address + "_10777.log");
                QVERIFY(log.open(QIODevice::ReadOnly));
                timeouts += QString::fromUtf8(log.readAll()).count(QStringLiteral("レスポンス待ち　タイムオーバー"));
            }
            QCOMPARE(timeouts, 0);
        } while (flood.sent() < count && flood.running() && updates < kMaxUpdates);
        flood.stop();
        // It writes its flash dumps as it ends.
        QVERIFY(ChildSignals::stopCleanly(sim));
        qInfo("flood: %ld datagrams in %.1f s (%.0f a second) over %d fleet update(s)", flood.sent(), flood.seconds(),
              flood.seconds() > 0 ? flood.sent() / flood.seconds() : 0.0, updates);
        for (int i = 0; i < kModules; ++i)
            QCOMPARE(flashWindow(dir.filePath(QStringLiteral("flash-%1.bin").arg(i))), imageWindow());
        // Every update ended well; whether the flood was the one meant is the
        // machine's part.
        if (flood.sent() < count)
            QSKIP(qPrintable(QStringLiteral("this machine sent only %1 of the flood's %2 datagrams in %3 s (%4 fleet "
                                            "updates): too busy to make the flood")
                                 .arg(flood.sent())
                                 .arg(count)
                                 .arg(flood.seconds(), 0, 'f', 1)
                                 .arg(updates)));
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    g_privateNetwork = TestSystem::EnterPrivateNetwork("e2e");
    QCoreApplication app(argc, argv);
    UdpFloodTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_udpflood.moc"
