#include "rwprotocol.h"

#include "../link/link.h"
#include "../text/displaytext.h"
#include "buildconfig.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr int TextReplySize = 17; // ROM version and model name
constexpr int TextPosition = 5;   // the nine characters are reply bytes 5..13
// Data bytes a text reply needs so that its text lies inside the data
// field: the command echo at byte 4, then the nine characters.
constexpr int TextDataMin = TextPosition - 4 + RwProtocol::TextLength;
constexpr int OperationReplySize = 7;
constexpr int ProgModeReplySize = 6;
constexpr int GuardDigits = 9;
constexpr int GuardPosition = 5; // frame position of the first guard digit

} // namespace

std::uint8_t RwProtocol::frameSum(const std::uint8_t *frame)
{
    std::uint8_t sum = 0;
    const int last = frame[3] + 4;
    for (int i = 0; i <= last; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum;
}

int RwProtocol::buildFrame(std::uint8_t *frame, std::uint8_t letter, int n)
{
    frame[0] = Rw::STX;
    frame[1] = 0x00;
    frame[2] = letter;
    frame[3] = static_cast<std::uint8_t>(n);
    frame[4 + n] = Rw::ETX;
    frame[5 + n] = frameSum(frame);
    frame[6 + n] = Rw::CR;
    return n + 7;
}

void RwProtocol::logFrame(const QString &title, const std::uint8_t *frame, int length, bool forceDump, int maskFrom,
                          int maskCount)
{
    if (!frameLog_)
        return;
    if (!title.isEmpty())
        link_.log(title);
    // The sum sits just before the CR (see buildFrame).
    link_.log(Link::hexBytes(frame, length, maskFrom, maskCount, length - 2), forceDump);
}

// Waits for a reply shaped like an R/W reply frame that carries a nine-
// character text: 02 at byte 0, the acknowledgement 0x30 at byte 2, a length
// byte N large enough to hold the text, and 03 and 0D where N puts them
// (byte 4 + N and byte 6 + N; the usual reply is 17 bytes with N = 10).
// Anything else is not the module's application answering: a boot program
// still waiting after a lost restart answers a version request with error
// bytes, and those must never pass as a version. Byte 1 and the command echo
// are left alone, as the program has never relied on them.
// The sum is judged but does not decide: a reply whose sum is right is Ok
// (its bytes 0..13 taken); one whose sum is wrong is SumMismatch, with the
// text copied out and the reply left in the ring. requestText() decides.
RwProtocol::TextReply RwProtocol::waitTextReply(int timeoutMs, char *text)
{
    ReceiveRing &ring = link_.ring();
    const Deadline deadline(link_.clock(), std::uint32_t(timeoutMs));
    if (!link_.waitForBytes(TextReplySize, deadline))
        return TextReply::Timeout;
    // The reply starts at cell 0: sending the request emptied the ring.
    const int length = ring.cell(3);
    if (ring.cell(0) != Rw::STX || ring.cell(2) != Rw::ReplyAck || length < TextDataMin)
        return TextReply::Malformed;
    // A longer frame than usual: its trailer comes after the 17 bytes.
    if (length + 7 > TextReplySize && !link_.waitForBytes(length + 7, timeoutMs))
        return TextReply::Timeout;
    if (ring.cell(4 + length) != Rw::ETX || ring.cell(6 + length) != Rw::CR)
        return TextReply::Malformed;
    std::uint8_t sum = 0;
    for (int i = 0; i <= 4 + length; ++i)
        sum = static_cast<std::uint8_t>(sum + ring.cell(i));
    if (ring.cell(5 + length) != sum) {
        for (int i = 0; i < TextLength; ++i)
            text[i] = static_cast<char>(ring.cell(TextPosition + i));
        text[TextLength] = 0;
        return TextReply::SumMismatch;
    }
    // Take bytes 0..13 as the reply's reader always has; the rest of the
    // frame stays until the next command empties the ring.
    for (int i = 0; i < TextPosition; ++i)
        ring.take();
    for (int i = 0; i < TextLength; ++i)
        text[i] = static_cast<char>(ring.take());
    text[TextLength] = 0;
    return TextReply::Ok;
}

// Sends a version or model request and reads the text of its reply. Our
// firmware sums its replies as it wants our requests summed, so a right sum
// is taken at once. A wrong sum is either a byte damaged on the line or a
// firmware that sums its replies its own way: the request is sent again (at
// most twice more) and a text that two reads give alike is taken, so a
// damaged byte is not shown as the version while such a firmware still
// works. Only a text that never repeats (or a time-out, or a reply that is
// not a text frame, on any read) fails.
RwProtocol::TextReply RwProtocol::requestText(const std::uint8_t *frame, int length, char *text)
{
    constexpr int MaxReads = 3;
    char seen[MaxReads][TextLength + 1];
    for (int read = 0; read < MaxReads; ++read) {
        link_.send(frame, length);
        const TextReply outcome = waitTextReply(timing_->rwCommandTimeout, seen[read]);
        if (outcome == TextReply::Ok) {
            std::memcpy(text, seen[read], TextLength + 1);
            return outcome;
        }
        if (outcome != TextReply::SumMismatch)
            return outcome;
        for (int earlier = 0; earlier < read; ++earlier) {
            if (std::memcmp(seen[earlier], seen[read], TextLength) == 0) {
                std::memcpy(text, seen[read], TextLength + 1);
                return TextReply::Ok;
            }
        }
    }
    return TextReply::SumMismatch;
}

void RwProtocol::logMalformedReply()
{
    const ReceiveRing &ring = link_.ring();
    const int count = std::min(ring.count(), TextReplySize);
    std::uint8_t bytes[TextReplySize];
    for (int i = 0; i < count; ++i)
        bytes[i] = ring.cell(i);
    link_.log(QStringLiteral("NG: 応答フレーム異常 : ") + Link::hexBytes(bytes, count));
}

bool RwProtocol::readRomVersion(bool show, char (&text)[TextLength + 1])
{
    std::uint8_t frame[16];
    frame[4] = Rw::CmdRomVersion;
    frame[5] = 0x00;
    const int length = buildFrame(frame, Rw::LetterRead, 2);
    logFrame(QStringLiteral("ＲＯＭのバージョン情報"), frame, length, true);
    char reply[TextLength + 1];
    switch (requestText(frame, length, reply)) {
    case TextReply::Timeout:
        link_.log(QStringLiteral("Time Over(10)"));
        return false;
    case TextReply::Malformed:
    case TextReply::SumMismatch:
        logMalformedReply();
        return false;
    case TextReply::Ok:
        break;
    }
    std::memcpy(text, reply, sizeof text);
    if (show)
        link_.log(QStringLiteral("ROM Version : ") + DisplayText::fromDevice(text, TextLength), true);
    return true;
}

bool RwProtocol::readModelName(bool show, char (&text)[TextLength + 1])
{
    link_.ring().clear();
    std::uint8_t frame[16];
    frame[4] = Rw::CmdModelName;
    const int length = buildFrame(frame, Rw::LetterRead, 1);
    logFrame(QStringLiteral("機種名（ModelName）の取得"), frame, length, false);
    char reply[TextLength + 1];
    const TextReply outcome = requestText(frame, length, reply);
    if (outcome == TextReply::Malformed || outcome == TextReply::SumMismatch)
        logMalformedReply();
    if (outcome != TextReply::Ok)
        return false;
    std::memcpy(text, reply, sizeof text);
    if (show)
        link_.log(QStringLiteral("Module : ") + DisplayText::fromDevice(text, TextLength), true);
    return true;
}

bool RwProtocol::setOperationMode(bool flag, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                                  std::uint16_t value)
{
    std::uint8_t frame[16];
    frame[4] = flag ? 0x10 : Rw::CmdOperationMode;
    frame[5] = byte1;
    frame[6] = byte2;
    frame[7] = byte3;
    frame[8] = 0x01;
    frame[9] = static_cast<std::uint8_t>(value >> 8);
    frame[10] = static_cast<std::uint8_t>(value & 0xFF);
    const int length = buildFrame(frame, Rw::LetterAct, 7);
    logFrame(QStringLiteral("DousaModeSet: "), frame, length, false);
    link_.send(frame, length);
    return waitResponse(OperationReplySize);
}

bool RwProtocol::setProgMode()
{
    link_.ring().clear();
    std::uint8_t frame[24];
    frame[4] = Rw::CmdProgMode;
    std::memcpy(frame + GuardPosition, BuildConfig::ProgGuard, GuardDigits);
    const int length = buildFrame(frame, Rw::LetterAct, 1 + GuardDigits);
    // The guard digits are a secret of the module's firmware: never logged,
    // nor is the frame's sum, which would give away their digit sum.
    logFrame(QStringLiteral("ST_PROG_MODE: "), frame, length, false, GuardPosition, GuardDigits);
    link_.send(frame, length, GuardPosition, GuardDigits, length - 2);
    if (!link_.waitForBytes(ProgModeReplySize, timing_->rwProgModeTimeout)) {
        link_.log(QStringLiteral("Time Over(10)"));
        return false;
    }
    std::uint8_t reply[ProgModeReplySize];
    for (std::uint8_t &b : reply)
        b = link_.ring().take();
    if (reply[2] == Rw::ReplyAck) {
        link_.log(QStringLiteral("ACK Recieve"));
        return true;
    }
    link_.log(QStringLiteral("Error"));
    return false;
}

bool RwProtocol::probe(char (&version)[TextLength + 1])
{
    try {
        if (!link_.isOpen())
            return false;
        // The first command after a speed change may meet a module still
        // resynchronising its UART: only the second answer counts.
        setOperationMode(false, 0, 0, 8, 0);
        if (!setOperationMode(false, 0, 0, 8, 0))
            return false;
        return readRomVersion(true, version);
    } catch (const std::exception &) {
        return false;
    }
}

bool RwProtocol::waitResponse(int count)
{
    if (!link_.waitForBytes(count, timing_->rwCommandTimeout))
        return false;
    ReceiveRing &ring = link_.ring();
    ring.take();
    ring.take();
    return ring.take() == Rw::ReplyAck;
}
