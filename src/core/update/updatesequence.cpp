// The update sequence: the rows of the phase table in order, the interrupt
// checks and the verdict.

#include "core/update/updatesequence.h"

#include "core/update/updatephases.h"

#include "core/engine/imageflasher.h"
#include "core/image/firmwareimage.h"
#include "core/module/modulecontext.h"
#include "core/text/displaytext.h"
#include "core/xport/xportexchange.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>

namespace {

// Speeds tried, in this order, when a rewrite-mode update reconnects to the
// new firmware: 19,200, 38,400, 9,600, 115,200, 57,600 bit/s.
const int kRewriteSpeedOrder[] = {1, 2, 0, 4, 3};

const char kNoImage[] = "ＲＯＭデータがありません。読み込んでから再実行してください";
const char kFlashGood[] = "ファームの書き込みとベリファイは正常に終了しています。";

// Lets an interrupt posted to this thread be seen between steps.
void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace

UpdateSequence::UpdateSequence(ModuleContext &module, const FirmwareImage &image, const CoreSettings &settings)
    : module_(module), image_(image), settings_(settings)
{
}

UpdateSequence::Operation UpdateSequence::operationOf(UpdatePhaseId id)
{
    switch (id) {
    case UpdatePhaseId::ProgramMode: return &UpdateSequence::enterProgramMode;
    case UpdatePhaseId::Setup: return &UpdateSequence::setUp;
    case UpdatePhaseId::IdCheck: return &UpdateSequence::checkIdCode;
    case UpdatePhaseId::Erase: return &UpdateSequence::erase;
    case UpdatePhaseId::Write: return &UpdateSequence::write;
    case UpdatePhaseId::Check: return &UpdateSequence::check;
    case UpdatePhaseId::Restart: return &UpdateSequence::restartIntoFirmware;
    }
    return nullptr;
}

void UpdateSequence::log(const QString &text) { module_.addLog(text, true); }

bool UpdateSequence::requestAbort()
{
    if (!running_ || verdictGiven_)
        return false;
    abortRequested_ = true;
    return true;
}

// True once an interrupt has been acknowledged; says so in the log the
// first time it is noticed.
bool UpdateSequence::interrupted()
{
    if (!abortRequested_)
        return false;
    if (!interruptLogged_) {
        interruptLogged_ = true;
        log(QStringLiteral("NG: 中断されました"));
    }
    return true;
}

void UpdateSequence::run(bool rewriteMode)
{
    verdict_ = Verdict{};
    failPhase_ = 0;
    if (!image_.loaded()) {
        log(QString::fromUtf8(kNoImage));
        return;
    }
    log(QString());

    CoreEvents *events = module_.events();
    rewriteMode_ = rewriteMode;
    running_ = true;
    verdictGiven_ = false;
    abortRequested_ = false;
    interruptLogged_ = false;
    if (events)
        emit events->updateEvent(UpdateEvent{UpdateEvent::Started, rewriteMode_});
    processEvents();

    bool ok = true;
    bool flashProved = false;
    UpdateStep step = UpdateStep::ProgramMode; // the row running now, for the verdict
    ImageFlasher flasher(module_.boot(), image_, events);
    flasher_ = &flasher;
    try {
        runRows(ok, step, flashProved);
    } catch (const std::exception &e) {
        // Whatever went wrong, the verdict must not be a success.
        ok = false;
        failPhase_ = 0;
        log(QStringLiteral("NG: 予期しないエラー (%1)").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        ok = false;
        failPhase_ = 0;
        log(QStringLiteral("NG: 予期しないエラー"));
    }
    flasher_ = nullptr;

    giveVerdict(ok, step, flashProved, failPhase_);

    // The verdict stays before the user until read; only then is the update over.
    if (events) {
        processEvents();
        events->ask(CoreRequest(CoreRequest::VerdictShown));
        emit events->updateEvent(UpdateEvent{UpdateEvent::Finished, rewriteMode_});
    }
    running_ = false;
}

// A row runs only while everything before it succeeded. An interrupt fails
// the row that was about to run, or (for most rows) the one running.
void UpdateSequence::runRows(bool &ok, UpdateStep &step, bool &flashProved)
{
    CoreEvents *events = module_.events();
    int count = 0;
    const UpdatePhase *rows = updatePhases(&count);
    for (int i = 0; i < count && ok; ++i) {
        const UpdatePhase &row = rows[i];
        if (row.userBootOnly && !settings_.cpuProgram)
            continue;
        step = stepOf(row.id);
        phase_ = row.id;
        PhaseEvent e;
        e.phase = row.id;
        e.label = row.label ? QString::fromUtf8(row.label) : QString();
        e.title = row.title ? QString::fromUtf8(row.title) : QString();
        e.hasTitle = row.title != nullptr;
        if (events)
            emit events->phaseEvent(e);
        if (row.label)
            processEvents();

        ok = !interrupted() && (this->*operationOf(row.id))();
        // An interrupt during the operation is what made it fail, or it
        // must fail it: either way the log says so.
        if (row.interruptFailsRow && interrupted())
            ok = false;
        if (ok) {
            if (row.okLine)
                log(QString::fromUtf8(row.okLine));
        } else {
            failPhase_ = row.failPhase;
            if (row.ngLine)
                log(QString::fromUtf8(row.ngLine));
        }
        if (row.provesFlash)
            flashProved = ok;
        e.started = false;
        e.ok = ok;
        e.advice = ok ? QStringList() : adviceFor(row.failPhase);
        if (events)
            emit events->phaseEvent(e);
    }
}

// A speed change that met another sender answering for the X-Port left
// its line where it was, which is what the phase then failed of: that
// comes first.
QStringList UpdateSequence::adviceFor(int failPhase) const
{
    QStringList advice = ::adviceFor(failPhase);
    if (module_.xportAnswerDisputed())
        advice.prepend(xportImpersonatedText(module_.tcpIp().ipAddress));
    return advice;
}

void UpdateSequence::giveVerdict(bool ok, UpdateStep step, bool flashProved, int failPhase)
{
    // No event runs from here to the verdict's lines, so an interrupt is
    // either seen now or arrives after the verdict has been given.
    if (interrupted())
        ok = false;
    verdictGiven_ = true;
    verdict_.ok = ok;
    verdict_.failedStep = ok ? UpdateStep::None : step;
    verdict_.failPhase = ok ? 0 : failPhase;
    verdict_.advice = ok ? QStringList() : adviceFor(failPhase);
    verdict_.flashProved = flashProved;
    verdict_.rewriteMode = rewriteMode_;
    if (!ok && flashProved)
        log(QString::fromUtf8(kFlashGood));
    log(ok ? QStringLiteral("アップデートが正常に終了しました。") : QStringLiteral("アップデートに失敗しました。"));
    log(QString());
    if (CoreEvents *events = module_.events())
        emit events->verdict(verdict_);
    for (const QString &line : verdict_.advice)
        log(line);
}

// ---- The rows --------------------------------------------------------------

// The module restarts into its boot program (in rewrite mode it is taken to
// be waiting there already), and the link follows to the 19,200 bit/s at
// which the boot program matches bit rates.
bool UpdateSequence::enterProgramMode()
{
    ModuleContext &c = module_;
    if (!rewriteMode_ && settings_.cpuProgram) {
        if (!c.rw().setProgMode()) {
            log(QStringLiteral("NG: SetProgMode"));
            return false;
        }
        c.link().pause(c.timing().resWaitTime);
        c.link().ring().clear();
    }
    if (interrupted())
        return false;
    if (c.speedIndex() != Speed19200) {
        c.setLinkSpeed(Speed19200);
        c.openLink();
    }
    return true;
}

bool UpdateSequence::setUp()
{
    module_.link().ring().clear();
    return module_.boot().startSession(deviceCodeFor(settings_.env.cpuType), settings_.env);
}

bool UpdateSequence::checkIdCode() { return module_.boot().checkIdCode(settings_.cpuProgram); }

bool UpdateSequence::erase()
{
    flasher_->setPhase(UpdatePhaseId::Erase);
    return flasher_->eraseUserArea(settings_.cpuProgram);
}

bool UpdateSequence::write()
{
    flasher_->setPhase(UpdatePhaseId::Write);
    return flasher_->writeImage(true, settings_.cpuProgram);
}

bool UpdateSequence::check()
{
    flasher_->setPhase(UpdatePhaseId::Check);
    return settings_.cpuProgram ? flasher_->checkFlashCrc() : flasher_->verifyImage(true, false);
}

// Restart into the new firmware and read its version back. Only a reply
// framed as the application's own proves that the module came back; an
// interrupt stops the steps that are left. The connection is kept: it is
// closed only before a reconnection and when the program ends.
bool UpdateSequence::restartIntoFirmware()
{
    ModuleContext &c = module_;
    c.boot().restart();
    c.link().pause(c.timing().resWaitTime);
    if (interrupted())
        return false;
    if (rewriteMode_) {
        for (int speed : kRewriteSpeedOrder) {
            processEvents();
            if (interrupted())
                return false;
            c.setSpeedIndex(speed);
            c.setLinkSpeed(c.speedIndex());
            c.openLink();
            c.link().ring().clear();
            if (c.readRomVersion(false))
                break;
        }
    } else {
        c.setLinkSpeed(c.speedIndex());
        c.openLink();
        c.link().ring().clear();
    }
    if (interrupted())
        return false;
    if (!c.readRomVersion(false)) {
        if (!interrupted())
            log(QStringLiteral("NG : Get ROM Version"));
        return false;
    }
    bool ok = true;
    if (settings_.init) {
        ok = initEeprom(c.rw(), settings_.initScanMode);
        log(ok ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"));
        log(QString());
    }
    log(QStringLiteral("ROM Verision : ") + DisplayText::fromDevice(c.romVersion(), RwProtocol::TextLength));
    return ok;
}
