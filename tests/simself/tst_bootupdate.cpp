// A complete update in user boot mode, scripted byte by byte: program mode,
// bit-rate matching, set-up, erase, programming, CRC, restart, version read.
#include "rawhost.h"
#include <QFile>
#include "testmain.h"

using namespace rawhost;

namespace {
// Gives the image to install: the file named by ZP4_IMAGE_BIN if it opens, otherwise 0x40000 bytes
// built here. Offset 0 corresponds to module address 0xFFFC0000.
QByteArray standInImage()
{
    QFile f(qEnvironmentVariable("ZP4_IMAGE_BIN"));
    if (f.open(QIODevice::ReadOnly))
        return f.readAll();
    // Without the generated image: code-like bytes, a version text, 0xFF above.
    QByteArray img(0x40000, char(0xFF));
    // 131 is odd, so each 256-byte page gets every byte value once, and i >> 8 makes neighbouring
    // pages differ: offset 0 gets 0x00, offset 0x100 gets 0x01. None of these 0x180 pages is all
    // 0xFF, so the programming loop sends each one.
    for (int i = 0; i < 0x18000; ++i)
        img[i] = char((i * 131 + (i >> 8)) & 0xFF);
    img.replace(0x100, 9, "VER2.00  ");
    // The programming loop stops at 0x3C000, so these zeros are never sent to the module.
    img.replace(0x3C000, 0x4000, QByteArray(0x4000, '\0'));
    return img;
}
} // namespace

class TstBootUpdate : public QObject {
    Q_OBJECT
private slots:
    void completeUpdate_data();
    void completeUpdate();
};

void TstBootUpdate::completeUpdate_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<double>("timeScale");
    // The CPU type also picks the erase command below: 5 erases by block address, 6 and 7 by block
    // number.
    QTest::newRow("RX231 unpaced") << 5 << 0.0;
    QTest::newRow("RX630 unpaced") << 6 << 0.0;
    QTest::newRow("RX63T unpaced") << 7 << 0.0;
    // ZP4_SIM_TIMESCALE=1 runs it at real serial timing (about half a minute).
    const double scale = qEnvironmentVariableIsSet("ZP4_SIM_TIMESCALE")
                             ? qEnvironmentVariable("ZP4_SIM_TIMESCALE").toDouble() : 0.02;
    QTest::newRow("RX231 paced") << 5 << scale;
}

