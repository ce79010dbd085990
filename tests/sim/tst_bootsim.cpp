// The boot-mode protocol against the device simulator, for each MCU type:
// the session start with the new bit rate over the X-Port, the ID code
// check with its fallback, and every command on the simulator's flash.

#include "shorttiming.h"
#include "core/module/modulecontext.h"
#include "buildsim.h"
#include "devsim.h"
#include "testview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>
#include <cstring>
#include <memory>
#include "testmain.h"

namespace {

constexpr std::uint8_t StateWaitingForCommand = 0x3F;
constexpr std::uint8_t StateWaitingForData = 0x4F;
constexpr std::uint8_t StateWaitingForBlock = 0x5F;

std::uint16_t freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

struct SimRig {
    TestView view;
    std::unique_ptr<devsim::DeviceSimulator> sim;
    EnvironmentSettings settings;
    const DisplayFlags flags{true, false, false};
    std::unique_ptr<ModuleContext> cont;

    bool start(int cpuType, int acceptedIdCode = 0, bool idCodeRequired = true)
    {
        devsim::SimConfig config = moduleForThisBuild();
        config.cpuType = cpuType;
        config.timeScale = 0;
        config.tcpPort = 0;
        // An address and UDP ports of our own: other simulator runs on this
        // machine use 127.0.0.2 and port 30718, and a datagram meant for one
        // of them must not reach this one (nor this test hold the program's port).
        config.udpPort = 0;
        config.address = QHostAddress(QStringLiteral("127.0.0.61"));
        config.romSizeKB = 256;
        config.startInBootProgram = true; // the module waits in its boot program
        config.acceptedIdCode = acceptedIdCode;
        config.idCodeRequired = idCodeRequired;
        sim = std::make_unique<devsim::DeviceSimulator>(config);
        QString error;
        if (!sim->start(&error)) {
            qWarning() << "simulator:" << error;
            return false;
        }
        settings.cpuType = cpuType;
        settings.romSize = 11; // 256K
        cont = std::make_unique<ModuleContext>(nullptr, &view, settings, flags);
        cont->setUdpPorts(sim->udpPort(), freeUdpPort());
        TcpIpParams where;
        where.ipAddress = config.address.toString();
        where.clientPort = sim->tcpPort();
        cont->setTcpIp(where);
        return cont->openLink();
    }

    // ID code frames that reached the device, from the simulator's trace.
    int idFrames() const
    {
        int frames = 0;
        for (const QString &line : sim->traceLines()) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value(QStringLiteral("layer")).toString() == QStringLiteral("boot")
                && o.value(QStringLiteral("dir")).toString() == QStringLiteral("in")
                && o.value(QStringLiteral("cmd")).toString() == QStringLiteral("idCode"))
                ++frames;
        }
        return frames;
    }

    // What the module logged and what reached the device, for failures.
    QString diagnosis() const
    {
        QStringList trace = sim->traceLines();
        if (trace.size() > 40)
            trace = trace.mid(trace.size() - 40);
        return QStringLiteral("log:\n  %1\nsimulator: %2\ntrace:\n  %3")
            .arg(view.log.join(QStringLiteral("\n  ")), sim->summary(), trace.join(QStringLiteral("\n  ")));
    }

    int bootState()
    {
        std::uint8_t buffer[BootProtocol::FramedBufferSize];
        int length = 0;
        if (!cont->boot().inquire(Inquiry::BootProgramStatus, buffer, length))
            return -1;
        return buffer[2];
    }

    // Start of the 2 KB (RX231) or 4 KB (block 4) block right below the
    // protected top 16 KB: always in the application region.
    static std::uint32_t testBlock(int cpuType) { return cpuType == CpuRX231 ? 0xFFFFB800u : 0xFFFFB000u; }
    bool eraseTestBlock(int cpuType)
    {
        if (cpuType == CpuRX231)
            return cont->boot().eraseBlockAt(testBlock(cpuType));
        return cont->boot().eraseBlock(4);
    }
    bool eraseEnd(int cpuType) { return cpuType == CpuRX231 ? cont->boot().eraseBlockAt(0xFFFFFFFFu) : cont->boot().eraseBlock(0xFF); }

    QByteArray flashAt(std::uint32_t address, int size) const
    {
        return sim->flash().mid(int(address - sim->userAreaStart()), size);
    }
};

