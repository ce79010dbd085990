#include "fleet/historyentry.h"

#include "buildconfig.h"
#include "core/corestatus.h"
#include "core/image/firmwareimage.h"
#include "core/link/waiter.h"
#include "platform/system.h"
#include "core/text/displaytext.h"
#include "core/update/updatephases.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <memory>

namespace {
const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";

} // namespace

QString failedPhaseName(UpdateStep step)
{
    switch (step) {
    case UpdateStep::None: return QString();
    case UpdateStep::ProgramMode: return QStringLiteral("program-mode");
    case UpdateStep::Setup: return QStringLiteral("setup");
    case UpdateStep::IdCheck: return QStringLiteral("id-check");
    case UpdateStep::Erase: return QStringLiteral("erase");
    case UpdateStep::Write: return QStringLiteral("write");
    case UpdateStep::Check: return QStringLiteral("check");
    case UpdateStep::Restart: return QStringLiteral("restart");
    }
    return QString();
}

void readSearchOutcome(const CoreStatus &s, ModuleOutcome *o)
{
    o->versionBefore = s.romVersion.trimmed();
    o->model = s.modelName.trimmed();
    if (!s.updateEnabled) {
        if (s.errorMessage == QString::fromUtf8(kNotFound)) {
            o->verdict = ModuleVerdict::NotFound;
        } else {
            o->verdict = o->model.isEmpty() ? ModuleVerdict::Error : ModuleVerdict::Refused;
            if (!o->model.isEmpty())
                o->failedPhase = QStringLiteral("model");
        }
        o->advice << s.errorMessage;
        return;
    }
    o->failedPhase.clear();
}

void readUpdateOutcome(const CoreStatus &u, ModuleOutcome *o)
{
    if (u.lastUpdateOk) {
        o->verdict = ModuleVerdict::Updated;
        o->versionAfter = u.romVersion.trimmed();
        o->failedPhase.clear();
    } else {
        o->verdict = ModuleVerdict::Failed;
        o->failedPhase = failedPhaseName(u.failedStep);
        o->advice = adviceFor(u.failPhase);
    }
}

bool recordAndWait(HistoryRecorder &recorder, const HistoryRecord &record, int msecs, QString *error)
{
    struct State {
        bool done = false, stored = false;
        QString why;
        EventLoopWaiter *waiter = nullptr;
    };
    // The answer may come after the wait has given up: it finds the state,
    // not the waiter.
    auto state = std::make_shared<State>();
    EventLoopWaiter waiter;
    state->waiter = &waiter;
    recorder.record(record, [state](bool stored, const QString &why) {
        state->done = true;
        state->stored = stored;
        state->why = why;
        if (state->waiter)
            state->waiter->wake();
    });
    waiter.waitUntil([&state] { return state->done; }, Deadline(waiter.clock(), std::uint32_t(std::max(msecs, 0))));
    state->waiter = nullptr;
    if (!state->done) {
        *error = QStringLiteral("no answer from the history within %1 s").arg(msecs / 1000);
        return false;
    }
    *error = state->why;
    return state->stored;
}

HistoryRecord historyRecordFor(const ModuleOutcome &outcome, const HistoryAttempt &attempt)
{
    HistoryRecord r;
    r.started = attempt.started.toUTC();
    r.utcOffsetSeconds = attempt.started.toLocalTime().offsetFromUtc();
    r.host = historyHostName();
    r.user = historyUserName();
    r.frontEnd = attempt.frontEnd;
    r.address = outcome.target.address;
    r.port = outcome.target.port;
    r.mac = outcome.mac;
    r.model = outcome.model;
    r.versionBefore = outcome.versionBefore;
    r.versionAfter = outcome.verdict == ModuleVerdict::Updated ? outcome.versionAfter : QString();
    r.imageName = attempt.imageName.isEmpty() ? QStringLiteral("built-in") : attempt.imageName;
    if (outcome.imageSent) {
        r.imageCrc = outcome.imageCrc;
        r.imageSha256 = outcome.imageSha256;
    }
    // A module never started has no verdict of its own: nothing was done.
    r.verdict = outcome.verdict == ModuleVerdict::Pending ? verdictName(ModuleVerdict::Interrupted)
                                                          : verdictName(outcome.verdict);
    r.failedPhase = outcome.verdict == ModuleVerdict::Updated ? QString() : outcome.failedPhase;
    r.seconds = outcome.seconds;
    r.programVersion = QString::fromLatin1(BuildConfig::ProductVersion);
    return r;
}

QByteArray imageAreaSha256(const FirmwareImage &image)
{
    return QCryptographicHash::hash(QByteArrayView(image.bytes()).first(qsizetype(image.areaSize())),
                                    QCryptographicHash::Sha256);
}

QString historyHostName() { return QSysInfo::machineHostName(); }

QString historyUserName() { return System::userName(); }

bool historyFileMissing(const QString &location)
{
    if (location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return false;
    return !QFileInfo::exists(location);
}

QString historyNotStoredLine(const QString &reason)
{
    return QStringLiteral("zp4update: history: record not stored: ") + DisplayText::shortened(reason, 300);
}

int historyExitStatus(int status, bool stored, bool required)
{
    return required && !stored && status == 0 ? kExitHistoryNotStored : status;
}