void TstBootUpdate::completeUpdate()
{
    QFETCH(int, cpuType);
    QFETCH(double, timeScale);
    const QByteArray image = standInImage();
    // The offsets below assume 256 KB, so a file of another size fails here and not halfway
    // through the update.
    QCOMPARE(image.size(), 0x40000);
    devsim::SimConfig c = fastConfig();
    c.cpuType = cpuType;
    c.timeScale = timeScale;
    devsim::DeviceSimulator sim(c);
    QVERIFY(sim.start());
    // The flash before the update, kept to show later that the erase leaves the top 0x4000 bytes
    // alone.
    const QByteArray before = sim.flash();
    devsim::ModuleState state = sim.moduleState();
    QVERIFY(state.runsApplication());
    QVERIFY(state.appValid);
    QCOMPARE(state.version, QByteArray("VER1.00  "));
    QCOMPARE(state.flashCrc, crcX25(before.left(0x3C000)));
    QCOMPARE(state.application(), before.left(0x3C000));
    QElapsedTimer clock;
    clock.start();
    Host h(sim);
    QVERIFY(h.connect());
    QCOMPARE(h.exchange(hex("02004F02900003E60D"), 17).mid(5, 9), QByteArray("VER1.00  "));
    // The literal is split after \x9B because a hex escape would otherwise swallow the digits that
    // follow. The payload is that byte plus nine guard digits, and byte 2 of the reply is the
    // result, 0x30 when accepted.
    QCOMPARE(h.exchange(rwFrame('N', QByteArray("\x9B" "135792468", 10)), 6).mid(2, 1), hex("30"));
    // The restart runs on its own after the reply, so bit-rate matching must wait until the boot
    // program is up.
    QVERIFY(waitFor([&] { return sim.isRunning() && sim.inBootProgram(); }));
    QVERIFY(h.enterBoot(cpuType));
    QCOMPARE(sim.uartBitRate(), 115200);
    state = sim.moduleState();
    QCOMPARE(state.program, devsim::RunningProgram::BootProgram);
    QCOMPARE(state.bootStateCode, std::uint8_t(0x3F));
    QCOMPARE(state.bootState, QStringLiteral("programming/erasure state, waiting for a command"));
    QVERIFY(state.appValid); // nothing erased yet

    // erase: not blank, so select erasure and erase the application region
    QCOMPARE(h.exchange(hex("4D"), 2), hex("CD52"));
    QCOMPARE(h.exchange(hex("48"), 1), hex("06"));
    int blocks = 0;
    if (cpuType == 5) {
        // Walks down in 0x800 steps from the block just below 0xFFFFC000. The application region
        // is 0x3C000 bytes, so this makes 0x3C000 / 0x800 = 120 blocks.
        for (std::uint32_t a = 0xFFFFB800u; a >= 0xFFFC0000u; a -= 0x800) {
            QCOMPARE(h.exchange(bootFrame(0x59, be32(a)), 1, 5000), hex("06"));
            ++blocks;
        }
        // The address 0xFFFFFFFF ends the erase sequence. The last byte brings the sum to zero:
        // 0x59 + 0x04 + 4 * 0xFF = 0x459, and 0x59 + 0xA7 = 0x100.
        QCOMPARE(h.exchange(hex("5904FFFFFFFFA7"), 1), hex("06"));
    } else {
        // Erases 26 blocks by number. Blocks 0 to 3 are left out, and the check after the erase
        // expects the top 0x4000 bytes unchanged.
        for (int b = 4; b <= 29; ++b) {
            QCOMPARE(h.exchange(bootFrame(0x58, QByteArray(1, char(b))), 1, 5000), hex("06"));
            ++blocks;
        }
        QCOMPARE(h.exchange(hex("5801FFA8"), 1), hex("06"));
    }
    // Before the erase this query was answered with its own byte with the top bit set, 0xCD, and a
    // code. The plain 06 now means blank.
    QCOMPARE(h.exchange(hex("4D"), 1), hex("06")); // now blank
    QVERIFY(!sim.moduleState().appValid);
    // the boot program's region is untouched
    QCOMPARE(sim.flash().mid(0x3C000), before.mid(0x3C000));

    // program every unit that is not blank
    QCOMPARE(h.exchange(hex("43"), 1), hex("06"));
    int units = 0;
    // Erased flash reads 0xFF, so a unit of 0xFF bytes can be skipped. The comparison of the whole
    // region further down would show a wrongly skipped one.
    for (int off = 0; off < 0x3C000; off += 256) {
        const QByteArray unit = image.mid(off, 256);
        if (unit == QByteArray(256, char(0xFF)))
            continue;
        // Command, big-endian address, 256 data bytes and checksum: 1 + 4 + 256 + 1 = 262 bytes.
        // Offset 0x100, with the version text, goes to 0xFFFC0100.
        const QByteArray frame = withSum(QByteArray(1, char(0x50)) + be32(0xFFFC0000u + std::uint32_t(off)) + unit);
        QCOMPARE(frame.size(), 262);
        QCOMPARE(h.exchange(frame, 1, 5000), hex("06"));
        ++units;
    }
    QVERIFY(!sim.moduleState().appValid); // not before the end form
    QCOMPARE(h.exchange(hex("50FFFFFFFFB4"), 1), hex("06"));

    // the CRC the module reports equals one computed here over the image
    const std::uint16_t crc = crcX25(image.left(0x3C000));
    const QByteArray r = h.exchange(hex("9F"), 3);
    QCOMPARE(r.size(), 3);
    QCOMPARE(std::uint8_t(r[0]), std::uint8_t(0x9F));
    // The CRC arrives high byte first. The casts through uint8_t keep a byte above 0x7F from being
    // sign-extended.
    QCOMPARE(std::uint16_t((std::uint8_t(r[1]) << 8) | std::uint8_t(r[2])), crc);
    QCOMPARE(sim.flash().left(0x3C000), image.left(0x3C000));
    // and over the flash dump
    QCOMPARE(crcX25(sim.flash().left(0x3C000)), crc);

    const devsim::Counters counters = sim.counters();
    QCOMPARE(counters.framesPerCommand.value("boot.program"), units);
    // Device time is counted in full whatever the time scale, so the unpaced rows expect the same
    // sum. The end forms add nothing to it.
    QCOMPARE(counters.deviceTimeUs, qint64(units) * c.programUnitUs + qint64(blocks) * c.eraseBlockUs);

    // restart: echo, then the new firmware answers at 19,200 with its version
    QCOMPARE(h.exchange(hex("9D"), 1), hex("9D"));
    QVERIFY(waitFor([&] { return sim.isRunning() && !sim.inBootProgram(); }, 5000));
    // Matching left the link at 115,200, so the host's side has to return to the application's
    // rate before the version read can work.
    QVERIFY(h.setSpeedCode(0x1));
    QCOMPARE(h.exchange(hex("02004F02900003E60D"), 17).mid(5, 9), QByteArray("VER2.00  "));
    state = sim.moduleState();
    QVERIFY(state.runsApplication());
    QVERIFY(state.appValid);
    QCOMPARE(state.version, QByteArray("VER2.00  "));
    QCOMPARE(state.flashCrc, crc);
    QCOMPARE(state.application(), image.left(0x3C000));
    // Read again because the earlier counters were taken before the restart and the last version
    // read.
    const devsim::Counters all = sim.counters();
    qInfo("%s, time scale %g: %d erase blocks, %d units; wire time %.1f ms, device time %.1f ms, "
          "bytes %lld to / %lld from module; %lld ms on the clock",
          QTest::currentDataTag(), timeScale, blocks, units, all.wireTimeUs / 1000.0, all.deviceTimeUs / 1000.0,
          all.bytesToDevice, all.bytesFromDevice, clock.elapsed());
}

ZP4_TEST_GUILESS_MAIN(TstBootUpdate)
#include "tst_bootupdate.moc"
