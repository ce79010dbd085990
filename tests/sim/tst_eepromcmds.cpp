// The EEPROM maintenance commands against the simulated module's EEPROM.

#include "shorttiming.h"
#include "core/module/modulecontext.h"
#include "buildsim.h"
#include "devsim.h"
#include "testview.h"

#include <QtTest>
#include <memory>
#include "testmain.h"

namespace {

// Runs the EEPROM read, initialise and write commands through a ModuleContext over loopback TCP
// and compares the results with what the simulator itself holds. Every test builds its own rig, so
// no EEPROM content carries over, and must call open() before sending a command. The tests then
// check the returned bytes, the simulator's EEPROM and, in two of them, the log kept by the view.
struct Rig {
    std::unique_ptr<devsim::DeviceSimulator> sim;
    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags{true, false, false};
    // Declared last so that it is destroyed first, while the simulator, view and flags handed to
    // it still exist.
    std::unique_ptr<ModuleContext> c;

    Rig()
    {
        devsim::SimConfig config = moduleForThisBuild();
        // Port 0 lets the system pick a free port, so open() can ask for the number only after
        // start().
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        sim = std::make_unique<devsim::DeviceSimulator>(config);
        c = std::make_unique<ModuleContext>(nullptr, &view, settings, flags);
    }
    // The module's firmware and the X-Port both start at 19,200 bit/s.
    bool open()
    {
        if (!sim->start())
            return false;
        TcpIpParams where;
        where.ipAddress = QStringLiteral("127.0.0.2");
        where.clientPort = sim->tcpPort();
        c->setTcpIp(where);
        return c->openLink();
    }
    // Always returns 124 bytes (62 words), even when the read fails, so callers have to check ok
    // as well.
    QByteArray read(std::uint8_t area, bool *ok)
    {
        std::uint8_t buffer[124] = {};
        *ok = c->rw().eepromRead(area, 62, buffer);
        return QByteArray(reinterpret_cast<const char *>(buffer), 124);
    }
};

// 7 is odd, so no value repeats within the 124 bytes, and a block written at the wrong offset
// shows up. Seed 1 gives 1, 8, 15; seed 2 differs from it in every byte.
QByteArray pattern(int seed)
{
    QByteArray p(124, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char((i * 7 + seed) & 0xFF);
    return p;
}

} // namespace

class TestEepromCmds : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void readMatchesDevice();
    void initialisationWithAndWithoutScanMode();
    void writesReadBack();
    void refusalsAndSilenceFail();
};

void TestEepromCmds::readMatchesDevice()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.flags.transmit = true;
    bool ok = false;
    const QByteArray all = rig.read(0xFF, &ok);
    QVERIFY(ok);
    QCOMPARE(all, rig.sim->eeprom());
    const QByteArray factory = rig.read(0xFE, &ok);
    QVERIFY(ok);
    QVERIFY(factory != all); // the working copy carries the user's settings
    // Compares the whole list, so an extra or repeated read title fails too.
    QCOMPARE(rig.view.log.filter(QRegularExpression("RX: $")),
             (QStringList{"Read All EEPROM RX: ", "Read Factory Init Data RX: "}));
    // 3E is the 62 words. The byte before 0D is the low byte of the sum up to 03: 0x219 gives 19
    // here, and area FE gives 18.
    QVERIFY(rig.view.log.contains("02 00 4F 04 83 FF 01 3E 03 19 0D "));
    QVERIFY(rig.view.log.contains("TX: 02 00 4F 04 83 FE 01 3E 03 18 0D "));
}

void TestEepromCmds::initialisationWithAndWithoutScanMode()
{
    Rig rig;
    QVERIFY(rig.open());
    bool ok = false;
    // The variant without scan mode comes second, so byte 81 must go from 1 back to 0.
    for (const bool scan : {true, false}) {
        QVERIFY(rig.c->rw().eepromInit(scan));
        const QByteArray fresh = rig.read(0xFE, &ok);
        QVERIFY(ok);
        QCOMPARE(int(fresh.at(81)), scan ? 1 : 0); // the firmware records the variant
        QCOMPARE(rig.sim->eeprom(), fresh);        // both copies back to defaults
    }
}

void TestEepromCmds::writesReadBack()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.flags.transmit = true;
    bool ok = false;
    const QByteArray factory = pattern(1);
    // Area 0xFF means different copies by direction: this write is read back through 0xFE, while
    // reading 0xFF returns the working copy.
    QVERIFY(rig.c->rw().eepromWrite(0xFF, 62, reinterpret_cast<const std::uint8_t *>(factory.constData())));
    QCOMPARE(rig.read(0xFE, &ok), factory);
    QVERIFY(ok);

    const QByteArray working = pattern(2);
    const struct {
        std::uint8_t area;
        // Offsets are in bytes, lengths in words: 20 words end at byte 40, where block 1 starts,
        // and 76 + 48 = 124 completes the copy.
        int offset, words;
    } blocks[] = {{0, 0, 20}, {1, 40, 10}, {2, 60, 8}, {3, 76, 24}};
    for (const auto &b : blocks)
        QVERIFY(rig.c->rw().eepromWrite(b.area, std::uint8_t(b.words),
                                      reinterpret_cast<const std::uint8_t *>(working.constData()) + b.offset));
    QCOMPARE(rig.read(0xFF, &ok), working);
    QVERIFY(ok);
    QCOMPARE(rig.sim->eeprom(), working);
    for (const char *title : {"EEPROM_ALLDATA TX: ", "EEPROM_RDWR_CMD TX: ", "EEPROM_RDWR_CMD2 TX: ",
                              "EEPROM_RDWR_CMD3 TX: ", "EEPROM_RDWR_CMD4 TX: "})
        QVERIFY2(rig.view.log.contains(QString::fromLatin1(title)), title);
}

void TestEepromCmds::refusalsAndSilenceFail()
{
    Rig rig;
    QVERIFY(rig.open());
    const QByteArray before = rig.sim->eeprom();
    std::uint8_t buffer[124] = {};
    // Block 0 holds 20 words: the module refuses 10.
    QVERIFY(!rig.c->rw().eepromWrite(0, 10, buffer));
    // Area 5 does not exist.
    QVERIFY(!rig.c->rw().eepromRead(5, 62, buffer));
    QCOMPARE(rig.sim->eeprom(), before);

    // Hits the next EEPROM command, which then gets no answer.
    rig.sim->addFault({devsim::EventKind::RwEeprom, 1, devsim::FaultAction::Silent});
    QElapsedTimer t;
    t.start();
    QVERIFY(!rig.c->rw().eepromInit(false));
    // Shows that the command failed by waiting for a reply, not at once.
    QVERIFY(t.elapsed() >= 990);
    rig.sim->addFault({devsim::EventKind::RwEeprom, 1, devsim::FaultAction::ErrorReply, 0x31});
    QVERIFY(!rig.c->rw().eepromRead(0xFF, 62, buffer));
    // and the next command goes through again
    bool ok = false;
    QCOMPARE(rig.read(0xFF, &ok), before);
    QVERIFY(ok);
}

ZP4_TEST_GUILESS_MAIN(TestEepromCmds)
#include "tst_eepromcmds.moc"
