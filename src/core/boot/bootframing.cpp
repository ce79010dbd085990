// Boot-mode framing: sending a frame and the waits that turn the bytes in
// the receive ring into an outcome: acknowledged, framed response, status
// byte, or failed.

#include "core/boot/bootprotocol.h"

#include "core/link/link.h"

#include <iterator>

namespace {

struct InquiryCodes {
    Inquiry which;
    std::uint8_t command;
    std::uint8_t response;
};

constexpr InquiryCodes kInquiries[] = {
    {Inquiry::SupportedDevices, Boot::CmdInquireDevices, Boot::RespDevices},
    {Inquiry::ClockModes, Boot::CmdInquireClockModes, Boot::RespClockModes},
    {Inquiry::MultiplicationRatios, Boot::CmdInquireRatios, Boot::RespRatios},
    {Inquiry::OperatingFrequencies, Boot::CmdInquireFrequencies, Boot::RespFrequencies},
    {Inquiry::UserBootArea, Boot::CmdInquireUserBootArea, Boot::RespUserBootArea},
    {Inquiry::UserArea, Boot::CmdInquireUserArea, Boot::RespUserArea},
    {Inquiry::WriteSize, Boot::CmdInquireWriteSize, Boot::RespWriteSize},
    {Inquiry::DataAreaAvailability, Boot::CmdInquireDataAreaAvailability, Boot::RespDataAreaAvailability},
    {Inquiry::DataArea, Boot::CmdInquireDataArea, Boot::RespDataArea},
    {Inquiry::BootProgramStatus, Boot::CmdInquireBootStatus, Boot::RespBootStatus},
    {Inquiry::UserBootAreaSum, Boot::CmdUserBootAreaSumCheck, Boot::RespUserBootAreaSum},
    {Inquiry::UserAreaSum, Boot::CmdUserAreaSumCheck, Boot::RespUserAreaSum},
    {Inquiry::DataAreaSum, Boot::CmdDataAreaSumCheck, Boot::RespDataAreaSum},
};

// Takes a whole framed reply of `total` bytes into `out`; true when its
// checksum is right.
bool takeFrame(ReceiveRing &ring, std::uint8_t *out, int total)
{
    for (int i = 0; i < total; ++i)
        out[i] = ring.take();
    return Boot::checksum(out, total - 1) == out[total - 1];
}

} // namespace

BootProtocol::BootProtocol(Link &link, const ModuleTiming &timing)
    : link_(link), timing_(&timing), device_(&deviceFor(CpuRX231))
{
}

void BootProtocol::sendFrame(const std::uint8_t *frame, int count, int maskFrom, int maskCount, int maskSumAt)
{
    link_.send(frame, count, maskFrom, maskCount, maskSumAt);
}

bool BootProtocol::pollForBytes(int count, const Deadline &deadline)
{
    return link_.waitForBytes(count, deadline);
}

void BootProtocol::logErrorCode(std::uint8_t code)
{
    link_.log(QStringLiteral("エラーコード: ") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper());
}

bool BootProtocol::waitAck(std::uint8_t expected, int timeoutMs)
{
    const Deadline deadline(link_.clock(), timeoutMs);
    if (!pollForBytes(1, deadline))
        return false;
    if (link_.ring().take() == expected)
        return true;
    // An error reply: its second byte is the boot program's error code.
    if (pollForBytes(1, deadline))
        logErrorCode(link_.ring().take());
    return false;
}

bool BootProtocol::waitResponse(std::uint8_t code, int timeoutMs, std::uint8_t *buffer, int &length)
{
    const Deadline deadline(link_.clock(), timeoutMs);
    ReceiveRing &ring = link_.ring();
    if (!pollForBytes(2, deadline))
        return false;
    // Judge the head in place: a wrong code (error reply or stray byte)
    // fails at once without waiting for bytes that may never come.
    if (ring.peekUnread(0) != code)
        return false;
    const int total = ring.peekUnread(1) + 3; // size byte is unsigned: at most 258
    if (!pollForBytes(total, deadline))
        return false;
    length = total;
    return takeFrame(ring, buffer, total);
}

bool BootProtocol::waitLongResponse(std::uint8_t code, int timeoutMs, int &length)
{
    const Deadline deadline(link_.clock(), timeoutMs);
    ReceiveRing &ring = link_.ring();
    if (!pollForBytes(5, deadline))
        return false;
    if (ring.peekUnread(0) != code)
        return false;
    const std::uint32_t size = (std::uint32_t(ring.peekUnread(1)) << 24) | (std::uint32_t(ring.peekUnread(2)) << 16)
                               | (std::uint32_t(ring.peekUnread(3)) << 8) | std::uint32_t(ring.peekUnread(4));
    // A response that cannot fit the buffer is refused before anything is
    // copied; nothing we send asks for more than 256 data bytes.
    if (size > std::uint32_t(ResponseBufferSize - 6))
        return false;
    const int total = int(size) + 6;
    if (!pollForBytes(total, deadline))
        return false;
    length = total;
    return takeFrame(ring, response_, total);
}

bool BootProtocol::waitStatusByte(int timeoutMs, std::uint8_t &value)
{
    const Deadline deadline(link_.clock(), timeoutMs);
    if (!pollForBytes(1, deadline))
        return false;
    value = link_.ring().take();
    if (value != Boot::StatusError)
        return true;
    if (!pollForBytes(1, deadline))
        return false;
    value = link_.ring().take();
    logErrorCode(value);
    return false;
}

bool BootProtocol::command(std::uint8_t opcode, std::uint8_t expected)
{
    sendFrame(&opcode, 1);
    return waitAck(expected, timing_->bootCommandTimeout);
}

bool BootProtocol::inquire(std::uint8_t opcode, std::uint8_t code, std::uint8_t *buffer, int &length)
{
    sendFrame(&opcode, 1);
    return waitResponse(code, timing_->bootCommandTimeout, buffer, length);
}

bool BootProtocol::inquire(Inquiry which, std::uint8_t *buffer, int &length)
{
    for (const InquiryCodes &q : kInquiries)
        if (q.which == which)
            return inquire(q.command, q.response, buffer, length);
    return false;
}
