// Boot-mode checksum, frame sending and the waits that turn the bytes in the
// receive ring into an outcome: acknowledged, framed response, status byte,
// or failed.

#include "flashwrrxcont.h"

#include "../eventpump.h"
#include "../ticktimer.h"

#include <QString>

namespace {

// Runs polling passes until `count` bytes are unread or the controller's
// clock (started by the caller) reports `timeoutMs`. The clock is not
// restarted here, so the two phases of a wait share one time-out.
bool pollForBytes(const TFlashWrRXCont &cont, int count, int timeoutMs)
{
    for (;;) {
        EventPump::Pump(10);
        if (cont.RxCount() >= count)
            return true;
        EventPump::ProcessEvents();
        if (TickTimer(1, static_cast<std::uint32_t>(timeoutMs)))
            return false;
    }
}

// The byte `offset` places after the oldest unread one, left in the ring.
// Every command empties the ring before it sends, so this is storage cell
// `offset` of the reply.
std::uint8_t peekUnread(const TFlashWrRXCont &cont, int offset)
{
    return cont.RxPeek((cont.RxReadIndex + offset) % TFlashWrRXCont::RxRingSize);
}

QString errorCodeLine(std::uint8_t code)
{
    return QStringLiteral("エラーコード: ") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

std::uint8_t TFlashWrRXCont::BootSum(const std::uint8_t *data, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

void TFlashWrRXCont::SendBootFrame(const std::uint8_t *frame, int count, int maskFrom, int maskCount)
{
    RxFlush();
    SendBytes(frame, count, maskFrom, maskCount);
}

bool TFlashWrRXCont::WaitAck(std::uint8_t expected, int timeoutMs)
{
    TickTimer(0, static_cast<std::uint32_t>(timeoutMs));
    if (!pollForBytes(*this, 1, timeoutMs))
        return false;
    if (RxGetByte() == expected)
        return true;
    // An error reply: its second byte is the boot program's error code.
    if (pollForBytes(*this, 1, timeoutMs))
        AddLog(errorCodeLine(RxGetByte()), false);
    return false;
}

bool TFlashWrRXCont::WaitResponse(std::uint8_t code, int timeoutMs, std::uint8_t *buffer, int &length)
{
    TickTimer(0, static_cast<std::uint32_t>(timeoutMs));
    if (!pollForBytes(*this, 2, timeoutMs))
        return false;
    // Judge the head in place: a wrong code (error reply or stray byte)
    // fails at once without waiting for bytes that may never come.
    if (peekUnread(*this, 0) != code)
        return false;
    const int total = peekUnread(*this, 1) + 3; // size byte is unsigned: at most 258
    if (!pollForBytes(*this, total, timeoutMs))
        return false;
    length = total;
    for (int i = 0; i < total; ++i)
        buffer[i] = RxGetByte();
    return BootSum(buffer, total - 1) == buffer[total - 1];
}

bool TFlashWrRXCont::WaitLongResponse(std::uint8_t code, int timeoutMs, int &length)
{
    TickTimer(0, static_cast<std::uint32_t>(timeoutMs));
    if (!pollForBytes(*this, 5, timeoutMs))
        return false;
    if (peekUnread(*this, 0) != code)
        return false;
    const std::uint32_t size = (std::uint32_t(peekUnread(*this, 1)) << 24)
                               | (std::uint32_t(peekUnread(*this, 2)) << 16)
                               | (std::uint32_t(peekUnread(*this, 3)) << 8) | std::uint32_t(peekUnread(*this, 4));
    // A response that cannot fit ResponseBuffer is refused before anything
    // is copied; nothing we send asks for more than 256 data bytes.
    if (size > std::uint32_t(ResponseBufferSize - 6))
        return false;
    const int total = int(size) + 6;
    if (!pollForBytes(*this, total, timeoutMs))
        return false;
    length = total;
    for (int i = 0; i < total; ++i)
        ResponseBuffer[i] = RxGetByte();
    return BootSum(ResponseBuffer, total - 1) == ResponseBuffer[total - 1];
}

bool TFlashWrRXCont::WaitStatusByte(int timeoutMs, std::uint8_t &value)
{
    TickTimer(0, static_cast<std::uint32_t>(timeoutMs));
    if (!pollForBytes(*this, 1, timeoutMs))
        return false;
    value = RxGetByte();
    if (value != 0xF1)
        return true;
    if (!pollForBytes(*this, 1, timeoutMs))
        return false;
    value = RxGetByte();
    AddLog(errorCodeLine(value), false);
    return false;
}

bool TFlashWrRXCont::SendCommand(std::uint8_t command, std::uint8_t expected)
{
    SendBootFrame(&command, 1);
    return WaitAck(expected, BootCommandTimeout);
}

bool TFlashWrRXCont::Inquire(std::uint8_t command, std::uint8_t code, std::uint8_t *buffer, int &length)
{
    SendBootFrame(&command, 1);
    return WaitResponse(code, BootCommandTimeout, buffer, length);
}
