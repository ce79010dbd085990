// The R/W module's own command frames: 02 00 <letter> <N> <data> 03 <sum> 0D.

#include "flashwrrxcont.h"

#include "buildconfig.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, CR = 0x0D;
constexpr std::uint8_t LetterAct = 0x4E;  // 'N': set or act
constexpr std::uint8_t LetterRead = 0x4F; // 'O': read
constexpr std::uint8_t ReplyAck = 0x30;
constexpr int TextReplySize = 17;      // ROM version and model name
constexpr int TextPosition = 5;        // the nine characters are reply bytes 5..13
constexpr int TextLength = 9;
// Data bytes a text reply needs so that its text lies inside the data
// field: the command echo at byte 4, then the nine characters.
constexpr int TextDataMin = TextPosition - 4 + TextLength;
constexpr int OperationReplySize = 7;
constexpr int ProgModeReplySize = 6;
constexpr int GuardDigits = 9;
constexpr int GuardPosition = 5;       // frame position of the first guard digit

} // namespace

std::uint8_t TFlashWrRXCont::RwFrameSum(const std::uint8_t *frame)
{
    std::uint8_t sum = 0;
    const int last = frame[3] + 4;
    for (int i = 0; i <= last; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum;
}

// Lays out the frame around `n` data bytes already at position 4 and
// returns its length.
int TFlashWrRXCont::BuildRwFrame(std::uint8_t *frame, std::uint8_t letter, int n)
{
    frame[0] = STX;
    frame[1] = 0x00;
    frame[2] = letter;
    frame[3] = static_cast<std::uint8_t>(n);
    frame[4 + n] = ETX;
    frame[5 + n] = RwFrameSum(frame);
    frame[6 + n] = CR;
    return n + 7;
}

// Title and frame dump of the transmit log; secret bytes show as "**".
void TFlashWrRXCont::LogRwFrame(const QString &title, const std::uint8_t *frame, int length, bool forceDump,
                                int maskFrom, int maskCount)
{
    if (!DispTxInfo)
        return;
    if (!title.isEmpty())
        AddLog(title, false);
    AddLog(HexBytes(frame, length, maskFrom, maskCount), forceDump);
}

// Waits for a reply shaped like an R/W reply frame that carries a nine-
// character text: 02 at byte 0, the acknowledgement 0x30 at byte 2, a length
// byte N large enough to hold the text, and 03 and 0D where N puts them
// (byte 4 + N and byte 6 + N; the usual reply is 17 bytes with N = 10).
// Anything else is not the module's application answering: a boot program
// still waiting after a lost restart answers a version request with error
// bytes, and those must never pass as a version. Byte 1, the command echo
// and the checksum are left alone, as the program has never relied on them.
// Returns Ok with the text copied into `text`, else Timeout or Malformed.
TFlashWrRXCont::TextReply TFlashWrRXCont::WaitTextReply(int timeoutMs, char *text)
{
    if (!WaitRx(timeoutMs, TextReplySize))
        return TextReply::Timeout;
    // The reply starts at cell 0: sending the request emptied the ring.
    const int length = RxPeek(3);
    if (RxPeek(0) != STX || RxPeek(2) != ReplyAck || length < TextDataMin)
        return TextReply::Malformed;
    // A longer frame than usual: its trailer comes after the 17 bytes.
    if (length + 7 > TextReplySize && !WaitRx(timeoutMs, length + 7))
        return TextReply::Timeout;
    if (RxPeek(4 + length) != ETX || RxPeek(6 + length) != CR)
        return TextReply::Malformed;
    // Take bytes 0..13 as the reply's reader always has; the rest of the
    // frame stays until the next command empties the ring.
    for (int i = 0; i < TextPosition; ++i)
        RxGetByte();
    for (int i = 0; i < TextLength; ++i)
        text[i] = static_cast<char>(RxGetByte());
    text[TextLength] = 0;
    return TextReply::Ok;
}

// A debug line for a text reply that did not come as a reply frame.
void TFlashWrRXCont::LogMalformedReply()
{
    const int count = std::min(RxCount(), TextReplySize);
    std::uint8_t bytes[TextReplySize];
    for (int i = 0; i < count; ++i)
        bytes[i] = RxPeek(i);
    AddLog(QStringLiteral("NG: 応答フレーム異常 : ") + HexBytes(bytes, count), false);
}

bool TFlashWrRXCont::GetRomVersion(bool show)
{
    std::uint8_t frame[16];
    frame[4] = 0x90;
    frame[5] = 0x00;
    const int length = BuildRwFrame(frame, LetterRead, 2);
    LogRwFrame(QStringLiteral("ＲＯＭのバージョン情報"), frame, length, true);
    SendBytes(frame, length);
    char text[TextLength + 1];
    switch (WaitTextReply(RwCommandTimeout, text)) {
    case TextReply::Timeout:
        AddLog(QStringLiteral("Time Over(10)"), false);
        return false;
    case TextReply::Malformed:
        LogMalformedReply();
        return false;
    case TextReply::Ok:
        break;
    }
    std::memcpy(RomVersion, text, sizeof RomVersion);
    if (show)
        AddLog(QStringLiteral("ROM Version : ") + QString::fromLatin1(RomVersion, 9), true);
    return true;
}

bool TFlashWrRXCont::GetModelName(bool show)
{
    RxFlush();
    std::uint8_t frame[16];
    frame[4] = 0x93;
    const int length = BuildRwFrame(frame, LetterRead, 1);
    LogRwFrame(QStringLiteral("機種名（ModelName）の取得"), frame, length, false);
    SendBytes(frame, length);
    char text[TextLength + 1];
    const TextReply reply = WaitTextReply(RwCommandTimeout, text);
    if (reply == TextReply::Malformed)
        LogMalformedReply();
    if (reply != TextReply::Ok)
        return false;
    std::memcpy(ModelName, text, sizeof ModelName);
    if (show)
        AddLog(QStringLiteral("Module : ") + QString::fromLatin1(ModelName, 9), true);
    return true;
}

bool TFlashWrRXCont::SetOperationMode(bool flag, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                      std::uint16_t value)
{
    std::uint8_t frame[16];
    frame[4] = flag ? 0x10 : 0x00;
    frame[5] = byte1;
    frame[6] = byte2;
    frame[7] = byte3;
    frame[8] = 0x01;
    frame[9] = static_cast<std::uint8_t>(value >> 8);
    frame[10] = static_cast<std::uint8_t>(value & 0xFF);
    const int length = BuildRwFrame(frame, LetterAct, 7);
    LogRwFrame(QStringLiteral("DousaModeSet: "), frame, length, false);
    SendBytes(frame, length);
    if (!WaitRx(RwCommandTimeout, OperationReplySize))
        return false;
    RxGetByte();
    RxGetByte();
    return RxGetByte() == ReplyAck;
}

bool TFlashWrRXCont::SetProgMode()
{
    RxFlush();
    std::uint8_t frame[24];
    frame[4] = 0x9B;
    std::memcpy(frame + GuardPosition, BuildConfig::ProgGuard, GuardDigits);
    const int length = BuildRwFrame(frame, LetterAct, 1 + GuardDigits);
    // The guard digits are a secret of the module's firmware: never logged.
    LogRwFrame(QStringLiteral("ST_PROG_MODE: "), frame, length, false, GuardPosition, GuardDigits);
    SendBytes(frame, length, GuardPosition, GuardDigits);
    if (!WaitRx(ProgModeTimeout, ProgModeReplySize)) {
        AddLog(QStringLiteral("Time Over(10)"), false);
        return false;
    }
    std::uint8_t reply[ProgModeReplySize];
    for (std::uint8_t &b : reply)
        b = RxGetByte();
    if (reply[2] == ReplyAck) {
        AddLog(QStringLiteral("ACK Recieve"), false);
        return true;
    }
    AddLog(QStringLiteral("Error"), false);
    return false;
}

bool TFlashWrRXCont::ProbeRw()
{
    try {
        if (!IsLinkOpen())
            return false;
        // The first command after a speed change may meet a module still
        // resynchronising its UART: only the second answer counts.
        SetOperationMode(false, 0, 0, 8, 0);
        if (!SetOperationMode(false, 0, 0, 8, 0))
            return false;
        return GetRomVersion(true);
    } catch (const std::exception &) {
        return false;
    }
}

bool TFlashWrRXCont::WaitRwResponse(int count)
{
    if (!WaitRx(RwCommandTimeout, count))
        return false;
    RxGetByte();
    RxGetByte();
    return RxGetByte() == ReplyAck;
}
