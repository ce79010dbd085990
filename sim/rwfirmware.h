#pragma once
// The R/W module's application firmware: the R/W command frames
//   STX 0x00 letter N data(N) ETX sum CR   (sum = low 8 bits of all bytes before it)
// answered with replies of the same shape, the reply code in place of the letter:
//   STX 0x00 code N data(N) ETX sum CR     (code 0x30 = acknowledged)
// except the program-mode answer, which the firmware sends in the short form
// STX 0x00 code ETX sum CR just before it restarts.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace devsim::detail {

class Module;

class RwFirmware {
public:
    explicit RwFirmware(Module &module) : m(module) {}
    void reset() {}
    // Handles at most one frame (or skips noise) from the front of buf and
    // returns how many bytes it used; 0 = the frame is not complete yet.
    int step(const QByteArray &buf);

    static QByteArray replyFrame(std::uint8_t code, const QByteArray &data);
    static QByteArray shortReply(std::uint8_t code);

    static constexpr std::uint8_t kAck = 0x30;
    static constexpr std::uint8_t kRefused = 0x31;
    static constexpr std::uint8_t kBadSum = 0x32;
    static constexpr std::uint8_t kUnknown = 0x33;

private:
    void handle(const QByteArray &frame);
    void operationMode(const QByteArray &data, QString *outcome);
    void progMode(const QByteArray &data, QString *outcome);
    // keepOldData: a write is judged and acknowledged but not stored.
    void eeprom(char letter, const QByteArray &data, bool keepOldData, QString *outcome);
    void refuse(const QString &command, std::uint8_t code, QString *outcome);

    Module &m;
};

} // namespace devsim::detail
