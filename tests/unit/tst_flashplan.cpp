// The engine's plans for every MCU and ROM size, and their execution on the
// in-memory link: the frames sent, the progress events, the end forms.

#include "bootrig.h"
#include "core/engine/flashengine.h"

#include <QtTest>
#include "testmain.h"

namespace {

// The checksum is taken over all the bytes before it, the command byte included, and goes last.
// The list holds ints so that values such as 0xFF need no cast at the call.
QByteArray framed(std::initializer_list<int> bytes)
{
    QByteArray f;
    for (int b : bytes)
        f.append(char(b));
    f.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(f.constData()), int(f.size()))));
    return f;
}

QByteArray eraseAt(std::uint32_t a)
{
    // The address goes high byte first: 0xFFFFB800 becomes 59 04 FF FF B8 00 and the checksum, 7
    // bytes in all, the length the erase script below waits for.
    return framed({0x59, 0x04, int(a >> 24), int((a >> 16) & 0xFF), int((a >> 8) & 0xFF), int(a & 0xFF)});
}

} // namespace

// The two plan slots check pure calculations against tables. The others run the engine on a rig
// whose link is scripted: expect pairs the length of a request with its reply, so the calls must
// stand in the order in which the engine sends.
class TestFlashPlan : public QObject {
    Q_OBJECT
private slots:
    void erasePlans_data();
    void erasePlans();
    void programPlans_data();
    void programPlans();
    void eraseStopsAtAFailureAndStillEnds();
    void blankAreaNeedsNoErase();
    void programSkipsBlankUnitsAndReportsProgress();
    void verifyRetriesThenFails();
    void crcCheck();
};

void TestFlashPlan::erasePlans_data()
{
    QTest::addColumn<int>("cpuType");
    QTest::addColumn<int>("romSize"); // settings index
    QTest::addColumn<bool>("cpuProg");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("first"); // "@FFFFF800" by address, "#0" by number
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("end");

    // RX231 erases 2 KB blocks by address from the top down; in user boot
    // mode the top 16 KB (8 blocks) stay.
    QTest::newRow("RX231 256K") << int(CpuRX231) << 11 << false << 128 << "@FFFFF800" << "@FFFC0000" << "@FFFFFFFF";
    // 256 KB less 16 KB is 240 KB, or 120 blocks of 2 KB. The first erased block lies 8 blocks
    // below the top one: 0xFFFFF800 - 8 * 0x800 = 0xFFFFB800.
    QTest::newRow("RX231 256K user boot") << int(CpuRX231) << 11 << true << 120 << "@FFFFB800" << "@FFFC0000"
                                          << "@FFFFFFFF";
    QTest::newRow("RX231 128K user boot") << int(CpuRX231) << 9 << true << 56 << "@FFFFB800" << "@FFFE0000"
                                          << "@FFFFFFFF";
    QTest::newRow("RX231 32K user boot") << int(CpuRX231) << 5 << true << 8 << "@FFFFB800" << "@FFFF8000"
                                         << "@FFFFFFFF";
    QTest::newRow("RX231 2M") << int(CpuRX231) << 18 << false << 1024 << "@FFFFF800" << "@FFE00000" << "@FFFFFFFF";
    // Index 2 gets a 64 KB area starting at 0xFFFF0000, hence 32 blocks, rather than an empty
    // plan.
    QTest::newRow("RX231 unknown size as 64K") << int(CpuRX231) << 2 << false << 32 << "@FFFFF800" << "@FFFF0000"
                                               << "@FFFFFFFF";
    // RX630 and RX63T erase blocks 0..29 by number whatever the ROM size;
    // in user boot mode blocks 0..3 (the top 16 KB) stay.
    QTest::newRow("RX630 256K") << int(CpuRX630) << 11 << false << 30 << "#0" << "#29" << "#255";
    QTest::newRow("RX630 user boot") << int(CpuRX630) << 11 << true << 26 << "#4" << "#29" << "#255";
    QTest::newRow("RX63T 2M user boot") << int(CpuRX63T) << 18 << true << 26 << "#4" << "#29" << "#255";
}

// One text form for both kinds of step lets a single column describe them, and a step of the wrong
// kind fails by its first character. Addresses are padded to 8 digits and put in upper case to
// match the rows.
static QString stepText(const EraseStep &s)
{
    return s.byAddress ? QStringLiteral("@%1").arg(s.address, 8, 16, QLatin1Char('0')).toUpper()
                       : QStringLiteral("#%1").arg(s.block);
}

