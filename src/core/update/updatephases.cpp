#include "core/update/updatephases.h"

#include <iterator>

namespace {

const char kCheckConnection[] = "R/Wの接続、設定を確認してください。";
const char kCyclePower[] = "ソフトを終了し、R/Wの電源を入れ直してください。";
const char kAgain[] = "再度ソフトを起動し、もう一度書き込みを行ってください。";
const char kAgainRewrite[] =
    "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。";

// Before the ID code is accepted nothing is written: the link is the suspect.
const char *const kAdviceConnection[] = {kCheckConnection, kCyclePower, kAgain, nullptr};
const char *const kAdviceAgain[] = {kCyclePower, kAgain, nullptr};
// A broken write leaves the module in its boot program: rewrite mode.
const char *const kAdviceRewrite[] = {kCyclePower, kAgainRewrite, nullptr};

// Program mode: the module restarts into its boot program and the link
// follows it to 19,200 bit/s; an interrupt during that move is the set-up's.
// Restart: into the new firmware, whose version (and, when asked for, the
// EEPROM initialisation) proves it came back.
const UpdatePhase kPhases[] = {
    {UpdatePhaseId::ProgramMode, nullptr, "", nullptr, nullptr, 0, kAdviceConnection, false, false, false},
    {UpdatePhaseId::Setup, "書込設定中...", "", "書込設定   : OK", "書込設定   : NG", 0, kAdviceConnection, false,
     false, true},
    {UpdatePhaseId::IdCheck, "ID照合中...", "ID照合", "ID照合     : OK", "ID照合     : NG", 1, kAdviceAgain, false,
     false, true},
    {UpdatePhaseId::Erase, "イレース中...", "イレース", "イレース   : OK", "イレース   : NG", 2, kAdviceAgain, false,
     false, true},
    {UpdatePhaseId::Write, "ライト中...", "ライト", "ライト     : OK", "ライト     : NG", 3, kAdviceRewrite, false,
     false, true},
    {UpdatePhaseId::Check, "ベリファイ中...", "ベリファイ", "ベリファイ : OK", nullptr, 4, kAdviceAgain, false, true,
     true},
    {UpdatePhaseId::Restart, nullptr, nullptr, nullptr, nullptr, 0, kAdviceConnection, true, false, false},
};

} // namespace

const UpdatePhase *updatePhases(int *count)
{
    *count = int(std::size(kPhases));
    return kPhases;
}

const UpdatePhase &phaseOf(UpdatePhaseId id)
{
    for (const UpdatePhase &p : kPhases)
        if (p.id == id)
            return p;
    return kPhases[0];
}

QStringList adviceFor(int failPhase)
{
    const char *const *advice = kAdviceConnection;
    for (const UpdatePhase &p : kPhases)
        if (p.failPhase == failPhase && p.failPhase != 0)
            advice = p.advice;
    QStringList lines;
    for (; *advice; ++advice)
        lines << QString::fromUtf8(*advice);
    return lines;
}
