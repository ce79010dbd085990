// Programming, erasure, memory read, checks, lock bits, CRC and restart.
#include "bootprogram.h"
#include "checks.h"
#include "flashmodel.h"
#include "mcuprofile.h"
#include "module.h"

namespace devsim::detail {

// The selection picks the target and opens the wait for data. 0x42 makes program() insist on
// boot-region addresses, while 0x43 leaves that check off. The choice stays in m_userBootArea for
// all the 0x50 frames that follow, until the next selection or a reset.
void BootProgram::selectProgram(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!inCommandState(cmd, c, outcome))
        return;
    m_userBootArea = cmd == 0x42;
    m_state = kWaitProgramData;
    ack(c, 0x06, fault, outcome);
}

// Length alone tells the two kinds of 0x50 frame apart: frameLength() cuts 6 bytes for the closing
// frame, whose address is FFFFFFFF, and 262 for a data frame. A refused address or a flash error
// leaves kWaitProgramData in force, so the host can send another block without selecting again.
void BootProgram::program(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (m_state != kWaitProgramData) {
        error(0x50, c, kErrCommand, outcome);
        return;
    }
    const std::uint32_t address = readBe32(f, 1);
    if (f.size() == 6) {
        // The flash model is told of the end as well as the state machine. From here on a further
        // 0x50 is refused until a new selection.
        m.flash.programmingEnded();
        m_state = kWaitCommand;
        *outcome = QStringLiteral("programming ended");
        ack(c, 0x06, fault, outcome);
        return;
    }
    const bool inBootRegion = address >= FlashModel::kBootRegionStart;
    if (m_userBootArea && !inBootRegion) {
        error(0x50, c, kErrAddress, outcome); // outside the selected area
        return;
    }
    // Bytes 5 to 260 are the 256 data bytes; byte 261 is the checksum and must stay out of the
    // flash. A nonzero result is passed on unchanged as the error code.
    const std::uint8_t code = m.flash.program(address, f.mid(5, 256));
    if (code) {
        error(0x50, c, code, outcome);
        *outcome += QStringLiteral(" at %1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
        return;
    }
    *outcome = QStringLiteral("programmed %1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    ack(c, 0x06, fault, outcome, m.config.programUnitUs);
}

void BootProgram::selectErase(const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!inCommandState(0x48, c, outcome))
        return;
    m_state = kWaitEraseBlock;
    ack(c, 0x06, fault, outcome);
}

// One frame erases one block, and the state stays kWaitEraseBlock, after an error as well, until
// the end marker comes: FFFFFFFF for 0x59, FF for 0x58. The MCU profile decides which form is
// taken; the other is refused as a wrong command.
void BootProgram::eraseBlock(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    const std::uint8_t cmd = std::uint8_t(f[0]);
    const bool byAddress = mcu().eraseByAddress;
    if (m_state != kWaitEraseBlock || (cmd == 0x59) != byAddress) {
        error(cmd, c, kErrCommand, outcome);
        return;
    }
    FlashModel::Block block;
    if (byAddress) {
        const std::uint32_t address = readBe32(f, 2);
        if (address == 0xFFFFFFFFu) {
            m_state = kWaitCommand;
            *outcome = QStringLiteral("erasure ended");
            ack(c, 0x06, fault, outcome);
            return;
        }
        // An address in the middle of a block is refused, so the host can't erase a block by
        // naming just any byte of it.
        if (!m.flash.isBlockStart(address) || !m.flash.blockAt(address, &block)) {
            error(cmd, c, kErrAddress, outcome);
            return;
        }
    } else {
        const std::uint8_t number = std::uint8_t(f[2]);
        if (number == 0xFF) {
            m_state = kWaitCommand;
            *outcome = QStringLiteral("erasure ended");
            ack(c, 0x06, fault, outcome);
            return;
        }
        if (!m.flash.blockByNumber(number, &block)) {
            error(cmd, c, kErrBlock, outcome);
            return;
        }
    }
    const std::uint8_t code = m.flash.erase(block);
    if (code) {
        error(cmd, c, code, outcome);
        return;
    }
    *outcome = QStringLiteral("erased %1-%2").arg(block.start, 8, 16, QLatin1Char('0')).arg(block.last(), 8, 16, QLatin1Char('0')).toUpper();
    ack(c, 0x06, fault, outcome, m.config.eraseBlockUs);
}

void BootProgram::memoryRead(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    const std::uint8_t cmd = std::uint8_t(f[0]);
    if (!inCommandState(cmd, c, outcome))
        return;
    const std::uint8_t area = std::uint8_t(f[2]);
    const std::uint32_t address = readBe32(f, 3);
    const std::uint32_t size = readBe32(f, 7);
    // Zero has to be stopped here, since size - 1 below would put the last address before the
    // first. 65536 bytes is still allowed.
    if (size == 0 || size > 0x10000) {
        error(cmd, c, kErrLength, outcome);
        return;
    }
    QByteArray data;
    const McuProfile &p = mcu();
    // The sum is done in 64 bits so that a read past the top can't wrap: FFFFFFF0 with size 20 hex
    // ends at 10000000F, where 32 bits would give F and pass the upper bound.
    const std::uint64_t last = std::uint64_t(address) + size - 1;
    if (area == 0x00 && address >= FlashModel::kBootRegionStart && last <= FlashModel::kTop) {
        data = m.flash.read(address, size);
    } else if (area == 0x01 && m.flash.contains(address, size)) {
        data = m.flash.read(address, size);
    } else if (area == 0x01 && address >= p.dataAreaStart && last <= p.dataAreaEnd) {
        data = QByteArray(int(size), char(0xFF)); // the data flash holds nothing of ours
    } else {
        error(cmd, c, kErrAddress, outcome);
        return;
    }
    QByteArray r;
    // This answer carries a four-byte length because up to 65536 data bytes don't fit the single
    // size byte of framed(). The head is 0x52 for a 0xFF request too.
    r.append(char(0x52)).append(be32(size)).append(data);
    r.append(char(negSum8(r)));
    m_error = 0;
    *outcome = QStringLiteral("read %1 bytes at %2").arg(size).arg(address, 8, 16, QLatin1Char('0')).toUpper();
    m.reply("boot", c.name, r, fault);
}

void BootProgram::sumCheck(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!inCommandState(cmd, c, outcome))
        return;
    std::uint32_t sum = 0;
    std::uint8_t code = 0;
    if (cmd == 0x4A) {
        sum = m.flash.sum(FlashModel::kBootRegionStart, FlashModel::kTop);
        code = 0x5A;
    } else if (cmd == 0x4B) {
        sum = m.flash.sum(m.flash.start(), m.flash.appEnd());
        code = 0x5B;
    } else {
        const McuProfile &p = mcu();
        // memoryRead() shows each byte of the data area as FF, so the sum is the byte count times
        // FF: an area of 2000 hex bytes gives 1FE000.
        sum = (p.dataAreaEnd - p.dataAreaStart + 1) * 0xFFu;
        code = 0x71;
    }
    *outcome = QStringLiteral("sum %1").arg(sum, 8, 16, QLatin1Char('0')).toUpper();
    framed(c, code, be32(sum), fault, outcome);
}

