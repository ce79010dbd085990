// The boot-mode command menu: one boot-mode command per item, its outcome in
// the log. Success: "OK: <name>" and the detail lines, both shown only with
// the debug display on. Failure: one forced "NG: <name>" line and nothing
// else. The name texts below are the program's own, trailing blanks and all.

#include "bootcommandmenu.h"

#include "appcore.h"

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

void Report(AppCore &app, bool ok, const QString &name, const QStringList &details = {})
{
    if (!ok) {
        app.addLog(QStringLiteral("NG: ") + name, true);
        return;
    }
    app.addLog(QStringLiteral("OK: ") + name, false);
    for (const QString &line : details)
        app.addLog(line, false);
}

using Decoder = QStringList (*)(const std::uint8_t *, int);

// An inquiry into a local buffer, decoded only within what was received.
void RunInquiry(AppCore &app, Inquiry inquiry, Decoder decode, const QString &name)
{
    std::uint8_t buffer[BootProtocol::FramedBufferSize] = {};
    int length = 0;
    const bool ok = app.module().boot().inquire(inquiry, buffer, length);
    Report(app, ok, name, ok ? decode(buffer, length) : QStringList());
}

} // namespace

void BootCommandMenu::MnBitRateClick() {}

void BootCommandMenu::MnSupportDeviceClick()
{
    RunInquiry(app_, Inquiry::SupportedDevices, BootDecode::SupportedDevices,
               QStringLiteral("サポートデバイス問い合わせ "));
}

void BootCommandMenu::MnDeviceSelectClick()
{
    Report(app_, app_.module().boot().selectDevice(kMenuDeviceCode), QStringLiteral("デバイス選択"));
}

void BootCommandMenu::MnClockInfoClick()
{
    RunInquiry(app_, Inquiry::ClockModes, BootDecode::ClockMode,
               QStringLiteral("クロックモード問い合わせ "));
}

void BootCommandMenu::MnSelectClockModeClick()
{
    Report(app_, app_.module().boot().selectClockMode(kMenuClockMode), QStringLiteral("クロックモード選択"));
}

void BootCommandMenu::MnTeibaiInfoClick()
{
    RunInquiry(app_, Inquiry::MultiplicationRatios, BootDecode::MultiplicationRatios,
               QStringLiteral("逓倍比問い合わせ"));
}

void BootCommandMenu::MnGetClockInfoClick()
{
    RunInquiry(app_, Inquiry::OperatingFrequencies, BootDecode::OperatingFrequencies,
               QStringLiteral("動作周波数問い合わせ"));
}

void BootCommandMenu::MnBootAreaInfoClick()
{
    RunInquiry(app_, Inquiry::UserBootArea, BootDecode::Areas,
               QStringLiteral("ユーザブート領域情報問い合わせ"));
}

void BootCommandMenu::MnUserAreaInfoClick()
{
    RunInquiry(app_, Inquiry::UserArea, BootDecode::Areas,
               QStringLiteral("ユーザ領域情報問い合わせ ユーザ領域の個数"));
}

void BootCommandMenu::MnEraseBlockInfoClick()
{
    // The boot program has no separate erase block inquiry here: the user
    // area inquiry answers for it.
    RunInquiry(app_, Inquiry::UserArea, BootDecode::Areas,
               QStringLiteral("消去ブロック情報問い合わせ"));
}

void BootCommandMenu::MnWriteSizeinfoClick()
{
    RunInquiry(app_, Inquiry::WriteSize, BootDecode::WriteSize,
               QStringLiteral("// 書き込みサイズ問い合わせ"));
}

void BootCommandMenu::MnDataAreaChkClick()
{
    RunInquiry(app_, Inquiry::DataAreaAvailability, BootDecode::DataAreaAvailability,
               QStringLiteral("データ領域有無問い合わせ"));
}

void BootCommandMenu::MnDataAreaInfoClick()
{
    RunInquiry(app_, Inquiry::DataArea, BootDecode::DataArea,
               QStringLiteral("データ領域情報問い合わせ"));
}

void BootCommandMenu::MnSelectBitRateClick()
{
    // The main window's own settings, as entered: unlike the boot session
    // set-up, no RX231 replacement of the ratios or the frequency.
    const EnvironmentSettings &env = app_.environment();
    const auto bitRate100 = std::uint16_t(env.BPSspeed / 100);
    const std::uint16_t frequency100 = BootProtocol::frequencyUnits(env.freq);
    const bool ok = app_.module().boot().selectNewBitRate(bitRate100, frequency100, env.teibai1, env.teibai2);
    Report(app_, ok, QStringLiteral("新ビットレート選択"));
}

void BootCommandMenu::MnEraseStatusSetClick()
{
    std::uint8_t status = 0;
    Report(app_, app_.module().boot().enterProgEraseState(status), QStringLiteral("書き込み消去ステータス遷移"));
}

