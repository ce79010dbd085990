#include "updatephases.h"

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

const UpdatePhase kPhases[] = {
    {UpdatePhaseId::Setup, "書込設定中...", "", "書込設定   : OK", "書込設定   : NG", 0, kAdviceConnection},
    {UpdatePhaseId::IdCheck, "ID照合中...", "ID照合", "ID照合     : OK", "ID照合     : NG", 1, kAdviceAgain},
    {UpdatePhaseId::Erase, "イレース中...", "イレース", "イレース   : OK", "イレース   : NG", 2, kAdviceAgain},
    {UpdatePhaseId::Write, "ライト中...", "ライト", "ライト     : OK", "ライト     : NG", 3, kAdviceRewrite},
    {UpdatePhaseId::Check, "ベリファイ中...", "ベリファイ", "ベリファイ : OK", nullptr, 4, kAdviceAgain},
};

} // namespace

const UpdatePhase &PhaseOf(UpdatePhaseId id)
{
    for (const UpdatePhase &p : kPhases)
        if (p.id == id)
            return p;
    return kPhases[0];
}

QStringList AdviceFor(int failPhase)
{
    const char *const *advice = kPhases[0].advice;
    for (const UpdatePhase &p : kPhases)
        if (p.failPhase == failPhase)
            advice = p.advice;
    QStringList lines;
    for (; *advice; ++advice)
        lines << QString::fromUtf8(*advice);
    return lines;
}
