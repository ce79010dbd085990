// Boot-mode set-up: bit-rate matching, device and clock selection, the new
// bit rate with the switch of the link, the programming/erasure state
// transition and the ID code check.

#include "core/boot/bootprotocol.h"

#include "core/envsettings.h"
#include "core/link/link.h"
#include "buildconfig.h"

#include <QString>

namespace {

constexpr int MatchAttempts = 30;
constexpr std::uint8_t NewBitRateClockKind = 0x02;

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

std::uint16_t BootProtocol::frequencyUnits(float freqMHz)
{
    const double units = double(freqMHz) * 100.0;
    if (!(units > -2147483648.0 && units < 2147483648.0))
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(units));
}

bool BootProtocol::matchBitRate()
{
    link_.pause(timing_->bootMatchSettle);
    bool answered = false;
    for (int i = 0; i < MatchAttempts && !answered; ++i) {
        const std::uint8_t zero = Boot::MatchZero;
        link_.send(&zero, 1);
        link_.pause(timing_->bootMatchInterval);
        link_.processEvents();
        answered = link_.ring().count() >= 1;
    }
    if (!answered) {
        link_.pause(timing_->bootMatchSettle);
        return false;
    }
    if (link_.ring().take() != Boot::MatchZero)
        return false;

    link_.ring().clear();
    const std::uint8_t confirm = Boot::MatchConfirm;
    link_.send(&confirm, 1);
    if (!link_.waitForBytes(1, timing_->bootCommandTimeout))
        return false;
    return link_.ring().take() == Boot::MatchConfirmed;
}

bool BootProtocol::selectDevice(const char *code)
{
    std::uint8_t frame[7] = {Boot::CmdSelectDevice, 0x04};
    for (int i = 0; i < 4; ++i)
        frame[2 + i] = static_cast<std::uint8_t>(code[i]);
    frame[6] = Boot::checksum(frame, 6);
    sendFrame(frame, sizeof frame);
    return waitAck(device_->selectAck, timing_->bootCommandTimeout);
}

bool BootProtocol::selectClockMode(std::uint8_t mode)
{
    std::uint8_t frame[4] = {Boot::CmdSelectClockMode, 0x01, mode};
    frame[3] = Boot::checksum(frame, 3);
    sendFrame(frame, sizeof frame);
    return waitAck(Boot::Ack, timing_->bootCommandTimeout);
}

bool BootProtocol::selectNewBitRate(std::uint16_t bitRate100, std::uint16_t frequency100, std::uint8_t ratio1,
                                    std::uint8_t ratio2)
{
    std::uint8_t frame[10] = {Boot::CmdNewBitRate,
                              0x07,
                              static_cast<std::uint8_t>(bitRate100 >> 8),
                              static_cast<std::uint8_t>(bitRate100),
                              static_cast<std::uint8_t>(frequency100 >> 8),
                              static_cast<std::uint8_t>(frequency100),
                              NewBitRateClockKind,
                              ratio1,
                              ratio2};
    frame[9] = Boot::checksum(frame, 9);
    sendFrame(frame, sizeof frame);
    const bool accepted = waitAck(Boot::Ack, timing_->bootCommandTimeout);
    // The device switches its UART after the acknowledgement; give it time
    // before the X-Port follows.
    link_.pause(timing_->bootUartSwitch);
    if (!accepted)
        return false;

    // The boot program runs at 115,200 bit/s from here, whatever rate the
    // frame asked for.
    if (speedSwitch_)
        speedSwitch_(Speed115200);
    // Confirmation at the new speed; a failure shows in the next command.
    command(Boot::Ack, Boot::Ack);
    return true;
}

bool BootProtocol::startSession(const char *deviceCode, EnvironmentSettings settings)
{
    bool ok = matchBitRate();
    if (!ok)
        link_.log(QStringLiteral("NG: ビットレート合わせ込み"));

    if (ok) {
        ok = selectDevice(deviceCode);
        if (!ok)
            link_.log(QStringLiteral("NG: デバイス選択"));
    }

    if (ok && device_->selectsClockMode) {
        std::uint8_t buffer[FramedBufferSize];
        int length = 0;
        // Without the clock mode the device cannot take the new bit rate;
        // a failed inquiry ends the session without a line of its own. A
        // response without data carries no mode: its checksum would be
        // taken for one.
        ok = inquire(Inquiry::ClockModes, buffer, length) && length >= 4;
        if (ok) {
            ok = selectClockMode(buffer[2]);
            if (!ok)
                link_.log(QStringLiteral("NG: クロックモード選択"));
        }
    }

    if (!ok)
        return false;

    const auto bitRate100 = static_cast<std::uint16_t>(settings.bpsSpeed / 100);
    if (device_->fixedRatios) {
        // Fixed ratios and no input frequency.
        settings.teibai1 = device_->ratio1;
        settings.teibai2 = device_->ratio2;
    }
    const std::uint16_t frequency100 = device_->fixedRatios ? 0 : frequencyUnits(settings.freq);
    const bool accepted = selectNewBitRate(bitRate100, frequency100, settings.teibai1, settings.teibai2);

    link_.log(QStringLiteral("SPEED :") + QString::number(unsigned(bitRate100) * 100u));
    link_.log(QStringLiteral("FREQ :") + formatFrequency(settings.freq) + QStringLiteral("MHz"));
    link_.log(QStringLiteral("逓倍比１ :") + QString::number(settings.teibai1));
    link_.log(QStringLiteral("逓倍比２ :") + QString::number(settings.teibai2));

    if (!accepted)
        link_.log(QStringLiteral("NG: 新ビットレート選択"), true);
    return accepted;
}

bool BootProtocol::enterProgEraseState(std::uint8_t &status)
{
    status = 0;
    const std::uint8_t command = Boot::CmdProgEraseState;
    sendFrame(&command, 1);
    if (!link_.waitForBytes(1, timing_->bootCommandTimeout))
        return false;
    status = link_.ring().take();
    return status == Boot::IdCodeRequired || status == device_->unlockedReply;
}

bool BootProtocol::sendIdCode(const std::uint8_t *idCode, bool secret)
{
    std::uint8_t frame[19] = {Boot::CmdIdCode, 0x10};
    for (int i = 0; i < 16; ++i)
        frame[2 + i] = idCode[i];
    frame[18] = Boot::checksum(frame, 18);
    // The code never reaches the transmit log, nor does the frame's sum,
    // which would give away the sum of the code's bytes.
    if (secret)
        sendFrame(frame, sizeof frame, 2, 16, 18);
    else
        sendFrame(frame, sizeof frame);
    return waitAck(device_->unlockedReply, timing_->bootCommandTimeout);
}

bool BootProtocol::checkIdCode(bool cpuProg)
{
    std::uint8_t status = 0;
    bool ok = enterProgEraseState(status);
    if (ok && status == Boot::IdCodeRequired) {
        const std::uint8_t *first = cpuProg ? BuildConfig::IdCodeA : BuildConfig::IdCodeB;
        const std::uint8_t *second = cpuProg ? BuildConfig::IdCodeB : BuildConfig::IdCodeA;
        ok = sendIdCode(first);
        if (!ok)
            ok = sendIdCode(second);
    }
    if (!ok)
        link_.log(QStringLiteral("NG: ID コードチェック"));
    return ok;
}
