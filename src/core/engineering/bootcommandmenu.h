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
QStringList supportedDevices(const std::uint8_t *resp, int length);
QStringList clockMode(const std::uint8_t *resp, int length);
QStringList multiplicationRatios(const std::uint8_t *resp, int length);
QStringList operatingFrequencies(const std::uint8_t *resp, int length);
QStringList areas(const std::uint8_t *resp, int length); // user boot area, user area, erase blocks
QStringList writeSize(const std::uint8_t *resp, int length);
QStringList dataAreaAvailability(const std::uint8_t *resp, int length);
QStringList dataArea(const std::uint8_t *resp, int length);
QStringList bootProgramStatus(const std::uint8_t *resp, int length);
QStringList sumCheck(const std::uint8_t *resp, int length);
QStringList lockBitStatus(std::uint8_t status);
QString frequencyText(std::uint16_t value100); // "###.00": 800 -> "8.00", 50 -> ".50"
QString stateText(std::uint8_t code);
QString errorText(std::uint8_t code);
// Picks the decoder by the response code in resp[0] (0x30..0x3B, 0x5F, the
// sum checks 0x5A/0x5B/0x71); other codes give no lines. Pure and free of
// the event loop, so a fuzzer can feed it arbitrary bytes.
QStringList decodeResponse(const std::uint8_t *resp, int length);
} // namespace BootDecode
