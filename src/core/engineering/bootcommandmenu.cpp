// The boot-mode command menu: one boot-mode command per item, its outcome in
// the log. Success: "OK: <name>" and the detail lines, both shown only with
// the debug display on. Failure: one forced "NG: <name>" line and nothing
// else. The name texts below are the program's own, trailing blanks and all.

#include "core/engineering/bootcommandmenu.h"

#include "core/module/modulecontext.h"

#include <cmath>
#include <cstring>

namespace {

// Fixed arguments of the single commands.
constexpr char kMenuDeviceCode[] = "8a02";           // not the configured DeviceCode
constexpr std::uint8_t kMenuClockMode = 0;
constexpr std::uint32_t kProgramEndAddress = 0xFFFFFFFFu;
constexpr std::uint8_t kEraseEndBlock = 0xFF;
constexpr std::uint8_t kMemoryReadArea = 0x01;
constexpr std::uint32_t kMemoryReadAddress = 0xFFFA0000u;
constexpr std::uint32_t kMemoryReadSize = 256;
constexpr std::uint32_t kLockBitAddress = 0xFFFEFFFFu;

void report(ModuleContext &module, bool ok, const QString &name, const QStringList &details = {})
{
    if (!ok) {
        module.addLog(QStringLiteral("NG: ") + name, true);
        return;
    }
    module.addLog(QStringLiteral("OK: ") + name, false);
    for (const QString &line : details)
        module.addLog(line, false);
}

using Decoder = QStringList (*)(const std::uint8_t *, int);

// An inquiry into a local buffer, decoded only within what was received.
void runInquiry(ModuleContext &module, Inquiry inquiry, Decoder decode, const QString &name)
{
    std::uint8_t buffer[BootProtocol::FramedBufferSize] = {};
    int length = 0;
    const bool ok = module.boot().inquire(inquiry, buffer, length);
    report(module, ok, name, ok ? decode(buffer, length) : QStringList());
}

} // namespace

void BootCommandMenu::matchBitRate() {}

void BootCommandMenu::inquireSupportedDevices()
{
    runInquiry(module_, Inquiry::SupportedDevices, BootDecode::supportedDevices,
               QStringLiteral("サポートデバイス問い合わせ "));
}

void BootCommandMenu::selectDevice()
{
    report(module_, module_.boot().selectDevice(kMenuDeviceCode), QStringLiteral("デバイス選択"));
}

void BootCommandMenu::inquireClockModes()
{
    runInquiry(module_, Inquiry::ClockModes, BootDecode::clockMode,
               QStringLiteral("クロックモード問い合わせ "));
}

void BootCommandMenu::selectClockMode()
{
    report(module_, module_.boot().selectClockMode(kMenuClockMode), QStringLiteral("クロックモード選択"));
}

void BootCommandMenu::inquireMultiplicationRatios()
{
    runInquiry(module_, Inquiry::MultiplicationRatios, BootDecode::multiplicationRatios,
               QStringLiteral("逓倍比問い合わせ"));
}

void BootCommandMenu::inquireOperatingFrequencies()
{
    runInquiry(module_, Inquiry::OperatingFrequencies, BootDecode::operatingFrequencies,
               QStringLiteral("動作周波数問い合わせ"));
}

void BootCommandMenu::inquireUserBootArea()
{
    runInquiry(module_, Inquiry::UserBootArea, BootDecode::areas,
               QStringLiteral("ユーザブート領域情報問い合わせ"));
}

void BootCommandMenu::inquireUserArea()
{
    runInquiry(module_, Inquiry::UserArea, BootDecode::areas,
               QStringLiteral("ユーザ領域情報問い合わせ ユーザ領域の個数"));
}

void BootCommandMenu::inquireEraseBlocks()
{
    // The boot program has no separate erase block inquiry here: the user
    // area inquiry answers for it.
    runInquiry(module_, Inquiry::UserArea, BootDecode::areas,
               QStringLiteral("消去ブロック情報問い合わせ"));
}

void BootCommandMenu::inquireWriteSize()
{
    runInquiry(module_, Inquiry::WriteSize, BootDecode::writeSize,
               QStringLiteral("// 書き込みサイズ問い合わせ"));
}

void BootCommandMenu::inquireDataAreaAvailability()
{
    runInquiry(module_, Inquiry::DataAreaAvailability, BootDecode::dataAreaAvailability,
               QStringLiteral("データ領域有無問い合わせ"));
}

void BootCommandMenu::inquireDataArea()
{
    runInquiry(module_, Inquiry::DataArea, BootDecode::dataArea,
               QStringLiteral("データ領域情報問い合わせ"));
}

void BootCommandMenu::selectNewBitRate()
{
    // The environment settings as entered: unlike the boot session
    // set-up, no RX231 replacement of the ratios or the frequency.
    const EnvironmentSettings &env = module_.settings();
    const auto bitRate100 = std::uint16_t(env.bpsSpeed / 100);
    const std::uint16_t frequency100 = BootProtocol::frequencyUnits(env.freq);
    const bool ok = module_.boot().selectNewBitRate(bitRate100, frequency100, env.teibai1, env.teibai2);
    report(module_, ok, QStringLiteral("新ビットレート選択"));
}

