// The boot-mode commands through the real module parts and
// link: what each one sends, and the lines it logs with the debug display
// on and off, against a scripted loopback peer; the command check on a
// silent device and on the simulator's matched boot program.

#include "shorttiming.h"
#include "core/appcore.h"
#include "bootmenupeer.h"
#include "buildsim.h"
#include "devsim.h"
#include "core/engineering/bootcommandmenu.h"
#include "testview.h"

#include <QTest>

#include <functional>
#include <memory>
#include "testmain.h"

using Handler = std::function<void(BootCommandMenu &)>;
// The table tests keep each row in a QVariant, so the std::function type has to be registered
// before addColumn<Handler> and QFETCH can carry it.
Q_DECLARE_METATYPE(Handler)

namespace {

// A real AppCore (module, image, settings at their defaults) whose link
// points at `port` on `address`. Transmit and receive traces stay off, so the
// log holds only what the handlers and the waits write.
struct Rig {
    // Declaration order matters: members are destroyed in reverse, so the menu goes first, then
    // the core it was built from, and last the view whose address the core received.
    TestView view;
    std::unique_ptr<AppCore> app;
    std::unique_ptr<BootCommandMenu> menu;

    Rig(const QString &address, quint16 port)
    {
        app = std::make_unique<AppCore>(&view);
        app->setDisplay(DisplayFlags{false, false, false});
        TcpIpParams where;
        where.ipAddress = address;
        where.clientPort = port;
        app->module().setTcpIp(where);
        menu = std::make_unique<BootCommandMenu>(app->module(), app->settings().cpuProgram);
    }
    ModuleContext &module() { return app->module(); }
    void setDebug(bool on)
    {
        DisplayFlags flags = app->display();
        flags.debug = on;
        app->setDisplay(flags);
    }
};

// Derives the debug-off expectation from the debug-on one: {"エラーコード: 21", "NG: デバイス選択"} shrinks to
// the NG line alone, and a successful row shrinks to an empty list. Order is kept.
QStringList ForcedOnly(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("NG: ")))
            out << line;
    return out;
}

QByteArray Fill(int count, char byte) { return QByteArray(count, byte); }

// The fourteen failures of the command check on a device that never answers.
const QStringList kSilentCheckLines = {
    "NG: サポートデバイス問い合わせ ",
    "NG: デバイス選択",
    "NG: クロックモード問い合わせ ",
    "NG: クロックモード選択",
    "NG: 逓倍比問い合わせ",
    "NG: 動作周波数問い合わせ",
    "NG: 新ビットレート選択",
    "NG: ユーザブート領域情報問い合わせ",
    "NG: ユーザ領域情報問い合わせ ユーザ領域の個数",
    "NG: データ領域有無問い合わせ",
    "NG: データ領域情報問い合わせ",
    "NG: 消去ブロック情報問い合わせ",
    "NG: // 書き込みサイズ問い合わせ",
    "NG: 書き込み消去ステータス遷移",
};

} // namespace

class TestBootMenu : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    // Qt Test pairs this slot with handlerLines() by the _data suffix and runs the test once for
    // each row added here.
    void handlerLines_data();
    void handlerLines();
    void idCheckFrameIsLoggedInClear();
    void emptyItemsSendNothing();
    void commandCheckOnSilentDevice();
    void commandCheckOnSimulator();
};