void TestFlashPlan::erasePlans()
{
    QFETCH(int, cpuType);
    QFETCH(int, romSize);
    QFETCH(bool, cpuProg);
    QFETCH(int, steps);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, end);

    const ErasePlan plan = planErase(deviceFor(cpuType), userAreaStartFor(romSize), kUserAreaEnd, cpuProg);
    // The size comes first: a mismatch leaves the slot here, so front and back are not called on
    // an empty plan.
    QCOMPARE(int(plan.steps.size()), steps);
    QCOMPARE(stepText(plan.steps.front()), first);
    QCOMPARE(stepText(plan.steps.back()), last);
    QCOMPARE(stepText(plan.end), end);
    // Contiguous: every block once, none skipped.
    for (std::size_t i = 1; i < plan.steps.size(); ++i) {
        // Addresses must fall by exactly one block. The subtraction is unsigned, so a rising pair
        // would wrap to a huge value and fail too.
        if (plan.steps[i].byAddress)
            QCOMPARE(plan.steps[i - 1].address - plan.steps[i].address, 2048u);
        else
            QCOMPARE(plan.steps[i].block, std::uint8_t(plan.steps[i - 1].block + 1));
    }
}

void TestFlashPlan::programPlans_data()
{
    QTest::addColumn<int>("romSize");
    QTest::addColumn<bool>("cpuProg");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("blankUnits");

    // The image is 0x11 up to imageSize; beyond it the area reads as erased.
    QTest::newRow("256K whole") << 11 << false << 262144 << 1024 << 0;
    QTest::newRow("256K user boot keeps the top 16K") << 11 << true << 262144 << 960 << 0;
    // 1000 bytes reach into the fourth unit, which holds 232 bytes of the image and 24 erased ones
    // and so is not blank. That leaves 960 - 4 = 956.
    QTest::newRow("short image: rest blank") << 11 << true << 1000 << 960 << 956;
    // Blank units stay in the plan with a mark instead of being left out, so an empty image still
    // yields all 512 units of the 128 KB area.
    QTest::newRow("empty image") << 9 << false << 0 << 512 << 512;
    // The image is larger than the area here. The area sets the number of units: 16 KB / 256 = 64.
    QTest::newRow("32K user boot") << 5 << true << 262144 << 64 << 0;
}

void TestFlashPlan::programPlans()
{
    QFETCH(int, romSize);
    QFETCH(bool, cpuProg);
    QFETCH(int, imageSize);
    QFETCH(int, units);
    QFETCH(int, blankUnits);

    const QByteArray image(imageSize, char(0x11));
    const std::uint32_t start = userAreaStartFor(romSize);
    const auto plan = planProgram(image, start, engineAreaSize(start, kUserAreaEnd, cpuProg));
    QCOMPARE(int(plan.size()), units);
    QCOMPARE(plan.front().address, start);
    // With 960 units from 0xFFFC0000 the last one starts at 0xFFFFBF00, right below the 16 KB that
    // user boot mode keeps.
    QCOMPARE(plan.back().address, start + std::uint32_t(units - 1) * 256);
    QCOMPARE(int(std::count_if(plan.begin(), plan.end(), [](const ProgramUnit &u) { return u.blank; })),
             blankUnits);
}

void TestFlashPlan::eraseStopsAtAFailureAndStillEnds()
{
    BootRig rig(CpuRX231);
    QVERIFY(rig.open());
    FlashEngine engine(rig.boot);
    // The plan has 8 blocks, but the script below answers for two of them and the end form. A
    // third erase request would show up in the bytes compared.
    const ErasePlan plan = planErase(rig.boot.device(), 0xFFFF8000u, kUserAreaEnd, true);
    rig.link.expect(1, hexBytes("CD 52"));      // blank check: not blank
    rig.link.expect(1, hexBytes("06"));         // select erase
    rig.link.expect(7, hexBytes("06"));
    rig.link.expect(7, hexBytes("D9 51"));      // second block fails
    rig.link.expect(7, hexBytes("06"));         // end form
    QVERIFY(!engine.erase(plan));
    // 4D asks for the blank check and 48 selects erasing. After the refusal of 0xFFFFB000 the next
    // frame is the end form, not the block at 0xFFFFA800, and the whole erase still reports
    // failure.
    QCOMPARE(spacedHex(rig.link.received()),
             spacedHex(hexBytes("4D 48") + eraseAt(0xFFFFB800u) + eraseAt(0xFFFFB000u) + eraseAt(0xFFFFFFFFu)));
    QCOMPARE(rig.log.lines, (QStringList{"エラーコード: 52", "User ROM : NO BLANK", "エラーコード: 51",
                                         "1Erase 失敗 : 0x00000001", "NG: 消去"}));
}

void TestFlashPlan::blankAreaNeedsNoErase()
{
    BootRig rig;
    QVERIFY(rig.open());
    FlashEngine engine(rig.boot);
    rig.link.expect(1, hexBytes("06"));
    QVERIFY(engine.erase(planErase(rig.boot.device(), 0xFFFC0000u, kUserAreaEnd, true)));
    // A blank answer ends the erase with success after one byte: neither the selection nor an end
    // form is sent.
    QCOMPARE(spacedHex(rig.link.received()), QByteArray("4D"));
    QCOMPARE(rig.log.lines, QStringList{"User ROM : BLANK"});
}

