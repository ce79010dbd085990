#pragma once
// The RX boot-mode protocol over a link: framing and the waits for its
// replies (bootframing.cpp), the set-up from bit-rate matching to the ID
// code check (bootsetup.cpp), and the inquiries and the commands of the
// programming/erasure state (bootcommands.cpp). Each wait has its own
// deadline; the two phases of a framed response share one.

#include "core/boot/bootcodes.h"
#include "core/boot/devices.h"
#include "core/link/clock.h"
#include "core/link/moduletiming.h"

#include <cstdint>
#include <functional>

class Link;
struct EnvironmentSettings;

enum class Inquiry {
    SupportedDevices,
    ClockModes,
    MultiplicationRatios,
    OperatingFrequencies,
    UserBootArea,
    UserArea,
    WriteSize,
    DataAreaAvailability,
    DataArea,
    BootProgramStatus,
    UserBootAreaSum,
    UserAreaSum,
    DataAreaSum,
};

class BootProtocol {
public:
    static constexpr int FramedBufferSize = 258;    // largest framed response
    static constexpr int ResponseBufferSize = 1280; // memory read replies
    static constexpr int UnitSize = 256;            // bytes per programming frame

    // `timing` (its pauses and time-outs) must outlive the protocol.
    explicit BootProtocol(Link &link, const ModuleTiming &timing = ModuleTiming::production());

    const ModuleTiming &timing() const { return *timing_; }
    void setTiming(const ModuleTiming &timing) { timing_ = &timing; }

    Link &link() const { return link_; }
    void setDevice(const McuDevice &device) { device_ = &device; }
    const McuDevice &device() const { return *device_; }
    // Moves the link to a serial speed (SpeedIndexValue) and reconnects:
    // the boot program changes its speed after the new bit rate.
    void setSpeedSwitch(std::function<void(int speedIndex)> speedSwitch) { speedSwitch_ = std::move(speedSwitch); }

    // ---- Framing and waits
    // Empties the ring and sends a frame in one go; bytes [maskFrom,
    // maskFrom + maskCount), and with them the sum at `maskSumAt`, show as
    // "**" in the transmit log.
    void sendFrame(const std::uint8_t *frame, int count, int maskFrom = -1, int maskCount = 0, int maskSumAt = -1);
    // A one-byte reply `expected`; any other byte is an error reply whose
    // second byte is logged as the error code.
    bool waitAck(std::uint8_t expected, int timeoutMs);
    // A framed response `code` into `buffer` (FramedBufferSize bytes).
    bool waitResponse(std::uint8_t code, int timeoutMs, std::uint8_t *buffer, int &length);
    // A response with a four-byte size into longResponse().
    bool waitLongResponse(std::uint8_t code, int timeoutMs, int &length);
    // A status byte; StatusError is followed by an error code.
    bool waitStatusByte(int timeoutMs, std::uint8_t &value);
    bool command(std::uint8_t opcode, std::uint8_t expected);
    bool inquire(std::uint8_t opcode, std::uint8_t code, std::uint8_t *buffer, int &length);
    bool inquire(Inquiry which, std::uint8_t *buffer, int &length);
    const std::uint8_t *longResponse() const { return response_; }

    // ---- Set-up
    // The input frequency in units of 0.01 MHz as the device has always been
    // sent it: the single-precision setting multiplied in wider precision
    // and truncated toward zero (9.83 MHz is 9.8299999... and gives 982),
    // kept to 16 bits. Out-of-range settings give 0 rather than an
    // undefined conversion.
    static std::uint16_t frequencyUnits(float freqMHz);
    bool matchBitRate();
    bool selectDevice(const char *code); // 4 characters
    bool selectClockMode(std::uint8_t mode);
    bool selectNewBitRate(std::uint16_t bitRate100, std::uint16_t frequency100, std::uint8_t ratio1,
                          std::uint8_t ratio2);
    // Matching, device (and clock mode), the new bit rate from `settings`;
    // a device with fixed ratios uses its own, and the caller's record stays
    // as the user set it.
    bool startSession(const char *deviceCode, EnvironmentSettings settings);
    bool enterProgEraseState(std::uint8_t &status);
    bool sendIdCode(const std::uint8_t *idCode, bool secret = true); // 16 bytes
    bool checkIdCode(bool cpuProg);

    // ---- Commands of the programming/erasure state
    bool selectUserBootAreaProgram() { return command(Boot::CmdSelectUserBootAreaProgram, Boot::Ack); }
    bool selectUserAreaProgram() { return command(Boot::CmdSelectUserAreaProgram, Boot::Ack); }
    // `data` holds UnitSize bytes; ProgramEndAddress sends the end form.
    bool program256(std::uint32_t address, const std::uint8_t *data);
    bool selectErase() { return command(Boot::CmdSelectErase, Boot::Ack); }
    bool eraseBlock(std::uint8_t block);
    bool eraseBlockAt(std::uint32_t address);
    bool readMemory(std::uint8_t area, std::uint32_t address, std::uint32_t size, int &length, bool cpuProg);
    bool userBootAreaBlankCheck() { return command(Boot::CmdUserBootAreaBlankCheck, Boot::Ack); }
    bool userAreaBlankCheck() { return command(Boot::CmdUserAreaBlankCheck, Boot::Ack); }
    bool readLockBitStatus(std::uint32_t address, std::uint8_t &status);
    bool programLockBit(std::uint32_t address);
    bool enableLockBit() { return command(Boot::CmdEnableLockBit, Boot::Ack); }
    bool disableLockBit() { return command(Boot::CmdDisableLockBit, Boot::Ack); }
    // User boot mode: restart into the firmware, and the CRC of the flash.
    bool restart() { return command(Boot::CmdUserBootRestart, Boot::CmdUserBootRestart); }
    bool readFlashCrc(std::uint16_t &crc);

private:
    bool pollForBytes(int count, const Deadline &deadline);
    void logErrorCode(std::uint8_t code);

    Link &link_;
    const ModuleTiming *timing_;
    const McuDevice *device_;
    std::function<void(int)> speedSwitch_;
    std::uint8_t response_[ResponseBufferSize] = {};
};