// Each row pairs one menu handler with the exact frame it must send, the canned answer and the
// resulting log. The request also sets how many bytes the peer waits for, so a handler that sends
// fewer gets no answer at all.
void TestBootMenu::handlerLines_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines"); // with the debug display on

    // The values must be streamed in the order and with the types of the addColumn calls above.
    // Taking h as a Handler turns the member function pointers into callables on a BootCommandMenu
    // reference.
    auto row = [](const char *name, Handler h, const QByteArray &request, const QByteArray &reply,
                  const QStringList &lines) { QTest::newRow(name) << h << request << reply << lines; };
    const QByteArray ack = Hex("06");

    // Size 0x15 is 21: the count byte, then 1 + 10 and 1 + 8 bytes of records. A record's length
    // covers the four-character code and the name, trailing blank included. The literals are split
    // after \x0A and \x08 because a hex escape would otherwise swallow the digits that follow it.
    row("supported devices", &BootCommandMenu::inquireSupportedDevices, Hex("20"),
        WithSum(Hex("30 15 02") + "\x0A" "8a02RX231 " + "\x08" "7505RX63"),
        {"OK: サポートデバイス問い合わせ ", "デバイス数: 2", "文字数: 10", "デバイスコード: 8a02", "品名: RX231 ",
         "文字数: 8", "デバイスコード: 7505", "品名: RX63"});
    // With a count of 1 the size is 1 + 1 + 8 = 10 (0x0A), and the log must end after the first
    // record.
    row("supported devices: one record", &BootCommandMenu::inquireSupportedDevices, Hex("20"),
        WithSum(Hex("30 0A 01") + "\x08" "8a02RX23"),
        {"OK: サポートデバイス問い合わせ ", "デバイス数: 1", "文字数: 8", "デバイスコード: 8a02", "品名: RX23"});
    // Unlike the refusals of the selecting commands below, this one is expected to log its NG line
    // without an error code line.
    row("supported devices refused", &BootCommandMenu::inquireSupportedDevices, Hex("20"), Hex("90 80"),
        {"NG: サポートデバイス問い合わせ "});
    // The payload is the ASCII text "8a02". The bytes before the checksum add up to 0x10F, so the
    // last byte is 0x100 - 0x0F = 0xF1. Success is the reply 46 here, not the usual 06.
    row("device select: fixed code 8a02", &BootCommandMenu::selectDevice, Hex("10 04 38 61 30 32 F1"),
        Hex("46"), {"OK: デバイス選択"});
    // A refusal is the command code plus 0x80, here 0x10 + 0x80 = 0x90, followed by the error code
    // that is logged in hex.
    row("device select refused", &BootCommandMenu::selectDevice, Hex("10 04 38 61 30 32 F1"), Hex("90 21"),
        {"エラーコード: 21", "NG: デバイス選択"});
    row("clock mode inquiry", &BootCommandMenu::inquireClockModes, Hex("21"), Hex("31 01 00 CE"),
        {"OK: クロックモード問い合わせ ", "クロックモード: 0"});
    row("clock mode select 0", &BootCommandMenu::selectClockMode, Hex("11 01 00 EE"), ack,
        {"OK: クロックモード選択"});
    // After the clock count, each clock gives its number of ratios and then the ratios: 02 04 08
    // is two ratios, 4 and 8, and 01 01 is one ratio, 1.
    row("ratios", &BootCommandMenu::inquireMultiplicationRatios, Hex("22"), WithSum(Hex("32 06 02 02 04 08 01 01")),
        {"OK: 逓倍比問い合わせ", "クロック数: 2", "逓倍比種類: 2", "逓倍比: 4", "逓倍比: 8", "逓倍比種類: 1",
         "逓倍比: 1"});
    // Frequencies are big-endian 16-bit values in hundredths of a MHz: 0x0320 is 800, shown as
    // 8.00, and 0x2710 is 10000, shown as 100.00. The value 0x0032 pins the format below 1 MHz,
    // which has no leading zero: .50MHz.
    row("operating frequencies", &BootCommandMenu::inquireOperatingFrequencies, Hex("23"),
        WithSum(Hex("33 09 02 03 20 0C 80 00 32 27 10")),
        {"OK: 動作周波数問い合わせ", "クロック数: 2", "最小周波数: 8.00MHz", "最大周波数: 32.00MHz",
         "最小周波数: .50MHz", "最大周波数: 100.00MHz"});
    // The main window's settings as they are (13.56 MHz, ratios 4 and 2),
    // although the configured MCU is an RX231.
    row("new bit rate refused", &BootCommandMenu::selectNewBitRate, WithSum(Hex("3F 07 04 80 05 4C 02 04 02")),
        Hex("BF 24"), {"エラーコード: 24", "NG: 新ビットレート選択"});
    // Size 9 is the area count plus two big-endian 32-bit addresses, the first and the last byte
    // of the area, both inclusive.
    row("user boot area", &BootCommandMenu::inquireUserBootArea, Hex("24"),
        WithSum(Hex("34 09 01 FF 7F C0 00 FF 7F FF FF")),
        {"OK: ユーザブート領域情報問い合わせ", "領域数: 1", "1--------------------------",
         "領域先頭アドレス: 0xFF7FC000", "領域最終アドレス: 0xFF7FFFFF"});
    // Size 0x11 is 17: the count byte and two areas of eight bytes each. Two rows below share this
    // reply and its lines.
    const QByteArray twoAreas = WithSum(Hex("35 11 02 FF FC 00 00 FF FF FF FF 00 10 00 00 00 10 1F FF"));
    const QStringList twoAreaLines = {"領域数: 2",
                                      "1--------------------------",
                                      "領域先頭アドレス: 0xFFFC0000",
                                      "領域最終アドレス: 0xFFFFFFFF",
                                      "2--------------------------",
                                      "領域先頭アドレス: 0x00100000",
                                      "領域最終アドレス: 0x00101FFF"};
    row("user area", &BootCommandMenu::inquireUserArea, Hex("25"), twoAreas,
        QStringList{"OK: ユーザ領域情報問い合わせ ユーザ領域の個数"} + twoAreaLines);
    // This handler sends the same 25 request as the user area inquiry and prints the same details;
    // only the title line tells the two apart.
    row("erase blocks ask the user area", &BootCommandMenu::inquireEraseBlocks, Hex("25"), twoAreas,
        QStringList{"OK: 消去ブロック情報問い合わせ"} + twoAreaLines);
    row("write size", &BootCommandMenu::inquireWriteSize, Hex("27"), Hex("37 02 00 80 47"),
        {"OK: // 書き込みサイズ問い合わせ", "書き込みサイズ: 128"});
    // The value 21 means a data area is present, while the next row expects 01 to be reported as
    // absent, so a plain non-zero test would be wrong.
    row("data area 21", &BootCommandMenu::inquireDataAreaAvailability, Hex("2A"), Hex("3A 01 21 A4"),
        {"OK: データ領域有無問い合わせ", "データ領域あり"});
    row("data area 01", &BootCommandMenu::inquireDataAreaAvailability, Hex("2A"), WithSum(Hex("3A 01 01")),
        {"OK: データ領域有無問い合わせ", "データ領域なし"});
    // The layout is that of the other area replies, but the lines are worded for the data area and
    // have no numbered separator.
    row("data area info", &BootCommandMenu::inquireDataArea, Hex("2B"),
        WithSum(Hex("3B 09 01 00 10 00 00 00 10 1F FF")),
        {"OK: データ領域情報問い合わせ", "領域数: 1", "データ領域先頭アドレス: 0x00100000",
         "データ領域最終アドレス: 0x00101FFF"});
    // The replies 16 and 26 are single bytes without size or checksum. Only 16 counts as success
    // for the configured MCU, as the next row shows.
    row("state transition, ID code wanted", &BootCommandMenu::enterProgramEraseState, Hex("40"), Hex("16"),
        {"OK: 書き込み消去ステータス遷移"});
    row("state transition, 26 fails on RX231", &BootCommandMenu::enterProgramEraseState, Hex("40"), Hex("26"),
        {"NG: 書き込み消去ステータス遷移"});
    row("boot program status", &BootCommandMenu::inquireBootProgramStatus, Hex("4F"), Hex("5F 02 3F 00 60"),
        {"OK: ブートプログラムステータス問い合わせ", "ステータス: 書き込み消去ホストコマンド待ち",
         "エラー: エラーなし"});
    row("boot program status unknown codes", &BootCommandMenu::inquireBootProgramStatus, Hex("4F"),
        WithSum(Hex("5F 02 77 99")),
        {"OK: ブートプログラムステータス問い合わせ", "ステータス: ????", "エラー: ????"});
    // The sixteen FF bytes add 0xFF0 to 0x60 + 0x10, giving 0x1060, so the checksum is 0x100 -
    // 0x60 = 0xA0.
    row("ID check sends sixteen FF", &BootCommandMenu::checkIdCode, Hex("60 10") + Fill(16, '\xFF') + Hex("A0"),
        ack, {"OK: ID コードチェック"});
    row("ID check refused", &BootCommandMenu::checkIdCode, Hex("60 10") + Fill(16, '\xFF') + Hex("A0"),
        Hex("E0 11"), {"エラーコード: 11", "NG: ID コードチェック"});
    row("select user boot area", &BootCommandMenu::selectUserBootAreaWrite, Hex("42"), ack,
        {"OK: ユーザブート領域書き込み選択"});
    row("select user area", &BootCommandMenu::selectUserAreaWrite, Hex("43"), ack, {"OK: ユーザ領域書き込み選択"});
    // The frame carries the address FFFFFFFF and no data bytes, so it is six bytes long whatever
    // the block size in the title.
    row("write 256: the end form", &BootCommandMenu::write256Bytes, Hex("50 FF FF FF FF B4"), ack,
        {"OK: 256バイト書き込み"});
    row("write 256 refused", &BootCommandMenu::write256Bytes, Hex("50 FF FF FF FF B4"), Hex("D0 2A"),
        {"エラーコード: 2A", "NG: 256バイト書き込み"});
    row("select erase", &BootCommandMenu::selectErase, Hex("48"), ack, {"OK: 消去選択"});
    row("block erase: the end form", &BootCommandMenu::eraseBlock, Hex("58 01 FF A8"), ack,
        {"OK: ブロック消去"});
    // The request's nine payload bytes are 01, the address FFFA0000 and the length 0x100. The
    // reply repeats that length in four bytes, so Fill must supply exactly 256 bytes. The data
    // itself is not logged.
    row("memory read in user boot mode", &BootCommandMenu::readMemory,
        WithSum(Hex("FF 09 01 FF FA 00 00 00 00 01 00")), WithSum(Hex("52 00 00 01 00") + Fill(256, '\x5A')),
        {"OK: メモリリード"});
    row("user boot area sum", &BootCommandMenu::sumUserBootArea, Hex("4A"), WithSum(Hex("5A 04 00 12 AB CD")),
        {"OK: ユーザブート領域サムチェック", "サムチェック: 0x0012ABCD"});
    row("user area sum", &BootCommandMenu::sumUserArea, Hex("4B"), WithSum(Hex("5B 04 FE DC BA 98")),
        {"OK: ユーザ領域サムチェック", "サムチェック: 0xFEDCBA98"});
    // A sum of zero is a valid result and is still printed with all eight digits.
    row("data area sum", &BootCommandMenu::sumDataArea, Hex("61"), WithSum(Hex("71 04 00 00 00 00")),
        {"OK: データ領域チェックサム", "サムチェック: 0x00000000"});
    row("user boot area blank", &BootCommandMenu::blankCheckUserBootArea, Hex("4C"), ack,
        {"OK: ユーザブート領域ブランクチェック"});
    row("user area not blank", &BootCommandMenu::blankCheckUserArea, Hex("4D"), Hex("CD 52"),
        {"エラーコード: 52", "NG: ユーザ領域ブランクチェック"});
    // The status is one bare byte, shown in decimal: 0x40 appears as 64 and reads as unlocked,
    // while 00 in the next row reads as locked.
    row("lock bit unlocked", &BootCommandMenu::readLockBitStatus, Hex("71 04 01 FE FF FF 8E"), Hex("40"),
        {"OK: リードロックビットステータス", "ステータス: 64", "アンロック状態"});
    row("lock bit locked", &BootCommandMenu::readLockBitStatus, Hex("71 04 01 FE FF FF 8E"), Hex("00"),
        {"OK: リードロックビットステータス", "ステータス: 0", "ロック状態"});
    // The first byte decides: F1 is 0x71 + 0x80, so it is taken as a refusal and not as a lock bit
    // status.
    row("lock bit status error", &BootCommandMenu::readLockBitStatus, Hex("71 04 01 FE FF FF 8E"),
        Hex("F1 2A"), {"エラーコード: 2A", "NG: リードロックビットステータス"});
    row("program lock bit", &BootCommandMenu::programLockBit, WithSum(Hex("77 04 01 FE FF FF")), ack,
        {"OK: ロックビットプログラム"});
    row("enable lock bit", &BootCommandMenu::enableLockBits, Hex("7A"), ack, {"OK: ロックビット有効"});
    row("disable lock bit", &BootCommandMenu::disableLockBits, Hex("75"), ack, {"OK: ロックビット無効"});
}