void TestFlashPlan::programSkipsBlankUnitsAndReportsProgress()
{
    BootRig rig;
    QVERIFY(rig.open());
    FlashEngine engine(rig.boot);
    QList<int> gauge;
    QList<std::uint32_t> addresses;
    // The lists are captured by reference and must outlive the program call that fills them.
    engine.setProgressHandler([&](const FlashProgress &p) {
        if (p.kind == FlashProgress::Gauge)
            gauge.append(p.percent);
        else
            addresses.append(p.address);
    });
    // Four units; the second is blank and is not sent.
    QByteArray image(1024, char(0xFF));
    image[0] = 0x01;
    // Offset 600 lies in the third unit (512 to 767) and 1023 in the fourth, so the unit from 256
    // to 511 is the one left all 0xFF.
    image[600] = 0x02;
    image[1023] = 0x03;
    // The area ends at the very top of the address space: 0xFFFFFC00 + 1024 does not fit in 32
    // bits and wraps to 0, so an end address cannot serve as a plain loop bound.
    const auto units = planProgram(image, 0xFFFFFC00u, 1024);
    rig.link.expect(1, hexBytes("06"));
    // Three replies for four units. A frame of 262 bytes is the command, 4 address bytes, 256 data
    // bytes and the checksum.
    for (int i = 0; i < 3; ++i)
        rig.link.expect(262, hexBytes("06"));
    rig.link.expect(6, hexBytes("06"));
    QVERIFY(engine.program(units, image, true));
    const QByteArray sent = rig.link.received();
    QCOMPARE(sent.size(), 1 + 3 * 262 + 6);
    QCOMPARE(spacedHex(sent.mid(1, 5)), QByteArray("50 FF FF FC 00"));
    // The second frame sent carries 0xFFFFFE00, which shows that 0xFFFFFD00 was passed over.
    QCOMPARE(spacedHex(sent.mid(1 + 262, 5)), QByteArray("50 FF FF FE 00"));
    QCOMPARE(spacedHex(sent.right(6)), QByteArray("50 FF FF FF FF B4"));
    // The gauge counts the skipped unit as done, and its address is reported as well, so progress
    // moves in equal steps of 25 whatever is blank.
    QCOMPARE(gauge, (QList<int>{0, 25, 50, 75, 100}));
    QCOMPARE(addresses, (QList<std::uint32_t>{0xFFFFFC00u, 0xFFFFFD00u, 0xFFFFFE00u, 0xFFFFFF00u}));
    QCOMPARE(rig.log.lines.last(), QStringLiteral("OK: Prog"));
}

void TestFlashPlan::verifyRetriesThenFails()
{
    BootRig rig;
    QVERIFY(rig.open());
    FlashEngine engine(rig.boot);
    QByteArray image(256, char(0x5A));
    QByteArray wrong = hexBytes("52 00 00 01 00") + QByteArray(256, char(0x5B));
    // The reply gets a correct checksum, so the data differing from the image is what makes the
    // attempt fail, not a damaged frame.
    wrong.append(char(Boot::checksum(reinterpret_cast<const std::uint8_t *>(wrong.constData()), int(wrong.size()))));
    for (int i = 0; i < FlashEngine::VerifyAttempts; ++i)
        rig.link.expect(12, wrong);
    QVERIFY(!engine.verify(planProgram(image, 0xFFFFFF00u, 256), image, false, false));
    // The total of 12-byte requests fixes the number of attempts in both directions. The log holds
    // one line, so the retries are silent.
    QCOMPARE(rig.link.received().size(), 12 * FlashEngine::VerifyAttempts);
    QCOMPARE(rig.log.lines, QStringList{"NG: Verify"});
}

void TestFlashPlan::crcCheck()
{
    BootRig rig;
    QVERIFY(rig.open());
    FlashEngine engine(rig.boot);
    rig.link.expect(1, hexBytes("9F 12 34"));
    QVERIFY(engine.checkCrc(0x1234));
    rig.link.expect(1, hexBytes("9F 12 35"));
    QVERIFY(!engine.checkCrc(0x1234));
    QCOMPARE(rig.log.lines, (QStringList{"CRC Data: 0x1234", "CRC Data: 0x1235"}));
    // The last two bytes equal the wanted CRC on purpose: the first byte alone must make the check
    // fail, and no further CRC line may be logged.
    rig.link.expect(1, hexBytes("06 12 34")); // not the echo: no CRC at all
    QVERIFY(!engine.checkCrc(0x1234));
    QCOMPARE(rig.log.lines.size(), 2);
}

// The include after this line supplies the meta-object code for the Q_OBJECT class above.
ZP4_TEST_GUILESS_MAIN(TestFlashPlan)
#include "tst_flashplan.moc"