void BootCommandMenu::MnBootProgInfoClick()
{
    RunInquiry(app_, Inquiry::BootProgramStatus, BootDecode::BootProgramStatus,
               QStringLiteral("ブートプログラムステータス問い合わせ"));
}

void BootCommandMenu::MnRX210_IDCheckClick()
{
    // Sixteen 0xFF bytes: a probe, not a secret, so the transmit log shows it.
    std::uint8_t probe[16];
    std::memset(probe, 0xFF, sizeof probe);
    Report(app_, app_.module().boot().sendIdCode(probe, /*secret=*/false), QStringLiteral("ID コードチェック"));
}

void BootCommandMenu::MnSelUserBootAreaClick()
{
    Report(app_, app_.module().boot().selectUserBootAreaProgram(), QStringLiteral("ユーザブート領域書き込み選択"));
}

void BootCommandMenu::MnSelUSerAreaClick()
{
    Report(app_, app_.module().boot().selectUserAreaProgram(), QStringLiteral("ユーザ領域書き込み選択"));
}

void BootCommandMenu::MnWrite256BytesClick()
{
    // Address 0xFFFFFFFF makes this the end-of-programming form.
    std::uint8_t data[BootProtocol::UnitSize];
    std::memset(data, 0xFF, sizeof data);
    Report(app_, app_.module().boot().program256(kProgramEndAddress, data), QStringLiteral("256バイト書き込み"));
}

void BootCommandMenu::MnSelEraseClick()
{
    Report(app_, app_.module().boot().selectErase(), QStringLiteral("消去選択"));
}

void BootCommandMenu::MnBlockEraseClick()
{
    Report(app_, app_.module().boot().eraseBlock(kEraseEndBlock), QStringLiteral("ブロック消去"));
}

void BootCommandMenu::MnMemReadClick()
{
    // The data stay in the boot protocol's response buffer; nothing is printed.
    int length = 0;
    const bool ok = app_.module().boot().readMemory(kMemoryReadArea, kMemoryReadAddress, kMemoryReadSize, length,
                                                  app_.settings().cpuProgram);
    Report(app_, ok, QStringLiteral("メモリリード"));
}

void BootCommandMenu::MnUserBootSumCheckClick()
{
    RunInquiry(app_, Inquiry::UserBootAreaSum, BootDecode::SumCheck,
               QStringLiteral("ユーザブート領域サムチェック"));
}

void BootCommandMenu::MnUserAreaSumCheckClick()
{
    RunInquiry(app_, Inquiry::UserAreaSum, BootDecode::SumCheck, QStringLiteral("ユーザ領域サムチェック"));
}

void BootCommandMenu::MnDataSumCheckClick()
{
    RunInquiry(app_, Inquiry::DataAreaSum, BootDecode::SumCheck, QStringLiteral("データ領域チェックサム"));
}

void BootCommandMenu::MnUserBootBlankCheckClick()
{
    Report(app_, app_.module().boot().userBootAreaBlankCheck(), QStringLiteral("ユーザブート領域ブランクチェック"));
}

void BootCommandMenu::MnUserAreaBlankCheckClick()
{
    Report(app_, app_.module().boot().userAreaBlankCheck(), QStringLiteral("ユーザ領域ブランクチェック"));
}

void BootCommandMenu::MnReadLockBitStatusClick()
{
    std::uint8_t status = 0;
    const bool ok = app_.module().boot().readLockBitStatus(kLockBitAddress, status);
    Report(app_, ok, QStringLiteral("リードロックビットステータス"),
           ok ? BootDecode::LockBitStatus(status) : QStringList());
}

void BootCommandMenu::MnProgLockBitClick()
{
    Report(app_, app_.module().boot().programLockBit(kLockBitAddress), QStringLiteral("ロックビットプログラム"));
}

void BootCommandMenu::MnEnLockBitClick()
{
    Report(app_, app_.module().boot().enableLockBit(), QStringLiteral("ロックビット有効"));
}

void BootCommandMenu::MnDisaLockBitClick()
{
    Report(app_, app_.module().boot().disableLockBit(), QStringLiteral("ロックビット無効"));
}

void BootCommandMenu::MnCmdCheckClick()
{
    // Each step runs whatever the one before reported. There is no bit-rate
    // matching (the first step is empty), so only an already matched boot
    // program answers.
    MnBitRateClick();
    MnSupportDeviceClick();
    MnDeviceSelectClick();
    MnClockInfoClick();
    MnSelectClockModeClick();
    MnTeibaiInfoClick();
    MnGetClockInfoClick();
    MnSelectBitRateClick();
    MnBootAreaInfoClick();
    MnUserAreaInfoClick();
    MnDataAreaChkClick();
    MnDataAreaInfoClick();
    MnEraseBlockInfoClick();
    MnWriteSizeinfoClick();
    MnEraseStatusSetClick();
}
