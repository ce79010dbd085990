// EEPROM maintenance commands of the R/W firmware, on the R/W frame.

#include "core/rw/rwprotocol.h"

#include "core/link/link.h"

#include <cstring>
#include <vector>

namespace {

constexpr int ShortReplySize = 8;
constexpr int MaxDataBytes = 255; // N is one byte

// An area not listed gives an empty title; logFrame then skips the title line but still dumps the
// frame.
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

bool RwProtocol::eepromInit(bool scanMode)
{
    std::uint8_t frame[16];
    frame[4] = Rw::CmdEepromInit;
    int n = 1;
    // n starts at 1 for the command byte; scan mode puts 0x01 at frame[5] and makes n 2, so the
    // frame grows from 8 bytes to 9.
    if (scanMode)
        frame[4 + n++] = 0x01;
    const int length = buildFrame(frame, Rw::LetterAct, n);
    logFrame(QStringLiteral("EEPROM_INIT_CMD: "), frame, length, false);
    link_.send(frame, length);
    return waitResponse(ShortReplySize);
}

// `buffer` must hold 2 * count bytes; it is written only after the acknowledgement and the three
// echoes match, so a failed read leaves it unchanged.
bool RwProtocol::eepromRead(std::uint8_t area, std::uint8_t count, std::uint8_t *buffer)
{
    std::uint8_t frame[16];
    frame[4] = Rw::CmdEepromReadWrite;
    frame[5] = area;
    frame[6] = 0x01;
    frame[7] = count;
    const int length = buildFrame(frame, Rw::LetterRead, 4);
    logFrame(readTitle(area), frame, length, false);
    link_.send(frame, length);
    // Reply: 3 bytes up to the reply code, an unchecked byte, the echoes
    // 0x83 0x01 count, the words, then the trailer.
    if (!waitResponse(2 * count + 10))
        return false;
    ReceiveRing &ring = link_.ring();
    // waitResponse has already taken reply bytes 0..2, so this drops byte 3.
    ring.take();
    const std::uint8_t echoCommand = ring.take();
    const std::uint8_t echoOne = ring.take();
    const std::uint8_t echoCount = ring.take();
    if (echoCommand != Rw::CmdEepromReadWrite || echoOne != 0x01 || echoCount != count)
        return false;
    for (int i = 0; i < 2 * count; ++i)
        buffer[i] = ring.take();
    // With count 4, 18 bytes were awaited and 3 + 4 + 8 taken; the 3 trailer bytes stay in the
    // ring.
    return true;
}

bool RwProtocol::eepromWrite(std::uint8_t area, std::uint8_t count, const std::uint8_t *words)
{
    // Command, area, 0x01 and count precede the words: count 125 gives 254 and passes, 126 gives
    // 256 and is refused before anything is sent.
    const int n = 2 * count + 4;
    if (n > MaxDataBytes)
        return false; // cannot be framed: the length byte would wrap
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(n) + 7);
    frame[4] = Rw::CmdEepromReadWrite;
    frame[5] = area;
    frame[6] = 0x01;
    frame[7] = count;
    std::memcpy(frame.data() + 8, words, static_cast<std::size_t>(2 * count));
    const int length = buildFrame(frame.data(), Rw::LetterAct, n);
    logFrame(writeTitle(area), frame.data(), length, false);
    link_.send(frame.data(), length);
    // True means eight bytes came in time with the acknowledgement code third; the words are not
    // read back.
    return waitResponse(ShortReplySize);
}