void BootCommandMenu::enterProgramEraseState()
{
    std::uint8_t status = 0;
    report(module_, module_.boot().enterProgEraseState(status), QStringLiteral("書き込み消去ステータス遷移"));
}

void BootCommandMenu::inquireBootProgramStatus()
{
    runInquiry(module_, Inquiry::BootProgramStatus, BootDecode::bootProgramStatus,
               QStringLiteral("ブートプログラムステータス問い合わせ"));
}

void BootCommandMenu::checkIdCode()
{
    // Sixteen 0xFF bytes: a probe, not a secret, so the transmit log shows it.
    std::uint8_t probe[16];
    std::memset(probe, 0xFF, sizeof probe);
    report(module_, module_.boot().sendIdCode(probe, /*secret=*/false), QStringLiteral("ID コードチェック"));
}

void BootCommandMenu::selectUserBootAreaWrite()
{
    report(module_, module_.boot().selectUserBootAreaProgram(), QStringLiteral("ユーザブート領域書き込み選択"));
}

void BootCommandMenu::selectUserAreaWrite()
{
    report(module_, module_.boot().selectUserAreaProgram(), QStringLiteral("ユーザ領域書き込み選択"));
}

void BootCommandMenu::write256Bytes()
{
    // Address 0xFFFFFFFF makes this the end-of-programming form.
    std::uint8_t data[BootProtocol::UnitSize];
    std::memset(data, 0xFF, sizeof data);
    report(module_, module_.boot().program256(kProgramEndAddress, data), QStringLiteral("256バイト書き込み"));
}

void BootCommandMenu::selectErase()
{
    report(module_, module_.boot().selectErase(), QStringLiteral("消去選択"));
}

void BootCommandMenu::eraseBlock()
{
    report(module_, module_.boot().eraseBlock(kEraseEndBlock), QStringLiteral("ブロック消去"));
}

void BootCommandMenu::readMemory()
{
    // The data stay in the boot protocol's response buffer; nothing is printed.
    int length = 0;
    const bool ok = module_.boot().readMemory(kMemoryReadArea, kMemoryReadAddress, kMemoryReadSize, length,
                                                  userBootMode_);
    report(module_, ok, QStringLiteral("メモリリード"));
}

void BootCommandMenu::sumUserBootArea()
{
    runInquiry(module_, Inquiry::UserBootAreaSum, BootDecode::sumCheck,
               QStringLiteral("ユーザブート領域サムチェック"));
}

void BootCommandMenu::sumUserArea()
{
    runInquiry(module_, Inquiry::UserAreaSum, BootDecode::sumCheck, QStringLiteral("ユーザ領域サムチェック"));
}

void BootCommandMenu::sumDataArea()
{
    runInquiry(module_, Inquiry::DataAreaSum, BootDecode::sumCheck, QStringLiteral("データ領域チェックサム"));
}

void BootCommandMenu::blankCheckUserBootArea()
{
    report(module_, module_.boot().userBootAreaBlankCheck(), QStringLiteral("ユーザブート領域ブランクチェック"));
}

void BootCommandMenu::blankCheckUserArea()
{
    report(module_, module_.boot().userAreaBlankCheck(), QStringLiteral("ユーザ領域ブランクチェック"));
}

void BootCommandMenu::readLockBitStatus()
{
    std::uint8_t status = 0;
    const bool ok = module_.boot().readLockBitStatus(kLockBitAddress, status);
    report(module_, ok, QStringLiteral("リードロックビットステータス"),
           ok ? BootDecode::lockBitStatus(status) : QStringList());
}

void BootCommandMenu::programLockBit()
{
    report(module_, module_.boot().programLockBit(kLockBitAddress), QStringLiteral("ロックビットプログラム"));
}

void BootCommandMenu::enableLockBits()
{
    report(module_, module_.boot().enableLockBit(), QStringLiteral("ロックビット有効"));
}

void BootCommandMenu::disableLockBits()
{
    report(module_, module_.boot().disableLockBit(), QStringLiteral("ロックビット無効"));
}

void BootCommandMenu::checkCommands()
{
    // Each step runs whatever the one before reported. There is no bit-rate
    // matching (the first step is empty), so only an already matched boot
    // program answers.
    matchBitRate();
    inquireSupportedDevices();
    selectDevice();
    inquireClockModes();
    selectClockMode();
    inquireMultiplicationRatios();
    inquireOperatingFrequencies();
    selectNewBitRate();
    inquireUserBootArea();
    inquireUserArea();
    inquireDataAreaAvailability();
    inquireDataArea();
    inquireEraseBlocks();
    inquireWriteSize();
    enterProgramEraseState();
}
