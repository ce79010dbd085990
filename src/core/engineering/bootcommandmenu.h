#pragma once
// The boot-mode commands of the engineering menu, each run singly on the
// module's boot-mode protocol, its outcome written into the module's log.
// They hold no state of their own; a front end names one by its member
// (BootCommand) and the session runs it.

#include <QString>
#include <QStringList>
#include <cstdint>

class ModuleContext;

class BootCommandMenu {
public:
    // `userBootMode`: the module's own boot program writes (the settings'
    // CPU program flag).
    BootCommandMenu(ModuleContext &module, bool userBootMode) : module_(module), userBootMode_(userBootMode) {}

    void matchBitRate();
    void inquireSupportedDevices();
    void selectDevice();
    void inquireClockModes();
    void selectClockMode();
    void inquireMultiplicationRatios();
    void inquireOperatingFrequencies();
    void inquireUserBootArea();
    void inquireUserArea();
    void inquireEraseBlocks();
    void inquireWriteSize();
    void inquireDataAreaAvailability();
    void inquireDataArea();
    void selectNewBitRate();
    void enterProgramEraseState();
    void inquireBootProgramStatus();
    void checkIdCode();
    void selectUserBootAreaWrite();
    void selectUserAreaWrite();
    void write256Bytes();
    void selectErase();
    void eraseBlock();
    void readMemory();
    void sumUserBootArea();
    void sumUserArea();
    void sumDataArea();
    void blankCheckUserBootArea();
    void blankCheckUserArea();
    void readLockBitStatus();
    void programLockBit();
    void enableLockBits();
    void disableLockBits();
    void checkCommands();
    // Commands that send nothing.
    void readStatus() {}
    void readVersion() {}
    void eraseAll() {}
    void clearStatus() {}
    void enterProgramMode() {}
    void restart() {}
    void computeCrc() {}

private:
    ModuleContext &module_;
    bool userBootMode_;
};

// One of the commands above.
using BootCommand = void (BootCommandMenu::*)();

// Decoders of the inquiry responses into the detail lines the handlers
// print. `resp` holds the whole framed response (code, size, data, sum),
// `length` its received length; they never read at or past `length`.
namespace BootDecode {
QStringList SupportedDevices(const std::uint8_t *resp, int length);
QStringList ClockMode(const std::uint8_t *resp, int length);
QStringList MultiplicationRatios(const std::uint8_t *resp, int length);
QStringList OperatingFrequencies(const std::uint8_t *resp, int length);
QStringList Areas(const std::uint8_t *resp, int length); // user boot area, user area, erase blocks
QStringList WriteSize(const std::uint8_t *resp, int length);
QStringList DataAreaAvailability(const std::uint8_t *resp, int length);
QStringList DataArea(const std::uint8_t *resp, int length);
QStringList BootProgramStatus(const std::uint8_t *resp, int length);
QStringList SumCheck(const std::uint8_t *resp, int length);
QStringList LockBitStatus(std::uint8_t status);
QString FrequencyText(std::uint16_t value100); // "###.00": 800 -> "8.00", 50 -> ".50"
QString StateText(std::uint8_t code);
QString ErrorText(std::uint8_t code);
// Picks the decoder by the response code in resp[0] (0x30..0x3B, 0x5F, the
// sum checks 0x5A/0x5B/0x71); other codes give no lines. Pure and free of
// the event loop, so a fuzzer can feed it arbitrary bytes.
QStringList DecodeResponse(const std::uint8_t *resp, int length);
} // namespace BootDecode
