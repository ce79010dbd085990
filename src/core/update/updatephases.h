#pragma once
// The rows of the update sequence in one table, in the order they run: what
// a front end is told while each runs (its label and title), its OK and NG
// log lines, the fail phase it leaves behind, and the advice after a
// failure there. The sequence (UpdateSequence) walks this table.

#include "core/events/coreevents.h"

#include <QStringList>

struct UpdatePhase {
    UpdatePhaseId id;
    const char *label;  // what runs now ("ライト中..."); nullptr: no label of its own
    const char *title;  // the phase title; nullptr: the title stays as it is
    const char *okLine; // nullptr: the row logs its own lines
    const char *ngLine; // nullptr: the row logs no line of its own on failure
    int failPhase;
    const char *const *advice; // lines after a failure here, nullptr-terminated
    bool userBootOnly;  // runs only when the module's own boot program writes
    bool provesFlash;   // passing it proves the image is in the flash
    // An interrupt that arrives while the row runs fails it. Otherwise the
    // row checks for one itself where it may stop, and the next row sees
    // the rest.
    bool interruptFailsRow;
};

// Every row, in order.
const UpdatePhase *updatePhases(int *count);
const UpdatePhase &phaseOf(UpdatePhaseId id);
// The advice for a fail phase; anything not failed in a phase of its own
// (the program mode, the restart, an unexpected error) gets that of 0.
QStringList adviceFor(int failPhase);