void BootProgram::blankCheck(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!inCommandState(cmd, c, outcome))
        return;
    const bool blank = cmd == 0x4C ? m.flash.isBlank(FlashModel::kBootRegionStart, FlashModel::kTop)
                                   : m.flash.isBlank(m.flash.start(), m.flash.appEnd());
    if (!blank) {
        // The remark is added after error(), which overwrites the outcome text.
        error(cmd, c, kErrNotErased, outcome);
        *outcome += QStringLiteral(" (not blank)");
        return;
    }
    *outcome = QStringLiteral("blank");
    ack(c, 0x06, fault, outcome);
}

void BootProgram::lockBit(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    const std::uint8_t cmd = std::uint8_t(f[0]);
    if (!inCommandState(cmd, c, outcome))
        return;
    // These two commands are single-byte frames, so they must be dealt with before anything reads
    // f[2] to f[5].
    if (cmd == 0x7A || cmd == 0x75) {
        m.flash.setLockBitsEnabled(cmd == 0x7A);
        *outcome = cmd == 0x7A ? QStringLiteral("lock bits enabled") : QStringLiteral("lock bits disabled");
        ack(c, 0x06, fault, outcome);
        return;
    }
    if (f[2] != 0x01) {
        error(cmd, c, kErrAddress, outcome);
        return;
    }
    // The frame carries address bits 23-0; the flash sits at 0xFFxxxxxx.
    const std::uint32_t address = 0xFF000000u | (std::uint32_t(std::uint8_t(f[3])) << 16)
                                  | (std::uint32_t(std::uint8_t(f[4])) << 8) | std::uint8_t(f[5]);
    FlashModel::Block block;
    if (!m.flash.blockAt(address, &block)) {
        error(cmd, c, kErrAddress, outcome);
        return;
    }
    if (cmd == 0x71) {
        // 00 means locked and 40 not locked. The status goes out as a bare byte without ack(), so
        // m_error is cleared by hand.
        const std::uint8_t status = m.flash.isLocked(block) ? 0x00 : 0x40;
        m_error = 0;
        *outcome = QStringLiteral("status %1").arg(status, 2, 16, QLatin1Char('0'));
        m.reply("boot", c.name, QByteArray(1, char(status)), fault);
        return;
    }
    // Testing the last address also catches a block that starts below the boot region and reaches
    // into it. Such a block can be queried above but not locked.
    if (block.last() >= FlashModel::kBootRegionStart) {
        error(cmd, c, kErrProgram, outcome);
        return;
    }
    m.flash.lock(block);
    *outcome = QStringLiteral("locked %1").arg(block.start, 8, 16, QLatin1Char('0')).toUpper();
    ack(c, 0x06, fault, outcome);
}

void BootProgram::crc(const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!inCommandState(0x9F, c, outcome))
        return;
    const std::uint16_t value = m.flash.appCrc();
    QByteArray r;
    // Three bytes without size byte or checksum, which is why framed() isn't used.
    r.append(char(0x9F)).append(be16(value));
    m_error = 0;
    *outcome = QStringLiteral("crc %1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
    m.reply("boot", c.name, r, fault);
}

void BootProgram::restart(const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    const bool valid = m.flash.appValid();
    *outcome = valid ? QStringLiteral("echo; restart into the application")
                     : QStringLiteral("echo; no valid application, restart into the boot program");
    m_error = 0;
    // The restart is handed to reply() as a follow-up instead of being called here, so that the
    // echo goes out before the boot program is left. No state is checked first: the command is
    // taken whenever frames are being read.
    m.reply("boot", c.name, QByteArray(1, char(0x9D)), fault, -1, 0, [this] {
        m.restartInto(false, QStringLiteral("restart command"));
    });
}

} // namespace devsim::detail
