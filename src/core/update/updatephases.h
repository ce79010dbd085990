#pragma once
// The phases of the update sequence in one table: what the result dialog
// and the phase title show while each runs, its OK and NG log lines, the
// fail phase it leaves behind, and the advice after a failure there.

#include <QStringList>

enum class UpdatePhaseId { Setup, IdCheck, Erase, Write, Check };

struct UpdatePhase {
    UpdatePhaseId id;
    const char *label;  // the result dialog's big text while it runs
    const char *title;  // the phase title
    const char *okLine;
    const char *ngLine; // nullptr: the phase logs no line of its own on failure
    int failPhase;
    const char *const *advice; // lines after a failure here, nullptr-terminated
};

const UpdatePhase &PhaseOf(UpdatePhaseId id);
// The advice for a fail phase; anything not failed in a phase of the table
// (the program mode, the restart, an unexpected error) gets that of 0.
QStringList AdviceFor(int failPhase);
