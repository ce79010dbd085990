#pragma once
// The R/W module's own command frames over a link:
//   02 00 <letter> <N> <N data bytes> 03 <sum> 0D
// the version and model reads, the operation mode, the program mode with its
// guard digits, and the EEPROM maintenance commands.

#include "core/link/moduletiming.h"

#include <QString>
#include <cstdint>

class Link;

namespace Rw {
constexpr std::uint8_t STX = 0x02, ETX = 0x03, CR = 0x0D;
constexpr std::uint8_t LetterAct = 0x4E;  // 'N': set or act
constexpr std::uint8_t LetterRead = 0x4F; // 'O': read
constexpr std::uint8_t ReplyAck = 0x30;

enum Command : std::uint8_t {
    CmdOperationMode = 0x00, // 0x10 with the flag
    CmdEepromInit = 0x71,
    CmdEepromReadWrite = 0x83,
    CmdRomVersion = 0x90,
    CmdModelName = 0x93,
    CmdProgMode = 0x9B,
};
} // namespace Rw

class RwProtocol {
public:
    static constexpr int TextLength = 9;

    // `timing` (its time-outs) must outlive the protocol.
    explicit RwProtocol(Link &link, const ModuleTiming &timing = ModuleTiming::production())
        : link_(link), timing_(&timing)
    {
    }
    void setTiming(const ModuleTiming &timing) { timing_ = &timing; }

    // Whether frames are logged (title and dump): the transmit display
    // switch, apart from the debug display.
    void setFrameLog(bool on) { frameLog_ = on; }

    // Sum of bytes 0 .. N+4 of a frame.
    static std::uint8_t frameSum(const std::uint8_t *frame);
    // Puts STX, 0x00, letter and N around the `n` data bytes at frame[4]
    // and appends ETX, the sum and CR; returns the frame length n + 7.
    static int buildFrame(std::uint8_t *frame, std::uint8_t letter, int n);

    // The nine characters (and a terminating 0) into `text`.
    bool readRomVersion(bool show, char (&text)[TextLength + 1]);
    bool readModelName(bool show, char (&text)[TextLength + 1]);
    bool setOperationMode(bool flag, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3,
                          std::uint16_t value);
    bool setProgMode();
    // Two operation mode commands (only the second counts), then the
    // version, on an open link only.
    bool probe(char (&version)[TextLength + 1]);
    // `count` reply bytes whose third is the acknowledgement.
    bool waitResponse(int count);

    // Malformed: not a text reply (no STX with a length that holds the
    // text). SumMismatch: a text reply whose sum is wrong, from
    // waitTextReply only; requestText() then reads again, and takes the
    // first text when no better one comes.
    enum class TextReply { Ok, Timeout, Malformed, SumMismatch };
    TextReply waitTextReply(int timeoutMs, char *text); // text: 10 bytes
    // Sends the request (again while the sum is wrong) and reads the text.
    TextReply requestText(const std::uint8_t *frame, int length, char *text);
    void logMalformedReply();

    bool eepromInit(bool scanMode);
    bool eepromRead(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer);
    bool eepromWrite(std::uint8_t area, std::uint8_t count, const std::uint8_t *words);

    // Title and dump of a frame; bytes [maskFrom, maskFrom + maskCount) as
    // "**", and with them the frame's sum. The dump of the version request
    // is a forced line.
    void logFrame(const QString &title, const std::uint8_t *frame, int length, bool forceDump, int maskFrom = -1,
                  int maskCount = 0);

private:
    Link &link_;
    const ModuleTiming *timing_;
    bool frameLog_ = true;
};
