#pragma once
// UpdateSequence: one module's firmware update, row by row of the phase
// table (updatephases.h): program mode, set-up, ID code check, erasure,
// programming, check, restart with the version read. It says what happens
// through the module's event emitter (phases, progress, log lines, the
// verdict) and decides nothing about how that looks. An interrupt
// (requestAbort) is handled here only: every row checks it before it runs,
// and once more right before the verdict.
//   updatesequence.cpp  the sequence, its rows and the verdict
//   initeeprom.cpp      EEPROM initialisation after an update

#include "core/corestatus.h"
#include "core/events/coreevents.h"

class FirmwareImage;
class ModuleContext;
class RwProtocol;

// The EEPROM initialisation after an update: the module initialises its
// EEPROM for the new firmware, then the values it held before are written
// back, except the fields that must take the fresh initialisation's values.
bool initEeprom(RwProtocol &rw, bool scanMode);

class UpdateSequence {
public:
    // All three must outlive the sequence; the settings are read as they
    // are when an update runs.
    UpdateSequence(ModuleContext &module, const FirmwareImage &image, const CoreSettings &settings);

    // The whole update. `rewriteMode`: the module is taken to be waiting in
    // its boot program already. Without an image it says so and writes
    // nothing (no verdict; lastVerdict() is then a failure at no step).
    void run(bool rewriteMode);

    // Ends the running update as a failure at its next step. False, and
    // nothing changes, when no update runs or its verdict has been given.
    bool requestAbort();
    bool running() const { return running_; }
    bool abortRequested() const { return abortRequested_; }
    const Verdict &lastVerdict() const { return verdict_; }

private:
    using Operation = bool (UpdateSequence::*)();
    static Operation operationOf(UpdatePhaseId id);

    bool interrupted();
    void log(const QString &text);
    void runRows(bool &ok, UpdateStep &step, bool &flashProved);
    void giveVerdict(bool ok, UpdateStep step, bool flashProved, int failPhase);
    QStringList adviceFor(int failPhase) const;

    // The rows' operations.
    bool enterProgramMode();
    bool setUp();
    bool checkIdCode();
    bool erase();
    bool write();
    bool check();
    bool restartIntoFirmware();

    ModuleContext &module_;
    const FirmwareImage &image_;
    const CoreSettings &settings_;
    bool rewriteMode_ = false;
    UpdatePhaseId phase_ = UpdatePhaseId::ProgramMode;
    class ImageFlasher *flasher_ = nullptr; // during a run
    bool running_ = false;
    bool abortRequested_ = false;
    bool verdictGiven_ = false;
    bool interruptLogged_ = false;
    int failPhase_ = 0;
    Verdict verdict_;
};
