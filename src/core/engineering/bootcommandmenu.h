#pragma once
// The boot-mode command menu ("コマンド"): each boot-mode command run singly,
// its outcome written into the main window's log. The GUI's menu items call
// these handlers; they hold no state of their own.

#include <QString>
#include <QStringList>
#include <cstdint>

class AppCore;

class BootCommandMenu {
public:
    explicit BootCommandMenu(AppCore &app) : app_(app) {}

    void MnBitRateClick();
    void MnSupportDeviceClick();
    void MnDeviceSelectClick();
    void MnClockInfoClick();
    void MnSelectClockModeClick();
    void MnTeibaiInfoClick();
    void MnGetClockInfoClick();
    void MnBootAreaInfoClick();
    void MnUserAreaInfoClick();
    void MnEraseBlockInfoClick();
    void MnWriteSizeinfoClick();
    void MnDataAreaChkClick();
    void MnDataAreaInfoClick();
    void MnSelectBitRateClick();
    void MnEraseStatusSetClick();
    void MnBootProgInfoClick();
    void MnRX210_IDCheckClick();
    void MnSelUserBootAreaClick();
    void MnSelUSerAreaClick();
    void MnWrite256BytesClick();
    void MnSelEraseClick();
    void MnBlockEraseClick();
    void MnMemReadClick();
    void MnUserBootSumCheckClick();
    void MnUserAreaSumCheckClick();
    void MnDataSumCheckClick();
    void MnUserBootBlankCheckClick();
    void MnUserAreaBlankCheckClick();
    void MnReadLockBitStatusClick();
    void MnProgLockBitClick();
    void MnEnLockBitClick();
    void MnDisaLockBitClick();
    void MnCmdCheckClick();
    // Items that do nothing.
    void MnReadStsClick() {}
    void MnVer1Click() {}
    void MnEraseClick() {}
    void MnClrStsClick() {}
    void MnSetProgModeClick() {}
    void MnSetReStartClick() {}
    void MnCRC1Click() {}

private:
    AppCore &app_;
};

// Decoders of the inquiry responses into the detail lines the handlers
// print. `resp` holds the whole framed response (code, size, data, sum),
// `length` its received length; they never read at or past `length`.
namespace BootDecode {
QStringList SupportedDevices(const std::uint8_t *resp, int length);
QStringList ClockMode(const std::uint8_t *resp, int length);
QStringList MultiplicationRatios(const std::uint8_t *resp, int length);
QStringList OperatingFrequencies(const std::uint8_t *resp, int length);
QStringList Areas(const std::uint8_t *resp, int length); // user boot area, user area, erase blocks
QStringList WriteSize(const std::uint8_t *resp, int length);
QStringList DataAreaAvailability(const std::uint8_t *resp, int length);
QStringList DataArea(const std::uint8_t *resp, int length);
QStringList BootProgramStatus(const std::uint8_t *resp, int length);
QStringList SumCheck(const std::uint8_t *resp, int length);
QStringList LockBitStatus(std::uint8_t status);
QString FrequencyText(std::uint16_t value100); // "###.00": 800 -> "8.00", 50 -> ".50"
QString StateText(std::uint8_t code);
QString ErrorText(std::uint8_t code);
// Picks the decoder by the response code in resp[0] (0x30..0x3B, 0x5F, the
// sum checks 0x5A/0x5B/0x71); other codes give no lines. Pure and free of
// the event loop, so a fuzzer can feed it arbitrary bytes.
QStringList DecodeResponse(const std::uint8_t *resp, int length);
} // namespace BootDecode
