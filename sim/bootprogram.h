/*
 * Declares the state machine that speaks the boot protocol for the module. Two kinds of state run
 * side by side: a private phase that separates bit-rate matching, command handling and the wait
 * for a confirmation, and the status byte an inquiry reports. A command handler receives the
 * decoded command, an optional fault rule and a place for its outcome text, so an injected fault
 * can reach the handler that would answer. The handlers share three reply forms: ack(), error()
 * and framed().
 */
#pragma once
// The module's boot program in user boot mode: bit-rate matching, the set-up
// commands, inquiries, and the programming / erasure / check commands. Every
// frame's checksum is verified; an error reply is (command | 0x80) and an
// error code; state and last error are those the status inquiry reports.
#include "faults.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace devsim::detail {

// Forward declarations are enough, since both types appear here only as references.
class Module;
struct McuProfile;

class BootProgram {
public:
    // Only binds the reference and calls nothing on the module, which must outlive this object.
    explicit BootProgram(Module &module) : m(module) {}
    void reset();
    int step(const QByteArray &buf);
    // Starts at 0x11 although m_phase starts at Matching, so this byte alone doesn't show that
    // matching is still going on.
    std::uint8_t stateCode() const { return m_state; }
    std::uint8_t errorCode() const { return m_error; }
    QString stateName() const; // the state in words, matching and ID code wait included

    // State codes the status inquiry reports.
    static constexpr std::uint8_t kWaitDevice = 0x11, kWaitClock = 0x12, kWaitBitRate = 0x13,
                                  kWaitTransition = 0x1F, kErasing = 0x31, kWaitCommand = 0x3F,
                                  kWaitProgramData = 0x4F, kWaitEraseBlock = 0x5F;
    // Error codes.
    static constexpr std::uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrClock = 0x22,
                                  kErrBitRate = 0x24, kErrInputFreq = 0x25, kErrRatio = 0x26,
                                  kErrOpFreq = 0x27, kErrBlock = 0x29, kErrAddress = 0x2A,
                                  kErrLength = 0x2B, kErrErase = 0x51, kErrNotErased = 0x52,
                                  kErrProgram = 0x53, kErrSelect = 0x54, kErrCommand = 0x80,
                                  kErrMatch = 0xFF, kErrIdCode = 0x61;

private:
    // Matching and AwaitConfirm have step functions that take single bytes; handle() takes a whole
    // frame.
    enum class Phase { Matching, Commands, AwaitConfirm };
    struct Command {
        QString name;
        // The default puts a command that is given no kind of its own under the catch-all event.
        EventKind kind = EventKind::BootOther;
    };

    int frameLength(const QByteArray &buf) const;
    // Static, so the decoding depends on the frame's bytes alone and never on the current phase or
    // state.
    static Command describe(const QByteArray &frame);
    void stepMatching(std::uint8_t byte);
    void stepConfirm(std::uint8_t byte);
    void handle(const QByteArray &frame);
    // An empty fault means that no rule applies to this frame.
    void dispatch(const QByteArray &frame, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);

    // bootprogram.cpp: set-up
    void selectDevice(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void selectClock(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void newBitRate(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void stateTransition(const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void idCode(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    // bootinquiry.cpp
    void inquiry(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    // bootcommands.cpp: flash work
    void selectProgram(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void program(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void selectErase(const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void eraseBlock(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void memoryRead(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void sumCheck(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    // cmd is passed along with the decoded command because 0x4C and 0x4D share one event kind and
    // must still be told apart.
    void blankCheck(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void lockBit(const QByteArray &f, const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void crc(const Command &c, const std::optional<FaultRule> &fault, QString *outcome);
    void restart(const Command &c, const std::optional<FaultRule> &fault, QString *outcome);

    // deviceUs is the simulated working time in microseconds; the default 0 is for replies that
    // cost the device no time.
    void ack(const Command &c, std::uint8_t byte, const std::optional<FaultRule> &fault, QString *outcome,
             qint64 deviceUs = 0);
    // Needs cmd because the reply's first byte is built from it: 0x50 failing with kErrProgram
    // gives 0xD0 0x53.
    void error(std::uint8_t cmd, const Command &c, std::uint8_t code, QString *outcome);
    void framed(const Command &c, std::uint8_t code, const QByteArray &data, const std::optional<FaultRule> &fault,
                QString *outcome);
    bool inCommandState(std::uint8_t cmd, const Command &c, QString *outcome);
    const McuProfile &mcu() const;

    Module &m;
    Phase m_phase = Phase::Matching;
    bool m_sawZero = false;
    std::uint8_t m_state = kWaitDevice;
    std::uint8_t m_error = 0;
    // A flag of its own, as none of the status codes above stands for the ID code wait.
    bool m_idWait = false;
    bool m_userBootArea = false; // programming selected for the user boot area
    int m_pendingRate = 0;
};

} // namespace devsim::detail
