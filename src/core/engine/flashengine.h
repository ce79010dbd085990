#pragma once
// The erase, write and verify engine: carries out the plans of flashplan.h
// with the boot-mode commands and reports its progress as events. The
// verdict of a write in user boot mode is the module's CRC of its flash.

#include "core/engine/flashplan.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

class BootProtocol;

struct FlashProgress {
    enum Kind { Gauge, Address };
    Kind kind;
    int percent;           // Gauge: 0..100 of the running step
    std::uint32_t address; // Address: the unit being written or read back
};

class FlashEngine {
public:
    static constexpr int VerifyAttempts = 3;

    explicit FlashEngine(BootProtocol &boot) : boot_(boot) {}
    void setProgressHandler(std::function<void(const FlashProgress &)> handler) { progress_ = std::move(handler); }

    // A blank user area needs no erasure; otherwise every step of the plan
    // and then its end form.
    bool erase(const ErasePlan &plan);
    // Writes the non-blank units, then the end form.
    bool program(const std::vector<ProgramUnit> &units, const QByteArray &image, bool showAddress);
    // Reads back the non-blank units (up to VerifyAttempts reads each).
    bool verify(const std::vector<ProgramUnit> &units, const QByteArray &image, bool showAddress, bool cpuProg);
    // The module's CRC of its flash against `expected`.
    bool checkCrc(std::uint16_t expected);

private:
    void gauge(int percent);
    void address(std::uint32_t address);
    void log(const QString &text);

    BootProtocol &boot_;
    std::function<void(const FlashProgress &)> progress_;
};