QByteArray unitPattern(int seed)
{
    QByteArray unit(256, 0);
    for (int i = 0; i < 256; ++i)
        unit[i] = char((i * 13 + seed) & 0xFF);
    return unit;
}

std::uint32_t byteSum(const QByteArray &bytes)
{
    std::uint32_t sum = 0;
    for (char c : bytes)
        sum += std::uint8_t(c);
    return sum;
}

std::uint32_t sumField(const std::uint8_t *buffer)
{
    return (std::uint32_t(buffer[2]) << 24) | (std::uint32_t(buffer[3]) << 16) | (std::uint32_t(buffer[4]) << 8)
           | buffer[5];
}

const std::uint8_t *bytesOf(const QByteArray &a) { return reinterpret_cast<const std::uint8_t *>(a.constData()); }

} // namespace

class TestBootSim : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void session_data();
    void session();
    void commands_data();
    void commands();
};

void TestBootSim::session_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<int>("accepted");     // ID code the device takes: 0 A, 1 B, -1 neither
    QTest::addColumn<bool>("required");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("idFrames");

    const struct {
        int cpu;
        const char *name;
    } cpus[] = {{CpuRX231, "RX231"}, {CpuRX630, "RX630"}, {CpuRX63T, "RX63T"}};
    for (const auto &c : cpus) {
        QTest::addRow("%s code A", c.name) << c.cpu << 0 << true << true << 1;
        QTest::addRow("%s code B via fallback", c.name) << c.cpu << 1 << true << true << 2;
        QTest::addRow("%s neither code", c.name) << c.cpu << -1 << true << false << 2;
        QTest::addRow("%s no code asked", c.name) << c.cpu << 0 << false << true << 0;
    }
}

void TestBootSim::session()
{
    QFETCH(int, cpuType);
    QFETCH(int, accepted);
    QFETCH(bool, required);
    QFETCH(bool, result);
    QFETCH(int, idFrames);

    SimRig rig;
    QVERIFY(rig.start(cpuType, accepted, required));
    const int speedIndexBefore = rig.cont->speedIndex();

    QVERIFY2(rig.cont->boot().startSession(deviceCodeFor(rig.settings.cpuType), rig.settings), qPrintable(rig.diagnosis()));
    // The link followed the device to 115,200 bit/s over a new connection;
    // the firmware's speed index is kept for after the update.
    QCOMPARE(rig.sim->uartBitRate(), 115200);
    QCOMPARE(rig.sim->tcpConnections(), 2);
    QCOMPARE(rig.cont->speedIndex(), speedIndexBefore);
    QVERIFY(rig.view.has(QStringLiteral("SPEED :115200")));
    QVERIFY(rig.view.has(QStringLiteral("FREQ :13.56MHz")));
    QVERIFY(rig.view.has(cpuType == CpuRX231 ? QStringLiteral("逓倍比１ :2") : QStringLiteral("逓倍比１ :4")));
    QVERIFY(rig.view.log.filter(QStringLiteral("NG: ")).isEmpty());

    QVERIFY2(rig.cont->boot().checkIdCode(true) == result, qPrintable(rig.diagnosis()));
    QCOMPARE(rig.idFrames(), idFrames);
    QCOMPARE(rig.view.has(QStringLiteral("NG: ID コードチェック")), !result);
    if (result)
        QCOMPARE(rig.bootState(), int(StateWaitingForCommand));
}

void TestBootSim::commands_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::newRow("RX231") << int(CpuRX231);
    QTest::newRow("RX630") << int(CpuRX630);
    QTest::newRow("RX63T") << int(CpuRX63T);
}