// Runs the row's handler twice over one open link, with the debug display on and then off. The
// bytes sent must be the same both times; only the log may differ.
void TestBootMenu::handlerLines()
{
    QFETCH(Handler, handler);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);

    // The peer comes before the rig because its port is chosen by the system when it starts
    // listening.
    BootMenuPeer peer;
    Rig rig(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(rig.module().openLink());
    for (bool debug : {true, false}) {
        rig.setDebug(debug);
        // The peer appends to this buffer without end, so the second pass would otherwise compare
        // two frames against one.
        peer.received.clear();
        // Also resets the peer's count of unanswered bytes, so leftovers of one pass cannot
        // trigger an early reply in the next.
        peer.answer(request.size(), reply);
        rig.view.log.clear();
        // The peer lives in this same thread, so it can read and reply only while the handler's
        // wait lets events run.
        handler(*rig.menu);
        QCOMPARE(peer.received.toHex(' '), request.toHex(' '));
        // Debug display off: a success prints nothing, a failure its NG line.
        QCOMPARE(rig.view.log, debug ? lines : ForcedOnly(lines));
    }
}

// The all-FF ID code is a probe, not a secret: the transmit trace shows it.
void TestBootMenu::idCheckFrameIsLoggedInClear()
{
    BootMenuPeer peer;
    Rig rig(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(rig.module().openLink());
    rig.app->setDisplay(DisplayFlags{true, true, false});
    // The whole frame is 19 bytes: 60, the size 10, sixteen FF and the checksum.
    peer.answer(19, Hex("06"));
    rig.view.log.clear();
    rig.menu->checkIdCode();
    QVERIFY2(rig.view.has(QStringLiteral("TX: 60 10 ") + QStringLiteral("FF ").repeated(16) + QStringLiteral("A0 ")),
             qPrintable(rig.view.log.join('\n')));
    QVERIFY(rig.view.has(QStringLiteral("OK: ID コードチェック")));
}

// These menu items must neither send nor log. The debug display is on so that even a success line
// would show up.
void TestBootMenu::emptyItemsSendNothing()
{
    BootMenuPeer peer;
    Rig rig(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(rig.module().openLink());
    rig.setDebug(true);
    rig.view.log.clear();
    BootCommandMenu &m = *rig.menu;
    // This is the menu's own item, not boot().matchBitRate(), which does the real matching in the
    // simulator test.
    m.matchBitRate();
    m.readStatus();
    m.readVersion();
    m.eraseAll();
    m.clearStatus();
    m.enterProgramMode();
    m.restart();
    m.computeCrc();
    // Lets the event loop run so that any bytes written by mistake reach the peer; without it the
    // empty check would pass unproven.
    QTest::qWait(50);
    QVERIFY(peer.received.isEmpty());
    QVERIFY(rig.view.log.isEmpty());
}

// Every step fails by its time-out, one after the other, and nothing stops
// the check; the frames show the order and the fixed arguments.
void TestBootMenu::commandCheckOnSilentDevice()
{
    BootMenuPeer peer;
    peer.silent();
    Rig rig(QStringLiteral("127.0.0.1"), peer.port());
    // Nothing ever answers: how long each command waits changes nothing here.
    ModuleTiming quick = rig.module().timing();
    // Changes a copy of the current timing and hands it back, so the other waits keep their
    // values. With fourteen time-outs in a row, this one sets the length of the test.
    quick.bootCommandTimeout = 100;
    rig.module().setTiming(quick);
    QVERIFY(rig.module().openLink());
    rig.setDebug(false);
    rig.view.log.clear();
    rig.menu->checkCommands();
    QCOMPARE(rig.view.log, kSilentCheckLines);
    // Fourteen frames, one for each NG line. 25 occurs twice, for the user area and for the erase
    // blocks. In the 3F frame 0x0480 is 1152, the bit rate in hundreds, 0x054C is 1356 for 13.56
    // MHz, and 02 04 02 is two ratios, 4 and 2.
    const QByteArray frames = Hex("20") + Hex("10 04 38 61 30 32 F1") + Hex("21") + Hex("11 01 00 EE") + Hex("22") +
                              Hex("23") + WithSum(Hex("3F 07 04 80 05 4C 02 04 02")) + Hex("24") + Hex("25") +
                              Hex("2A") + Hex("2B") + Hex("25") + Hex("27") + Hex("40");
    QCOMPARE(peer.received.toHex(' '), frames.toHex(' '));
}

// On the simulator's boot program, matched first by the module's protocol, the
// check runs through: every step succeeds and prints its details, and the
// new bit rate leaves the link at 115,200 bit/s.
void TestBootMenu::commandCheckOnSimulator()
{
    devsim::SimConfig config = moduleForThisBuild();
    config.timeScale = 0;
    config.startInBootProgram = true;
    // An address and UDP ports of our own: other simulators on this machine
    // (parallel runs) then cannot answer our speed change or take its reply.
    config.address = QHostAddress(QStringLiteral("127.0.0.43"));
    config.udpPort = 30743;
    devsim::DeviceSimulator sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));

    Rig rig(config.address.toString(), config.tcpPort);
    rig.module().setUdpPorts(config.udpPort, 0);
    // Starts at a speed other than the one the check selects, so the final 115,200 can only come
    // from a change.
    rig.module().setLinkSpeed(Speed19200);
    QVERIFY(rig.module().openLink());
    // The menu's check does not match the bit rate itself, so this has to succeed first. The log
    // is cleared afterwards to keep the matching out of the comparison.
    QVERIFY(rig.module().boot().matchBitRate());
    rig.setDebug(true);
    rig.view.log.clear();
    rig.menu->checkCommands();
    // The whole log: every step succeeds and prints what the simulated
    // RX231 with 256 KB of user area answers. It supports one device, so
    // the second record is not printed; its user area ends below the
    // protected top 16 KB.
    const QStringList ratios = {"逓倍比種類: 4", "逓倍比: 1", "逓倍比: 2", "逓倍比: 4", "逓倍比: 8"};
    // 256 KB from 0xFFFC0000 would reach 0xFFFFFFFF; taking off 16 KB (0x4000) leaves 0xFFFFBFFF,
    // just below the user boot area at 0xFFFFC000. The list serves twice, as the erase block step
    // asks the same question.
    const QStringList userArea = {"領域数: 1", "1--------------------------", "領域先頭アドレス: 0xFFFC0000",
                                  "領域最終アドレス: 0xFFFFBFFF"};
    // Follows the order of the check's steps. The ratios appear twice because the device reports
    // two clocks with the same four ratios, and the 9 characters are the code 8a02 plus RX231.
    const QStringList expected = QStringList{"OK: サポートデバイス問い合わせ ",
                                             "デバイス数: 1",
                                             "文字数: 9",
                                             "デバイスコード: 8a02",
                                             "品名: RX231",
                                             "OK: デバイス選択",
                                             "OK: クロックモード問い合わせ ",
                                             "クロックモード: 0",
                                             "OK: クロックモード選択",
                                             "OK: 逓倍比問い合わせ",
                                             "クロック数: 2"} +
                                 ratios + ratios +
                                 QStringList{"OK: 動作周波数問い合わせ",
                                             "クロック数: 2",
                                             "最小周波数: 1.00MHz",
                                             "最大周波数: 54.00MHz",
                                             "最小周波数: 1.00MHz",
                                             "最大周波数: 32.00MHz",
                                             "OK: 新ビットレート選択",
                                             "OK: ユーザブート領域情報問い合わせ",
                                             "領域数: 1",
                                             "1--------------------------",
                                             "領域先頭アドレス: 0xFFFFC000",
                                             "領域最終アドレス: 0xFFFFFFFF",
                                             "OK: ユーザ領域情報問い合わせ ユーザ領域の個数"} +
                                 userArea +
                                 QStringList{"OK: データ領域有無問い合わせ",
                                             "データ領域あり",
                                             "OK: データ領域情報問い合わせ",
                                             "領域数: 1",
                                             "データ領域先頭アドレス: 0x00100000",
                                             "データ領域最終アドレス: 0x00101FFF",
                                             "OK: 消去ブロック情報問い合わせ"} +
                                 userArea +
                                 QStringList{"OK: // 書き込みサイズ問い合わせ", "書き込みサイズ: 256",
                                             "OK: 書き込み消去ステータス遷移"};
    // QCOMPARE reports only the first difference between lists, so the whole log is printed
    // beforehand.
    if (rig.view.log != expected)
        qWarning().noquote() << rig.view.log.join(QLatin1Char('\n'));
    QCOMPARE(rig.view.log, expected);
    // The new bit rate moved the line to 115,200 bit/s.
    QCOMPARE(sim.uartBitRate(), 115200);

    // The boot program now waits for the ID code, as its status shows.
    rig.view.log.clear();
    rig.menu->inquireBootProgramStatus();
    // value(0) gives an empty string when nothing was logged, so the comparison fails cleanly
    // instead of reading past the end.
    QCOMPARE(rig.view.log.value(0), QStringLiteral("OK: ブートプログラムステータス問い合わせ"));
    // The parentheses around the braced list keep the preprocessor from splitting it into extra
    // macro arguments at its comma.
    QCOMPARE(rig.view.log.mid(1), (QStringList{"ステータス: 書き込み消去ホストコマンド待ち状態への遷移待ち（ビットレート選択完了）",
                                              "エラー: エラーなし"}));
}

ZP4_TEST_GUILESS_MAIN(TestBootMenu)
#include "tst_bootmenu.moc"
