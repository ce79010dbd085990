/*
 * Plays the device's end of a boot-mode serial session, fed with received bytes from the front of
 * a buffer. It first matches the bit rate byte by byte, then cuts the input into command frames,
 * checks each one and passes it to a handler that replies through the module. One state variable
 * enforces the order: device, clock mode where the MCU has that step, new bit rate with its
 * confirmation, state transition, optional ID code, then programming commands. A second variable
 * keeps the last error for the status inquiry. Configured faults can replace or alter the replies
 * on the way.
 */
#include "bootprogram.h"
#include "checks.h"
#include "mcuprofile.h"
#include "module.h"
#include <algorithm>

namespace devsim::detail {

namespace {
// Commands whose second byte gives the data length. The list decides both how a frame is cut and
// whether its sum and size are checked, so it must agree with expectedSize: a command listed only
// here would get -1 there, which no size byte equals, and would always be refused.
bool hasSizeByte(std::uint8_t cmd)
{
    switch (cmd) {
    case 0x10: case 0x11: case 0x3F: case 0x60: case 0x58: case 0x59:
    case 0x52: case 0xFF: case 0x71: case 0x77:
        return true;
    default:
        return false;
    }
}
// Size byte each command with data must carry.
int expectedSize(std::uint8_t cmd)
{
    switch (cmd) {
    case 0x10: return 4;
    case 0x11: return 1;
    case 0x3F: return 7;
    case 0x60: return 16;
    case 0x58: return 1;
    case 0x59: return 4;
    case 0x52: case 0xFF: return 9;
    case 0x71: case 0x77: return 4;
    default: return -1;
    }
}
// In bit/s, while the command carries hundreds: 96 on the wire is 9600 here.
const int kBitRates[] = {9600, 19200, 38400, 57600, 115200};
} // namespace

const McuProfile &BootProgram::mcu() const { return mcuProfile(m.config.cpuType); }

// Goes back to before bit rate matching and forgets any half-finished step, such as an awaited ID
// code. The UART's own rate is not touched here.
void BootProgram::reset()
{
    m_phase = Phase::Matching;
    m_sawZero = false;
    m_state = kWaitDevice;
    m_error = 0;
    m_idWait = false;
    m_userBootArea = false;
    m_pendingRate = 0;
}

// The phase and the ID wait are tested before m_state because m_state lags behind them: it still
// says kWaitBitRate while the confirmation is awaited, and kWaitTransition while the ID code is.
QString BootProgram::stateName() const
{
    if (m_phase == Phase::Matching)
        return QStringLiteral("matching the bit rate");
    if (m_phase == Phase::AwaitConfirm)
        return QStringLiteral("waiting for the confirmation at the new bit rate");
    if (m_idWait)
        return QStringLiteral("waiting for the ID code");
    switch (m_state) {
    case kWaitDevice: return QStringLiteral("waiting for the device selection");
    case kWaitClock: return QStringLiteral("waiting for the clock mode selection");
    case kWaitBitRate: return QStringLiteral("waiting for the new bit rate");
    case kWaitTransition: return QStringLiteral("waiting for the programming/erasure state transition");
    case kWaitCommand: return QStringLiteral("programming/erasure state, waiting for a command");
    case kWaitProgramData: return QStringLiteral("waiting for programming data");
    case kWaitEraseBlock: return QStringLiteral("waiting for erase blocks");
    default: return QStringLiteral("state %1").arg(m_state, 2, 16, QLatin1Char('0'));
    }
}

// Total length of the frame at the front of the buffer, or 0 while too few bytes are in to tell.
// The buffer must not be empty. A command without data, or an unknown one, is a frame of one byte.
int BootProgram::frameLength(const QByteArray &buf) const
{
    const std::uint8_t cmd = std::uint8_t(buf[0]);
    if (cmd == 0x50) {
        if (buf.size() < 5)
            return 0;
        // Command, four address bytes and sum make 6 for the end marker, address FFFFFFFF; any
        // other address is followed by 256 data bytes, so 1 + 4 + 256 + 1 = 262.
        return readBe32(buf, 1) == 0xFFFFFFFFu ? 6 : 262;
    }
    if (hasSizeByte(cmd)) {
        if (buf.size() < 2)
            return 0;
        // The size byte counts only the data; command, size byte and sum add three. A device
        // selection with size 4 is 7 bytes long.
        return std::uint8_t(buf[1]) + 3;
    }
    return 1;
}

// Gives a frame the name used in the trace and the event kind by which faults are looked up. It
// needs the whole frame, since 0x50, 0x58 and 0x59 mean either work or the end of it depending on
// their data.
BootProgram::Command BootProgram::describe(const QByteArray &f)
{
    const std::uint8_t cmd = std::uint8_t(f[0]);
    auto c = [](const char *name, EventKind kind) { return Command{QLatin1String(name), kind}; };
    switch (cmd) {
    case 0x10: return c("selectDevice", EventKind::BootDeviceSelect);
    case 0x11: return c("selectClockMode", EventKind::BootClockMode);
    case 0x3F: return c("newBitRate", EventKind::BootNewBitRate);
    case 0x40: return c("stateTransition", EventKind::BootStateTransition);
    case 0x60: return c("idCode", EventKind::BootIdCode);
    case 0x4C: return c("userBootAreaBlankCheck", EventKind::BootBlankCheck);
    case 0x4D: return c("userAreaBlankCheck", EventKind::BootBlankCheck);
    case 0x48: return c("selectErase", EventKind::BootSelectErase);
    case 0x58:
    case 0x59: {
        // The lengths are tested here because handle describes a frame before checking its size: a
        // 0x59 frame with size byte 0 has only 3 bytes and no address to read.
        const bool end = f.size() >= 3 && (cmd == 0x58 ? std::uint8_t(f[2]) == 0xFF
                                                       : f.size() >= 6 && readBe32(f, 2) == 0xFFFFFFFFu);
        return end ? c(cmd == 0x58 ? "eraseEnd" : "eraseEndAt", EventKind::BootOther)
                   : c(cmd == 0x58 ? "eraseBlock" : "eraseBlockAt", EventKind::BootEraseBlock);
    }
    case 0x42: return c("selectUserBootAreaProgram", EventKind::BootSelectProgram);
    case 0x43: return c("selectUserAreaProgram", EventKind::BootSelectProgram);
    case 0x50:
        // frameLength yields 6 for 0x50 only when the address is the end marker, so the length
        // alone tells the two forms apart.
        return f.size() == 6 ? c("programEnd", EventKind::BootOther) : c("program", EventKind::BootProgram);
    case 0x52: return c("memoryRead", EventKind::BootMemoryRead);
    case 0xFF: return c("memoryReadUserBoot", EventKind::BootMemoryRead);
    case 0x20: return c("inquireDevices", EventKind::BootInquiry);
    case 0x21: return c("inquireClockModes", EventKind::BootInquiry);
    case 0x22: return c("inquireRatios", EventKind::BootInquiry);
    case 0x23: return c("inquireFrequencies", EventKind::BootInquiry);
    case 0x24: return c("inquireUserBootArea", EventKind::BootInquiry);
    case 0x25: return c("inquireUserArea", EventKind::BootInquiry);
    case 0x27: return c("inquireWriteSize", EventKind::BootInquiry);
    case 0x2A: return c("inquireDataAreaAvailability", EventKind::BootInquiry);
    case 0x2B: return c("inquireDataArea", EventKind::BootInquiry);
    case 0x4F: return c("inquireStatus", EventKind::BootInquiry);
    case 0x9F: return c("crc", EventKind::BootCrc);
    case 0x9D: return c("restart", EventKind::BootRestart);
    case 0x4A: return c("userBootAreaSumCheck", EventKind::BootOther);
    case 0x4B: return c("userAreaSumCheck", EventKind::BootOther);
    case 0x61: return c("dataAreaSumCheck", EventKind::BootOther);
    case 0x71: return c("readLockBit", EventKind::BootOther);
    case 0x77: return c("programLockBit", EventKind::BootOther);
    case 0x7A: return c("enableLockBit", EventKind::BootOther);
    case 0x75: return c("disableLockBit", EventKind::BootOther);
    default:
        // Two upper-case hex digits follow the word, so byte 0x0a is named unknown0A.
        return Command{QStringLiteral("unknown") + QString::number(cmd, 16).rightJustified(2, QLatin1Char('0')).toUpper(),
                       EventKind::BootOther};
    }
}

// Returns how many bytes it used up, 0 meaning that more must arrive first. The caller passes a
// non-empty buffer, drops that many bytes and can call again with the rest.
int BootProgram::step(const QByteArray &buf)
{
    if (m_phase == Phase::Matching) {
        stepMatching(std::uint8_t(buf[0]));
        return 1;
    }
    if (m_phase == Phase::AwaitConfirm) {
        stepConfirm(std::uint8_t(buf[0]));
        return 1;
    }
    // The length is taken from the size byte before that is checked, so a wrong one is answered
    // only once all the bytes it announces are in: size 255 waits for 258 bytes.
    const int len = frameLength(buf);
    if (len == 0 || buf.size() < len)
        return 0;
    handle(buf.left(len));
    return len;
}

// Answers 00 with 00 as often as it comes, then 55 with E6, which opens the command phase. Other
// bytes get no reply.
void BootProgram::stepMatching(std::uint8_t byte)
{
    if (byte == 0x00) {
        m.trace.countFrame(QStringLiteral("boot.match00"));
        const auto fault = m.faultFor(EventKind::BitRateMatch);
        QString outcome;
        if (m.preempt(fault, &outcome)) {
            m.trace.log("boot", "in", QStringLiteral("match00"), QByteArray(1, '\0'), outcome);
            return;
        }
        // The fault's code goes out in place of the 00 and m_sawZero is left as it was, so a
        // following 55 counts only if an earlier 00 was answered normally.
        if (fault && fault->action == FaultAction::ErrorReply) {
            outcome = QStringLiteral("fault ErrorReply");
            m.reply("boot", QStringLiteral("match00"), QByteArray(1, char(fault->code)), std::nullopt);
        } else {
            m_sawZero = true;
            outcome = QStringLiteral("matched");
            m.reply("boot", QStringLiteral("match00"), QByteArray(1, '\0'), fault);
        }
        m.trace.log("boot", "in", QStringLiteral("match00"), QByteArray(1, '\0'), outcome);
        return;
    }
    // A 55 with no answered 00 before it falls through to the noise case below. Without a line
    // rate source, 19200 is taken as the speed to match.
    if (byte == 0x55 && m_sawZero) {
        m.trace.countFrame(QStringLiteral("boot.match55"));
        // The UART now stays at the speed it matched.
        m.setUartRate(m.uartRate(m.lineRate ? m.lineRate() : 19200));
        m.reply("boot", QStringLiteral("match55"), QByteArray(1, char(0xE6)), std::nullopt);
        m_phase = Phase::Commands;
        m_state = kWaitDevice;
        m.trace.log("boot", "in", QStringLiteral("match55"), QByteArray(1, char(0x55)), QStringLiteral("E6"));
        return;
    }
    // Noise before the first answered 00 leaves no error behind; later noise is recorded without a
    // reply and shows up in the status inquiry.
    if (m_sawZero)
        m_error = kErrMatch;
    m.trace.log("boot", "in", QStringLiteral("noise"), QByteArray(1, char(byte)), QStringLiteral("ignored while matching"));
}

// Waits for the 06 that the host sends at the new bit rate. Any other byte is recorded as an error
// but not answered, and the phase stays, so a later 06 still succeeds.
void BootProgram::stepConfirm(std::uint8_t byte)
{
    m.trace.countFrame(QStringLiteral("boot.confirm"));
    if (byte != 0x06) {
        m_error = kErrMatch;
        m.trace.log("boot", "in", QStringLiteral("confirm"), QByteArray(1, char(byte)), QStringLiteral("not 06: ignored"));
        return;
    }
    const auto fault = m.faultFor(EventKind::BootConfirm);
    QString outcome;
    if (!m.preempt(fault, &outcome)) {
        if (fault && fault->action == FaultAction::ErrorReply) {
            // Replies 86 and the fault's code. The phase does not change, so the confirmation can
            // be sent again.
            error(0x06, Command{QStringLiteral("confirm"), EventKind::BootConfirm}, fault->code, &outcome);
        } else {
            m_phase = Phase::Commands;
            m_state = kWaitTransition;
            m_error = 0;
            outcome = QStringLiteral("confirmed at %1 bit/s").arg(m_pendingRate);
            m.reply("boot", QStringLiteral("confirm"), QByteArray(1, 0x06), fault);
        }
    }
    m.trace.log("boot", "in", QStringLiteral("confirm"), QByteArray(1, char(byte)), outcome);
}

// Runs one complete frame. Faults come first, then the sum, then the size, and only then the
// handler, so a frame stopped earlier cannot change m_state. The trace line is written last
// because the outcome text is known only then.
void BootProgram::handle(const QByteArray &frame)
{
    const std::uint8_t cmd = std::uint8_t(frame[0]);
    const Command c = describe(frame);
    m.trace.countFrame(QStringLiteral("boot.") + c.name);
    const auto fault = m.faultFor(c.kind);
    QString outcome;
    // The sum would give the code's byte sum away: masked with the code.
    const QByteArray shown = cmd == 0x60 ? frame.left(2) + QByteArray(17, '*') : frame;
    if (m.preempt(fault, &outcome)) {
        m.trace.log("boot", "in", c.name, shown, outcome);
        return;
    }
    if (fault && fault->action == FaultAction::ErrorReply) {
        error(cmd, c, fault->code, &outcome);
        // error() overwrites the outcome, so the prefix has to be added after it.
        outcome.prepend(QStringLiteral("fault "));
        m.trace.log("boot", "in", c.name, shown, outcome);
        return;
    }
    const bool checksummed = hasSizeByte(cmd) || cmd == 0x50;
    // The last byte must equal the sum over all bytes before it. With both size and sum wrong, the
    // sum error is the one reported.
    if (checksummed && negSum8(frame.constData(), int(frame.size()) - 1) != std::uint8_t(frame.back())) {
        error(cmd, c, kErrSum, &outcome);
    } else if (hasSizeByte(cmd) && std::uint8_t(frame[1]) != expectedSize(cmd)) {
        error(cmd, c, kErrLength, &outcome);
    } else {
        dispatch(frame, c, fault, &outcome);
    }
    m.trace.log("boot", "in", c.name, shown, outcome);
}

// Sized frames arrive here with exactly the expected length, so handlers may index them without
// checks: newBitRate reads up to f[8] of a 10-byte frame.
void BootProgram::dispatch(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    const std::uint8_t cmd = std::uint8_t(f[0]);
    switch (cmd) {
    case 0x10: selectDevice(f, c, fault, outcome); return;
    case 0x11: selectClock(f, c, fault, outcome); return;
    case 0x3F: newBitRate(f, c, fault, outcome); return;
    case 0x40: stateTransition(c, fault, outcome); return;
    case 0x60: idCode(f, c, fault, outcome); return;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
    case 0x27: case 0x2A: case 0x2B: case 0x4F:
        inquiry(cmd, c, fault, outcome);
        return;
    case 0x42: case 0x43: selectProgram(cmd, c, fault, outcome); return;
    case 0x50: program(f, c, fault, outcome); return;
    case 0x48: selectErase(c, fault, outcome); return;
    case 0x58: case 0x59: eraseBlock(f, c, fault, outcome); return;
    case 0x52: case 0xFF: memoryRead(f, c, fault, outcome); return;
    case 0x4A: case 0x4B: case 0x61: sumCheck(cmd, c, fault, outcome); return;
    case 0x4C: case 0x4D: blankCheck(cmd, c, fault, outcome); return;
    case 0x71: case 0x77: case 0x7A: case 0x75: lockBit(f, c, fault, outcome); return;
    case 0x9F: crc(c, fault, outcome); return;
    case 0x9D: restart(c, fault, outcome); return;
    default: error(cmd, c, kErrCommand, outcome); return;
    }
}

// One-byte positive reply. It clears the last error and keeps an outcome text the caller has
// already set, so a handler wanting its own wording must set it before calling.
void BootProgram::ack(const Command &c, std::uint8_t byte, const std::optional<FaultRule> &fault, QString *outcome,
                      qint64 deviceUs)
{
    m_error = 0;
    if (outcome->isEmpty())
        *outcome = QStringLiteral("ack %1").arg(byte, 2, 16, QLatin1Char('0'));
    m.reply("boot", c.name, QByteArray(1, char(byte)), fault, -1, deviceUs);
}

// Two-byte negative reply without a sum: the command with its top bit set, then the code, so a
// refused 0x10 answers 90. It leaves m_state alone, which lets the host retry, and passes no fault
// on to the reply.
void BootProgram::error(std::uint8_t cmd, const Command &c, std::uint8_t code, QString *outcome)
{
    m_error = code;
    // 0xFF is the user boot form of the memory read; its errors read as 0x52's.
    const std::uint8_t head = cmd == 0xFF ? 0xD2 : std::uint8_t(cmd | 0x80);
    *outcome = QStringLiteral("error %1 %2").arg(head, 2, 16, QLatin1Char('0')).arg(code, 2, 16, QLatin1Char('0'));
    QByteArray r;
    r.append(char(head)).append(char(code));
    m.reply("boot", c.name, r, std::nullopt);
}

// Sends code, size, data and sum; the data must fit the one-byte size, 255 at most. It clears the
// last error, which is why the status inquiry builds its own frame instead.
void BootProgram::framed(const Command &c, std::uint8_t code, const QByteArray &data,
                         const std::optional<FaultRule> &fault, QString *outcome)
{
    m_error = 0;
    QByteArray r;
    r.append(char(code)).append(char(data.size())).append(data);
    r.append(char(negSum8(r)));
    if (outcome->isEmpty())
        *outcome = QStringLiteral("response %1").arg(code, 2, 16, QLatin1Char('0'));
    m.reply("boot", c.name, r, fault);
}

// Guard for handlers: on false the error reply has already been sent and the caller has only to
// return.
bool BootProgram::inCommandState(std::uint8_t cmd, const Command &c, QString *outcome)
{
    if (m_state == kWaitCommand)
        return true;
    error(cmd, c, kErrCommand, outcome);
    return false;
}

void BootProgram::selectDevice(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (m_state != kWaitDevice) {
        error(0x10, c, kErrCommand, outcome);
        return;
    }
    // The code follows the command and size bytes. A mismatch keeps the state, so another
    // selection may follow.
    if (f.mid(2, 4) != QByteArray(mcu().deviceCode)) {
        error(0x10, c, kErrDevice, outcome);
        return;
    }
    m_state = mcu().clockModeStep ? kWaitClock : kWaitBitRate;
    ack(c, mcu().selectAck, fault, outcome);
}

void BootProgram::selectClock(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    // RX231 needs no clock mode but takes mode 0 while it waits for the bit rate.
    const bool expected = mcu().clockModeStep ? m_state == kWaitClock : m_state == kWaitBitRate;
    if (!expected) {
        error(0x11, c, kErrCommand, outcome);
        return;
    }
    if (f[2] != 0) {
        error(0x11, c, kErrClock, outcome);
        return;
    }
    m_state = kWaitBitRate;
    ack(c, 0x06, fault, outcome);
}

void BootProgram::newBitRate(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (m_state != kWaitBitRate) {
        error(0x3F, c, kErrCommand, outcome);
        return;
    }
    // Sent in hundreds of bit/s: 0x0480 is 1152, hence 115200.
    const int rate = int(readBe16(f, 2)) * 100;
    const int freq = readBe16(f, 4);
    const int ratioCount = std::uint8_t(f[6]);
    const int r1 = std::uint8_t(f[7]), r2 = std::uint8_t(f[8]);
    if (std::find(std::begin(kBitRates), std::end(kBitRates), rate) == std::end(kBitRates)) {
        error(0x3F, c, kErrBitRate, outcome);
        return;
    }
    const McuProfile &p = mcu();
    auto ratioOk = [&p](int r) { return std::find(std::begin(p.ratios), std::end(p.ratios), r) != std::end(p.ratios); };
    if (ratioCount != 2 || !ratioOk(r1) || !ratioOk(r2)) {
        error(0x3F, c, kErrRatio, outcome);
        return;
    }
    // The frequency fields are checked only for MCUs with a clock mode step; for the others any
    // value passes. The input frequency is compared as received, so the profile's limits must be
    // in the same unit.
    if (p.clockModeStep) {
        if (freq < p.inputFreqMin || freq > p.inputFreqMax) {
            error(0x3F, c, kErrInputFreq, outcome);
            return;
        }
        // The first ratio yields the system clock, the second the peripheral clock: an input of
        // 1200 with ratio 8 is held against the limit as 9600.
        if (freq * r1 > p.systemClockMax || freq * r2 > p.peripheralClockMax) {
            error(0x3F, c, kErrOpFreq, outcome);
            return;
        }
    }
    // From here step() takes single bytes as confirmation. m_state moves on only when the 06
    // arrives.
    m_pendingRate = rate;
    m_phase = Phase::AwaitConfirm;
    *outcome = QStringLiteral("ack 06, UART to %1 bit/s").arg(rate);
    // The acknowledgement still goes out at the old speed; then the UART switches.
    m_error = 0;
    // Replies directly rather than through ack(), which has no way to pass the action that
    // switches the UART.
    m.reply("boot", c.name, QByteArray(1, 0x06), fault, -1, 0, [this, rate] { m.setUartRate(rate); });
}

void BootProgram::stateTransition(const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (m_state != kWaitTransition && m_state != kWaitCommand) {
        error(0x40, c, kErrCommand, outcome);
        return;
    }
    // m_state stays at kWaitTransition, so repeating the command gets 16 again, while m_idWait
    // lets the ID code in. Once in the command state, the transition is acknowledged without
    // asking for the code.
    if (m_state == kWaitTransition && m.config.idCodeRequired) {
        m_idWait = true;
        *outcome = QStringLiteral("status 16: ID code wanted");
        ack(c, 0x16, fault, outcome);
        return;
    }
    m_state = kWaitCommand;
    ack(c, mcu().progStateAck, fault, outcome);
}

// Takes the ID code only after a transition was answered with 16. A refused code leaves m_idWait
// set, so the host may send another.
void BootProgram::idCode(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!m_idWait) {
        error(0x60, c, kErrCommand, outcome);
        return;
    }
    const QByteArray code = f.mid(2, 16);
    const int accepted = m.config.acceptedIdCode;
    // The configuration selects which of the two codes counts, 0 for A and 1 for B; with any other
    // value every code is refused.
    const bool ok = (accepted == 0 && code == m.config.idCodeA) || (accepted == 1 && code == m.config.idCodeB);
    if (!ok) {
        error(0x60, c, kErrIdCode, outcome);
        *outcome += QStringLiteral(" (ID code refused)");
        return;
    }
    m_idWait = false;
    m_state = kWaitCommand;
    *outcome = QStringLiteral("ID code %1 accepted").arg(accepted == 0 ? QLatin1Char('A') : QLatin1Char('B'));
    ack(c, mcu().progStateAck, fault, outcome);
}

} // namespace devsim::detail
