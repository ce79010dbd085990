/*
 * Plays the application firmware's side of the serial protocol. step cuts one piece off the front
 * of the received bytes and returns how many of them are used up, with 0 meaning that more must
 * arrive first. A complete frame goes to handle, which checks its sum, identifies the command,
 * asks for a fault rule and then carries the command out and answers through Module::reply.
 * progMode and eeprom send nothing themselves: they leave an outcome text, and handle picks the
 * acknowledgement or the refusal by its wording, so those texts are more than trace output.
 */
#include "rwfirmware.h"
#include "checks.h"
#include "module.h"

namespace devsim::detail {

namespace {
constexpr char kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
constexpr char kSet = 'N', kRead = 'O';
constexpr std::uint8_t kOpFlagOff = 0x00, kOpFlagOn = 0x10;
constexpr std::uint8_t kRomVersion = 0x90, kModelName = 0x93, kProgMode = 0x9B;
constexpr std::uint8_t kEepromInit = 0x71, kEepromData = 0x83;
constexpr char kOperationMode[] = {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00};
} // namespace

// Builds STX, 0, code, length, data, ETX, sum, CR. The code is thus at index 2 and the data begins
// at index 4, which the corruptIndex values passed to reply rely on. The length is a single byte,
// so data may not exceed 255 bytes.
QByteArray RwFirmware::replyFrame(std::uint8_t code, const QByteArray &data)
{
    QByteArray f;
    f.append(kStx);
    f.append('\0');
    f.append(char(code));
    f.append(char(data.size()));
    f.append(data);
    f.append(kEtx);
    // Taken over everything appended so far, STX and ETX included, so it has to come after ETX and
    // before CR.
    f.append(char(plainSum8(f.constData(), int(f.size()))));
    f.append(kCr);
    return f;
}

// The form without length and data, six bytes in all, used for the answers to the program mode
// command.
QByteArray RwFirmware::shortReply(std::uint8_t code)
{
    QByteArray f;
    f.append(kStx);
    f.append('\0');
    f.append(char(code));
    f.append(kEtx);
    f.append(char(plainSum8(f.constData(), int(f.size()))));
    f.append(kCr);
    return f;
}

// Expects at least one byte in buf, as it reads buf[0] at once.
int RwFirmware::step(const QByteArray &buf)
{
    // Bytes before the next STX are dropped in one go; without an STX the whole buffer goes.
    if (buf[0] != kStx) {
        int next = int(buf.indexOf(kStx));
        if (next < 0)
            next = int(buf.size());
        m.trace.log("rw", "in", QStringLiteral("noise"), buf.left(next), QStringLiteral("ignored"));
        return next;
    }
    if (buf.size() >= 2 && buf[1] != 0)
        return 1; // not a frame start after all
    // The length byte is at index 3, so nothing can be decided with fewer than four bytes.
    if (buf.size() < 4)
        return 0;
    // Through unsigned char, because a length of 0x80 or more would be negative where char is
    // signed.
    const int n = static_cast<unsigned char>(buf[3]);
    // Four bytes come before the data and ETX, sum and CR after it: a program mode command with
    // ten data bytes is 17 bytes long.
    const int total = n + 7;
    if (buf.size() < total)
        return 0;
    const QByteArray frame = buf.left(total);
    if (frame[4 + n] != kEtx || frame[6 + n] != kCr) {
        m.trace.log("rw", "in", QStringLiteral("malformed"), frame.left(16), QStringLiteral("ignored"));
        // Drops just the STX and not the supposed frame, since its length byte cannot be relied on
        // and a real frame may begin among the bytes that follow.
        return 1;
    }
    handle(frame);
    return total;
}

// Answers at once and without a fault rule, so a refusal sent from here is not corrupted or
// delayed by one. It overwrites *outcome, so a caller that wants to add a detail does so
// afterwards.
void RwFirmware::refuse(const QString &command, std::uint8_t code, QString *outcome)
{
    *outcome = QStringLiteral("refused %1").arg(code, 2, 16, QLatin1Char('0'));
    m.reply("rw", command, replyFrame(code, {}), std::nullopt, 2);
}

void RwFirmware::handle(const QByteArray &frame)
{
    const int n = static_cast<unsigned char>(frame[3]);
    const char letter = frame[2];
    const QByteArray data = frame.mid(4, n);
    // 0xFF matches none of the opcodes below, so a frame without data ends up as unknown. Past
    // that point data[0] is known to exist.
    const std::uint8_t op = n > 0 ? std::uint8_t(data[0]) : 0xFF;
    QString outcome;

    // Checked before the command is looked at, so a damaged frame does not count as an event for
    // any fault rule; an unknown command returns before that point too.
    if (std::uint8_t(frame[5 + n]) != plainSum8(frame.constData(), 5 + n)) {
        m.trace.countFrame(QStringLiteral("rw.badSum"));
        refuse(QStringLiteral("badSum"), kBadSum, &outcome);
        m.trace.log("rw", "in", QStringLiteral("badSum"), frame, outcome);
        return;
    }

    QString name;
    // Stays as it is for the three EEPROM commands, which set only the name: one rule for RwEeprom
    // counts initialisations, reads and writes together.
    EventKind kind = EventKind::RwEeprom;
    if (letter == kSet && (op == kOpFlagOff || op == kOpFlagOn)) {
        name = QStringLiteral("operationMode");
        kind = EventKind::RwOperationMode;
    } else if (letter == kSet && op == kProgMode) {
        name = QStringLiteral("progMode");
        kind = EventKind::RwProgMode;
    } else if (letter == kRead && op == kRomVersion) {
        name = QStringLiteral("romVersion");
        kind = EventKind::RwRomVersion;
    } else if (letter == kRead && op == kModelName) {
        name = QStringLiteral("modelName");
        kind = EventKind::RwModelName;
    } else if (letter == kSet && op == kEepromInit) {
        name = QStringLiteral("eepromInit");
    } else if (letter == kRead && op == kEepromData) {
        name = QStringLiteral("eepromRead");
    } else if (letter == kSet && op == kEepromData) {
        name = QStringLiteral("eepromWrite");
    } else {
        m.trace.countFrame(QStringLiteral("rw.unknown"));
        refuse(QStringLiteral("unknown"), kUnknown, &outcome);
        m.trace.log("rw", "in", QStringLiteral("unknown"), frame, outcome);
        return;
    }
    m.trace.countFrame(QStringLiteral("rw.") + name);
    // Asking moves the rules' counters on, so this must happen exactly once per accepted command.
    const auto fault = m.faultFor(kind);
    const QString shownFrame = name; // the guard digits stay out of the trace
    // The sum goes too: it would give the guard's digit sum away.
    const QByteArray shownBytes =
        kind == EventKind::RwProgMode ? frame.left(5) + QByteArray(9, '*') + frame.mid(14, 1) + '*' + frame.mid(16) : frame;
    if (m.preempt(fault, &outcome)) {
        m.trace.log("rw", "in", shownFrame, shownBytes, outcome);
        return;
    }
    // The command itself is not carried out: nothing is stored and no restart follows. A rule
    // without a code has 0 here and gets kRefused instead. Program mode keeps its short reply
    // form.
    if (fault && fault->action == FaultAction::ErrorReply) {
        const std::uint8_t code = fault->code ? fault->code : kRefused;
        outcome = QStringLiteral("fault ErrorReply %1").arg(code, 2, 16, QLatin1Char('0'));
        m.reply("rw", name, kind == EventKind::RwProgMode ? shortReply(code) : replyFrame(code, {}), std::nullopt);
        m.trace.log("rw", "in", shownFrame, shownBytes, outcome);
        return;
    }

    switch (kind) {
    case EventKind::RwOperationMode:
        // The one operation mode this module takes: flag clear, 0, 0, 8,
        // 0x01, 0x0000. Any other setting would put it into a mode the
        // update does not expect.
        if (data == QByteArray(kOperationMode, sizeof kOperationMode)) {
            outcome = QStringLiteral("ack");
            // Index 2 is the reply's code byte, so a CorruptByte fault spoils the acknowledgement
            // itself.
            m.reply("rw", name, replyFrame(kAck, {}), fault, 2);
        } else {
            refuse(name, kRefused, &outcome);
            outcome += QStringLiteral(": values");
        }
        break;
    case EventKind::RwRomVersion:
    case EventKind::RwModelName: {
        const bool rom = kind == EventKind::RwRomVersion;
        // The version request carries a zero byte after its opcode, the model name request carries
        // the opcode alone.
        const bool wellFormed = rom ? (n == 2 && data[1] == 0) : n == 1;
        if (!wellFormed) {
            refuse(name, kRefused, &outcome);
            break;
        }
        QByteArray text = rom ? m.flash.versionText(m.config.versionOffset) : m.config.modelName;
        // The host gets nine characters whatever the source holds. They follow the opcode at index
        // 4 of the reply, so index 7 below is the third character of the text.
        text = text.leftJustified(9, ' ', true);
        outcome = QStringLiteral("\"%1\"").arg(QString::fromLatin1(text));
        // A corrupted text character shows up where the host reads it.
        m.reply("rw", name, replyFrame(kAck, QByteArray(1, char(op)) + text), fault, 7);
        break;
    }
    case EventKind::RwProgMode:
        progMode(data, &outcome);
        if (outcome == QLatin1String("ack")) {
            // The restart is passed to reply as its follow-up and not called here, because a
            // restart drops replies that are still scheduled and the acknowledgement would be
            // lost.
            m.reply("rw", name, shortReply(kAck), fault, 2, 0, [this] {
                m.restartInto(true, QStringLiteral("program mode"));
            });
        } else {
            m.reply("rw", name, shortReply(kRefused), fault, 2);
        }
        break;
    default:
        eeprom(letter, data, fault && fault->action == FaultAction::KeepOldData, &outcome);
        // The prefix decides between refusal and acknowledgement, so every failure text in eeprom
        // has to begin with "refused".
        if (outcome.startsWith(QLatin1String("refused"))) {
            m.reply("rw", name, replyFrame(kRefused, {}), fault, 2);
        } else {
            QByteArray payload;
            if (letter == kRead) {
                QByteArray words;
                // eeprom has already made this same read successfully, so the sizes and the area
                // are known to be valid and the result needs no check.
                m.eeprom.read(std::uint8_t(data[1]), std::uint8_t(data[3]), &words);
                payload.append(char(kEepromData)).append(char(0x01)).append(data[3]).append(words);
            } else {
                payload.append(char(op));
            }
            m.reply("rw", name, replyFrame(kAck, payload), fault, 2);
        }
        break;
    }
    m.trace.log("rw", "in", shownFrame, shownBytes, outcome);
}

void RwFirmware::progMode(const QByteArray &data, QString *outcome)
{
    // One opcode byte and nine guard digits; the size check keeps a shorter or longer command from
    // matching.
    if (data.size() == 10 && data.mid(1) == m.config.progGuard)
        *outcome = QStringLiteral("ack");
    else
        *outcome = QStringLiteral("refused: guard digits");
}

void RwFirmware::eeprom(char letter, const QByteArray &data, bool keepOldData, QString *outcome)
{
    const std::uint8_t op = std::uint8_t(data[0]);
    if (op == kEepromInit) {
        const bool plain = data.size() == 1;
        const bool scan = data.size() == 2 && data[1] == 0x01;
        if (!plain && !scan) {
            *outcome = QStringLiteral("refused: bad data");
            return;
        }
        m.eeprom.initialise(scan);
        *outcome = scan ? QStringLiteral("initialised (scan mode)") : QStringLiteral("initialised");
        return;
    }
    // Reads and writes share a four-byte head: opcode, area, 0x01 and the word count. The size is
    // tested first so that data[2] and data[3] exist.
    if (data.size() < 4 || data[2] != 0x01) {
        *outcome = QStringLiteral("refused: bad data");
        return;
    }
    const std::uint8_t area = std::uint8_t(data[1]);
    const int count = std::uint8_t(data[3]);
    if (letter == kRead) {
        QByteArray words;
        // A read has nothing after the head. The words fetched here are thrown away: the call only
        // finds out whether area and count are acceptable, and handle reads them again for the
        // reply.
        if (data.size() != 4 || !m.eeprom.read(area, count, &words)) {
            *outcome = QStringLiteral("refused: area or count");
            return;
        }
        *outcome = QStringLiteral("read area %1, %2 words").arg(area, 2, 16, QLatin1Char('0')).arg(count);
        return;
    }
    // A lost write is judged on a copy, so it is refused or acknowledged
    // exactly as a stored one would be.
    Eeprom scratch = m.eeprom;
    if (!(keepOldData ? scratch : m.eeprom).write(area, count, data.mid(4))) {
        *outcome = QStringLiteral("refused: area or count");
        return;
    }
    *outcome = QStringLiteral("wrote area %1, %2 words").arg(area, 2, 16, QLatin1Char('0')).arg(count);
    // Added at the end so that the text still begins with "wrote": handle acknowledges as usual,
    // and the trace alone shows that the data was not kept.
    if (keepOldData)
        *outcome += QStringLiteral(" (fault KeepOldData: not stored)");
}

} // namespace devsim::detail
