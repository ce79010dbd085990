#include "core/rw/rwprotocol.h"

#include "core/link/link.h"
#include "core/text/displaytext.h"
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

// Waits for the reply to a version or model request and takes its nine
// characters, bytes 5 to 13, from any reply of 17 bytes or more, whatever its
// reply code, sum or trailer: a firmware that answers with another code, or
// pads its frame, still has its text read. The one guard is on what a boot
// program still waiting after a lost restart sends instead: its bytes never
// begin with STX followed by a length byte that holds the command echo and
// the nine characters, so they do not pass as a version.
// The sum is judged where the frame puts it (byte 5 + N), once the frame has
// come whole before the read's time-out; it does not decide: a right sum is
// Ok, a wrong one SumMismatch (requestText() reads again), a frame whose
// sum never came is taken as it is.
RwProtocol::TextReply RwProtocol::waitTextReply(int timeoutMs, char *text)
{
    ReceiveRing &ring = link_.ring();
    const Deadline deadline(link_.clock(), std::uint32_t(timeoutMs));
    if (!link_.waitForBytes(TextReplySize, deadline))
        return TextReply::Timeout;
    // The reply starts at cell 0: sending the request emptied the ring.
    const int length = ring.cell(3);
    if (ring.cell(0) != Rw::STX || length < TextDataMin)
        return TextReply::Malformed;
    if (ring.cell(2) != Rw::ReplyAck)
        link_.log(QStringLiteral("応答コード : %1").arg(ring.cell(2), 2, 16, QLatin1Char('0')).toUpper());
    for (int i = 0; i < TextLength; ++i)
        text[i] = static_cast<char>(ring.cell(TextPosition + i));
    text[TextLength] = 0;
    // Bytes 0..13 are taken as the reply's reader always has; the rest of
    // the frame stays until the next command empties the ring.
    auto taken = [&ring] {
        for (int i = 0; i < TextPosition + TextLength; ++i)
            ring.take();
        return TextReply::Ok;
    };
    // A longer frame than usual: its sum comes after the 17 bytes.
    const int sumAt = 5 + length;
    if (sumAt >= ring.count() && !link_.waitForBytes(sumAt + 1, deadline))
        return taken();
    std::uint8_t sum = 0;
    for (int i = 0; i < sumAt; ++i)
        sum = static_cast<std::uint8_t>(sum + ring.cell(i));
    if (ring.cell(sumAt) != sum)
        return TextReply::SumMismatch;
    return taken();
}

// Sends a version or model request and reads the text of its reply. Our
// firmware sums its replies as it wants our requests summed, so a right sum
// is taken at once. A wrong sum is either a byte damaged on the line or a
// firmware that sums its replies its own way: the request is sent again (at
// most twice more) and a text that two reads give alike is taken, or one
// with a right sum, so a damaged byte is not shown as the version when a
// better read is to be had. Otherwise the first text stands, as a single
// read would have taken it: a further read that times out, is not a text
// reply or never repeats a text does not refuse the module.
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
        if (outcome != TextReply::SumMismatch) {
            if (read == 0)
                return outcome;
            break;
        }
        for (int earlier = 0; earlier < read; ++earlier) {
            if (std::memcmp(seen[earlier], seen[read], TextLength) == 0) {
                std::memcpy(text, seen[read], TextLength + 1);
                return TextReply::Ok;
            }
        }
    }
    std::memcpy(text, seen[0], TextLength + 1);
    return TextReply::Ok;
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
