// Boot-mode set-up: bit-rate matching, device and clock selection, the new
// bit rate with the switch of the link, the programming/erasure state
// transition and the ID code check.

#include "flashwrrxcont.h"

#include "../eventpump.h"
#include "buildconfig.h"

#include <QString>

namespace {

constexpr int MatchAttempts = 30;

bool isRx231(const TFlashWrRXCont &cont) { return cont.EnvSettings.fCPUType == CpuRX231; }

// The input frequency in units of 0.01 MHz as the device has always been
// sent it: the single-precision setting multiplied in wider precision and
// truncated toward zero (9.83 MHz is 9.8299999... and gives 982), kept to
// 16 bits. Out-of-range settings give 0 rather than an undefined conversion.
std::uint16_t frequencyUnits(float freqMHz)
{
    const double units = double(freqMHz) * 100.0;
    if (!(units > -2147483648.0 && units < 2147483648.0))
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(units));
}

// "#,##0.00": two decimals, thousands grouped with commas.
QString formatFrequency(float freqMHz)
{
    QString text = QString::number(double(freqMHz), 'f', 2);
    const bool negative = text.startsWith(QLatin1Char('-'));
    const qsizetype intEnd = text.indexOf(QLatin1Char('.'));
    const qsizetype intStart = negative ? 1 : 0;
    for (qsizetype pos = intEnd - 3; pos > intStart; pos -= 3)
        text.insert(pos, QLatin1Char(','));
    return text;
}

} // namespace

bool TFlashWrRXCont::MatchBitRate()
{
    EventPump::Sleep(100);
    bool answered = false;
    for (int i = 0; i < MatchAttempts && !answered; ++i) {
        const std::uint8_t zero = 0x00;
        SendBytes(&zero, 1);
        EventPump::Sleep(50);
        EventPump::ProcessEvents();
        answered = RxCount() >= 1;
    }
    if (!answered) {
        EventPump::Sleep(100);
        return false;
    }
    if (RxGetByte() != 0x00)
        return false;

    RxFlush();
    const std::uint8_t confirm = 0x55;
    SendBytes(&confirm, 1);
    if (!WaitRx(BootCommandTimeout, 1))
        return false;
    return RxGetByte() == 0xE6;
}

