// EEPROM maintenance commands of the R/W firmware, on the R/W frame.

#include "flashwrrxcont.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t LetterAct = 0x4E;  // 'N'
constexpr std::uint8_t LetterRead = 0x4F; // 'O'
constexpr std::uint8_t CmdEepromInit = 0x71;
constexpr std::uint8_t CmdEepromRdWr = 0x83;
constexpr int ShortReplySize = 8;
constexpr int MaxDataBytes = 255;         // N is one byte

QString readTitle(std::uint8_t area)
{
    switch (area) {
    case 0xFE: return QStringLiteral("Read Factory Init Data RX: ");
    case 0xFF: return QStringLiteral("Read All EEPROM RX: ");
    default: return QString();
    }
}

QString writeTitle(std::uint8_t area)
{
    switch (area) {
    case 0xFF: return QStringLiteral("EEPROM_ALLDATA TX: ");
    case 0: return QStringLiteral("EEPROM_RDWR_CMD TX: ");
    case 1: return QStringLiteral("EEPROM_RDWR_CMD2 TX: ");
    case 2: return QStringLiteral("EEPROM_RDWR_CMD3 TX: ");
    case 3: return QStringLiteral("EEPROM_RDWR_CMD4 TX: ");
    default: return QString();
    }
}

} // namespace

bool TFlashWrRXCont::EepromInitCmd(bool scanMode)
{
    std::uint8_t frame[16];
    frame[4] = CmdEepromInit;
    int n = 1;
    if (scanMode)
        frame[4 + n++] = 0x01;
    const int length = BuildRwFrame(frame, LetterAct, n);
    LogRwFrame(QStringLiteral("EEPROM_INIT_CMD: "), frame, length, false);
    SendBytes(frame, length);
    return WaitRwResponse(ShortReplySize);
}

bool TFlashWrRXCont::EepromReadCmd(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer)
{
    std::uint8_t frame[16];
    frame[4] = CmdEepromRdWr;
    frame[5] = area;
    frame[6] = 0x01;
    frame[7] = count;
    const int length = BuildRwFrame(frame, LetterRead, 4);
    LogRwFrame(readTitle(area), frame, length, false);
    SendBytes(frame, length);
    // Reply: 3 bytes up to the reply code, an unchecked byte, the echoes
    // 0x83 0x01 count, the words, then the trailer.
    if (!WaitRwResponse(2 * count + 10))
        return false;
    RxGetByte();
    const std::uint8_t echoCommand = RxGetByte();
    const std::uint8_t echoOne = RxGetByte();
    const std::uint8_t echoCount = RxGetByte();
    if (echoCommand != CmdEepromRdWr || echoOne != 0x01 || echoCount != count)
        return false;
    for (int i = 0; i < 2 * count; ++i)
        buffer[i] = RxGetByte();
    return true;
}

bool TFlashWrRXCont::EepromWriteCmd(std::uint8_t area, std::uint8_t count, const std::uint8_t *words)
{
    const int n = 2 * count + 4;
    if (n > MaxDataBytes)
        return false; // cannot be framed: the length byte would wrap
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(n) + 7);
    frame[4] = CmdEepromRdWr;
    frame[5] = area;
    frame[6] = 0x01;
    frame[7] = count;
    std::memcpy(frame.data() + 8, words, static_cast<std::size_t>(2 * count));
    const int length = BuildRwFrame(frame.data(), LetterAct, n);
    LogRwFrame(writeTitle(area), frame.data(), length, false);
    SendBytes(frame.data(), length);
    return WaitRwResponse(ShortReplySize);
}
