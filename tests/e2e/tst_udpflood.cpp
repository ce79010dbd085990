// A fleet of eight modules updated while a third address floods the
// program's UDP port 30718 with 500-byte datagrams at 20,000 and at 50,000
// a second: the
// stranger's datagrams must neither crowd out the X-Ports' replies nor slow
// the sessions, so every module ends OK. In the test's own network
// namespace (root only): the simulator serves 127.0.0.2-127.0.0.9, the
// flood comes from 127.0.0.50.

#include "batchrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <thread>
#include "testmain.h"

using namespace e2e;

namespace {

constexpr int kModules = 8;
constexpr int kMaxSeconds = 240; // the flood ends by itself at the latest then

// Sends 500-byte datagrams from 127.0.0.50 to 127.0.0.1:30718 at a given
// rate, in steps of a millisecond, until stopped or kMaxSeconds have
// passed. Counts what the system took.
class Flood {
public:
    bool start(int perSecond)
    {
        perSecond_ = perSecond;
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.50", &from.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    ~Flood() { stop(); }
    long sent() const { return sent_; }
    double seconds() const { return seconds_; }

private:
    void run()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(30718);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        QByteArray junk(500, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char(i * 31 + 7);
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        const long limit = long(perSecond_) * kMaxSeconds;
        while (!stop_ && sent_ < limit) {
            for (int i = 0; i < perSecond_ / 1000; ++i) {
                junk[0] = char(sent_); // not all alike
                if (::sendto(fd_, junk.constData(), size_t(junk.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                             sizeof to) == junk.size())
                    ++sent_;
            }
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }

    int fd_ = -1;
    int perSecond_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    double seconds_ = 0;
};

} // namespace

class UdpFloodTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: runs in a network namespace of its own, where a flood disturbs nobody");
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

        Flood flood;
        QVERIFY(flood.start(perSecond));
        QStringList args{"--log-dir", dir.filePath("logs"), "--report", dir.filePath("report.json")};
        for (int i = 0; i < kModules; ++i)
            args << "--address" << QStringLiteral("127.0.0.%1").arg(2 + i);
        const BatchResult r = runBatch(args, 300000);
        flood.stop();
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
        qInfo("flood: %ld datagrams in %.1f s (%.0f a second)", flood.sent(), flood.seconds(),
              flood.seconds() > 0 ? flood.sent() / flood.seconds() : 0.0);
        // The flood really ran at its rate for the whole update.
        QVERIFY(flood.sent() >= long(flood.seconds() * perSecond * 0.8));

        const QString out = r.out.join('\n');
        QVERIFY2(r.exitCode == 0, qPrintable(out + '\n' + r.err));
        QFile reportFile(dir.filePath("report.json"));
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QJsonArray modules = QJsonDocument::fromJson(reportFile.readAll()).object()["modules"].toArray();
        QCOMPARE(modules.size(), kModules);
        int timeouts = 0;
        for (const QJsonValue &v : modules) {
            const QString address = v.toObject()["address"].toString();
            QVERIFY2(v.toObject()["verdict"].toString() == QLatin1String("OK"), qPrintable(address + '\n' + out));
            QFile log(dir.filePath("logs/" + address + "_10777.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            timeouts += QString::fromUtf8(log.readAll()).count(QStringLiteral("レスポンス待ち　タイムオーバー"));
        }
        // No X-Port reply was lost in the crowd.
        QCOMPARE(timeouts, 0);
        for (int i = 0; i < kModules; ++i)
            QCOMPARE(flashWindow(dir.filePath(QStringLiteral("flash-%1.bin").arg(i))), imageWindow());
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    UdpFloodTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_udpflood.moc"