bool TFlashWrRXCont::SelectDevice(const char *code)
{
    std::uint8_t frame[7] = {0x10, 0x04};
    for (int i = 0; i < 4; ++i)
        frame[2 + i] = static_cast<std::uint8_t>(code[i]);
    frame[6] = BootSum(frame, 6);
    SendBootFrame(frame, sizeof frame);
    return WaitAck(isRx231(*this) ? 0x46 : 0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::SelectClockMode(std::uint8_t mode)
{
    std::uint8_t frame[4] = {0x11, 0x01, mode};
    frame[3] = BootSum(frame, 3);
    SendBootFrame(frame, sizeof frame);
    return WaitAck(0x06, BootCommandTimeout);
}

bool TFlashWrRXCont::SelectNewBitRate(std::uint16_t bitRate100, std::uint16_t frequency100, std::uint8_t ratio1,
                                      std::uint8_t ratio2)
{
    std::uint8_t frame[10] = {0x3F,
                              0x07,
                              static_cast<std::uint8_t>(bitRate100 >> 8),
                              static_cast<std::uint8_t>(bitRate100),
                              static_cast<std::uint8_t>(frequency100 >> 8),
                              static_cast<std::uint8_t>(frequency100),
                              0x02,
                              ratio1,
                              ratio2};
    frame[9] = BootSum(frame, 9);
    SendBootFrame(frame, sizeof frame);
    const bool accepted = WaitAck(0x06, BootCommandTimeout);
    // The device switches its UART after the acknowledgement; give it time
    // before the X-Port follows.
    EventPump::Sleep(100);
    if (!accepted)
        return false;

    // The boot program runs at 115,200 bit/s from here, whatever rate the
    // frame asked for. SpeedIndex keeps the application firmware's speed.
    SetLinkSpeed(Speed115200);
    OpenLink();
    // Confirmation at the new speed; a failure shows in the next command.
    SendCommand(0x06, 0x06);
    return true;
}

bool TFlashWrRXCont::StartBootSession()
{
    bool ok = MatchBitRate();
    if (!ok)
        AddLog(QStringLiteral("NG: ビットレート合わせ込み"), false);

    if (ok) {
        ok = SelectDevice(DeviceCode);
        if (!ok)
            AddLog(QStringLiteral("NG: デバイス選択"), false);
    }

    if (ok && !isRx231(*this)) {
        int length = 0;
        // Without the clock mode the device cannot take the new bit rate;
        // a failed inquiry ends the session without a line of its own. A
        // response without data carries no mode: its checksum would be
        // taken for one.
        ok = InquireClockModes(ResponseBuffer, length) && length >= 4;
        if (ok) {
            ok = SelectClockMode(ResponseBuffer[2]);
            if (!ok)
                AddLog(QStringLiteral("NG: クロックモード選択"), false);
        }
    }

    if (!ok)
        return false;

    const auto bitRate100 = static_cast<std::uint16_t>(EnvSettings.BPSspeed / 100);
    const std::uint16_t frequency100 = frequencyUnits(EnvSettings.freq);
    bool accepted;
    if (isRx231(*this)) {
        // RX231 runs on fixed ratios and takes no input frequency.
        EnvSettings.teibai1 = 2;
        EnvSettings.teibai2 = 1;
        accepted = SelectNewBitRate(bitRate100, 0, 2, 1);
    } else {
        accepted = SelectNewBitRate(bitRate100, frequency100, EnvSettings.teibai1, EnvSettings.teibai2);
    }

    AddLog(QStringLiteral("SPEED :") + QString::number(unsigned(bitRate100) * 100u), false);
    AddLog(QStringLiteral("FREQ :") + formatFrequency(EnvSettings.freq) + QStringLiteral("MHz"), false);
    AddLog(QStringLiteral("逓倍比１ :") + QString::number(EnvSettings.teibai1), false);
    AddLog(QStringLiteral("逓倍比２ :") + QString::number(EnvSettings.teibai2), false);

    if (!accepted)
        AddLog(QStringLiteral("NG: 新ビットレート選択"), true);
    return accepted;
}

bool TFlashWrRXCont::EnterProgEraseState(std::uint8_t &status)
{
    status = 0;
    const std::uint8_t command = 0x40;
    SendBootFrame(&command, 1);
    if (!WaitRx(BootCommandTimeout, 1))
        return false;
    status = RxGetByte();
    return status == 0x16 || status == (isRx231(*this) ? 0x06 : 0x26);
}

bool TFlashWrRXCont::SendIdCode(const std::uint8_t *idCode, bool secret)
{
    std::uint8_t frame[19] = {0x60, 0x10};
    for (int i = 0; i < 16; ++i)
        frame[2 + i] = idCode[i];
    frame[18] = BootSum(frame, 18);
    // The code itself never reaches the transmit log.
    if (secret)
        SendBootFrame(frame, sizeof frame, 2, 16);
    else
        SendBootFrame(frame, sizeof frame);
    return WaitAck(isRx231(*this) ? 0x06 : 0x26, BootCommandTimeout);
}

bool TFlashWrRXCont::CheckIdCode(bool cpuProg)
{
    std::uint8_t status = 0;
    bool ok = EnterProgEraseState(status);
    if (ok && status == 0x16) {
        const std::uint8_t *first = cpuProg ? BuildConfig::IdCodeA : BuildConfig::IdCodeB;
        const std::uint8_t *second = cpuProg ? BuildConfig::IdCodeB : BuildConfig::IdCodeA;
        ok = SendIdCode(first);
        if (!ok)
            ok = SendIdCode(second);
    }
    if (!ok)
        AddLog(QStringLiteral("NG: ID コードチェック"), false);
    return ok;
}