void TestBootSim::commands()
{
    QFETCH(int, cpuType);
    SimRig rig;
    QVERIFY(rig.start(cpuType));
    QVERIFY2(rig.cont->boot().startSession(deviceCodeFor(rig.settings.cpuType), rig.settings), qPrintable(rig.diagnosis()));
    QVERIFY2(rig.cont->boot().checkIdCode(true), qPrintable(rig.diagnosis()));
    BootProtocol &c = rig.cont->boot();
    const std::uint32_t block = SimRig::testBlock(cpuType);
    std::uint8_t buffer[BootProtocol::FramedBufferSize];
    int length = 0;

    // Blank checks and sums on an erased application region.
    rig.sim->setFlash(QByteArray(rig.sim->flash().size(), char(0xFF)));
    QVERIFY(c.userAreaBlankCheck());
    QVERIFY(c.inquire(Inquiry::UserAreaSum, buffer, length));
    QCOMPARE(length, 7);
    const std::uint32_t blankSum = sumField(buffer);
    QVERIFY(c.inquire(Inquiry::UserBootAreaSum, buffer, length));
    QCOMPARE(length, 7);
    QVERIFY(c.inquire(Inquiry::DataAreaSum, buffer, length));
    QCOMPARE(length, 7);
    QCOMPARE(buffer[0], std::uint8_t(0x71));

    // Program one unit, read it back with both read commands.
    const QByteArray unit = unitPattern(cpuType);
    QVERIFY(c.selectUserAreaProgram());
    QCOMPARE(rig.bootState(), int(StateWaitingForData));
    QVERIFY(c.program256(block, bytesOf(unit)));
    QVERIFY(c.program256(0xFFFFFFFFu, nullptr));
    QCOMPARE(rig.bootState(), int(StateWaitingForCommand));
    QCOMPARE(rig.flashAt(block, 256), unit);
    for (bool userBoot : {true, false}) {
        length = 0;
        QVERIFY(c.readMemory(1, block, 256, length, userBoot));
        QCOMPARE(length, 262);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(c.longResponse()) + 5, 256), unit);
    }
    QVERIFY(c.inquire(Inquiry::UserAreaSum, buffer, length));
    QCOMPARE(sumField(buffer) - blankSum, byteSum(unit) - 256u * 0xFFu);
    QVERIFY(!c.userAreaBlankCheck());

    // The user boot area can be selected and left again with the end form.
    QVERIFY(c.selectUserBootAreaProgram());
    QVERIFY(c.program256(0xFFFFFFFFu, nullptr));
    QCOMPARE(rig.bootState(), int(StateWaitingForCommand));

    // Lock bits: a locked block resists erasure while they are enabled.
    std::uint8_t status = 0;
    QVERIFY(c.readLockBitStatus(block, status));
    QVERIFY(status & 0x40); // unlocked
    QVERIFY(c.programLockBit(block));
    QVERIFY(c.readLockBitStatus(block, status));
    QVERIFY(!(status & 0x40));
    QVERIFY(c.enableLockBit());
    QVERIFY(c.selectErase());
    QCOMPARE(rig.bootState(), int(StateWaitingForBlock));
    QVERIFY(!rig.eraseTestBlock(cpuType));
    QVERIFY(rig.eraseEnd(cpuType));
    QCOMPARE(rig.flashAt(block, 256), unit);
    QVERIFY(c.disableLockBit());
    QVERIFY(c.selectErase());
    QVERIFY(rig.eraseTestBlock(cpuType));
    QVERIFY(rig.eraseEnd(cpuType));
    QCOMPARE(rig.bootState(), int(StateWaitingForCommand));
    QCOMPARE(rig.flashAt(block, 256), QByteArray(256, char(0xFF)));

    // Program again so the application is whole, then restart into it.
    QVERIFY(c.selectUserAreaProgram());
    QVERIFY(c.program256(block, bytesOf(unit)));
    QVERIFY(c.program256(0xFFFFFFFFu, nullptr));
    QVERIFY(c.restart());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.sim->inBootProgram(), 3000);
}

ZP4_TEST_GUILESS_MAIN(TestBootSim)
#include "tst_bootsim.moc"
