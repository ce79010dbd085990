// The update sequence: program mode, boot-mode set-up, ID code check,
// erasure, programming, check, restart and version read, with the result
// dialog, the phase title, the sounds and the advice after a failure.

#include "appcore.h"
#include "update/updatephases.h"
#include "engine/imageflasher.h"
#include "text/displaytext.h"
#include "view.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <functional>

namespace {

// Speeds tried, in this order, when a rewrite-mode update reconnects to the
// new firmware: 19,200, 38,400, 9,600, 115,200, 57,600 bit/s.
const int kRewriteSpeedOrder[] = {1, 2, 0, 4, 3};

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace

// True once an interrupt (batch Ctrl+C) has been acknowledged; says so in
// the log the first time it is noticed.
bool AppCore::interrupted()
{
    if (!abortRequested_)
        return false;
    if (!interruptLogged_) {
        interruptLogged_ = true;
        addLog(QStringLiteral("NG: 中断されました"), true);
    }
    return true;
}

// Restart into the new firmware and read its version back. Only a reply
// framed as the application's own proves that the module came back; an
// interrupt stops the steps that are left.
bool AppCore::restartIntoFirmware()
{
    ModuleContext *c = module_;
    c->boot().restart();
    c->link().pause(c->timing().resWaitTime);
    if (interrupted())
        return false;
    if (search_.rewriteMode()) {
        for (int speed : kRewriteSpeedOrder) {
            processEvents();
            if (interrupted())
                return false;
            c->setSpeedIndex(speed);
            c->setLinkSpeed(c->speedIndex());
            c->openLink();
            c->link().ring().clear();
            if (c->readRomVersion(false))
                break;
        }
    } else {
        c->setLinkSpeed(c->speedIndex());
        c->openLink();
        c->link().ring().clear();
    }
    if (interrupted())
        return false;
    if (!c->readRomVersion(false)) {
        if (!interrupted())
            addLog(QStringLiteral("NG : Get ROM Version"), true);
        return false;
    }
    bool ok = true;
    if (settings_.init) {
        ok = initEeprom();
        addLog(ok ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"), true);
        addLog(QString(), true);
    }
    addLog(QStringLiteral("ROM Verision : ") + DisplayText::fromDevice(c->romVersion(), RwProtocol::TextLength), true);
    return ok;
}

void AppCore::runUpdate()
{
    ModuleContext *c = module_;
    IView *v = view_;
    bool ok = true;
    bool flashProved = false; // the check phase passed: the image is in the flash
    failPhase_ = 0;
    lastUpdateOk_ = false;
    failedStep_ = UpdateStep::None;
    UpdateStep step = UpdateStep::ProgramMode; // the step running now, for failedStep

    if (!image_.loaded()) {
        addLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), true);
        return;
    }
    addLog(QString(), true);

    updateRunning_ = true;
    verdictGiven_ = false;
    abortRequested_ = false;
    interruptLogged_ = false;
    v->setMainWindowEnabled(false);
    v->resultOpen();
    v->bringToFront();
    processEvents();
    v->resultSetMessage(QStringLiteral("書き込み中は、電源を切らないでください"));
    v->resultSetStatus(QStringLiteral("書き込み開始..."));
    processEvents();

    // A phase runs only while everything before it succeeded. An interrupt
    // fails the phase that was about to run or was running.
    auto runPhase = [&](UpdatePhaseId id, const std::function<bool()> &operation) {
        const UpdatePhase &phase = PhaseOf(id);
        if (!ok)
            return;
        step = UpdateStep(int(UpdateStep::Setup) + int(id));
        v->resultSetStatus(QString::fromUtf8(phase.label));
        v->setPhaseTitle(QString::fromUtf8(phase.title));
        v->setAddressDisplay(QString());
        processEvents();
        ok = !interrupted() && operation();
        // An interrupt during the operation is what made it fail, or it
        // must fail it: either way the log says so.
        if (interrupted())
            ok = false;
        if (ok) {
            addLog(QString::fromUtf8(phase.okLine), true);
            return;
        }
        failPhase_ = phase.failPhase;
        if (phase.ngLine)
            addLog(QString::fromUtf8(phase.ngLine), true);
    };

    try {
        // Program mode: the module restarts into its boot program. In
        // rewrite mode it is taken to be waiting there already.
        v->setPhaseTitle(QString());
        ok = !interrupted();
        if (ok && !search_.rewriteMode() && settings_.cpuProgram) {
            ok = c->rw().setProgMode();
            if (ok) {
                c->link().pause(c->timing().resWaitTime);
                c->link().ring().clear();
            } else {
                addLog(QStringLiteral("NG: SetProgMode"), true);
            }
        }
        if (interrupted())
            ok = false;

        // The boot program matches bit rates at 19,200 bit/s.
        if (ok && c->speedIndex() != Speed19200) {
            c->setLinkSpeed(Speed19200);
            c->openLink();
        }

        runPhase(UpdatePhaseId::Setup, [&] {
            c->link().ring().clear();
            return c->boot().startSession(DeviceCodeFor(settings_.env.fCPUType), settings_.env);
        });
        runPhase(UpdatePhaseId::IdCheck, [&] { return c->boot().checkIdCode(settings_.cpuProgram); });
        ImageFlasher flasher(c->boot(), image_, v);
        runPhase(UpdatePhaseId::Erase, [&] { return flasher.eraseUserArea(settings_.cpuProgram); });
        runPhase(UpdatePhaseId::Write, [&] { return flasher.writeImage(true, settings_.cpuProgram); });
        runPhase(UpdatePhaseId::Check, [&] { return settings_.cpuProgram ? flasher.checkFlashCrc() : flasher.verifyImage(true, false); });
        flashProved = ok;

        if (ok && settings_.cpuProgram) {
            step = UpdateStep::Restart;
            // The connection is kept: it is closed only before a
            // reconnection and when the program ends.
            ok = restartIntoFirmware();
        }
    } catch (const std::exception &e) {
        // Whatever went wrong, the verdict must not be a success.
        ok = false;
        failPhase_ = 0;
        addLog(QStringLiteral("NG: 予期しないエラー (%1)").arg(QString::fromLocal8Bit(e.what())), true);
    } catch (...) {
        ok = false;
        failPhase_ = 0;
        addLog(QStringLiteral("NG: 予期しないエラー"), true);
    }

    // The verdict. No event runs from here to its lines, so an interrupt
    // is either seen now or arrives after the verdict has been given.
    if (interrupted())
        ok = false;
    verdictGiven_ = true;
    failedStep_ = ok ? UpdateStep::None : step;
    if (!ok && flashProved)
        addLog(QStringLiteral("ファームの書き込みとベリファイは正常に終了しています。"), true);

    // Finishing steps.
    v->setPhaseTitle(QString());
    if (ok) {
        addLog(QStringLiteral("アップデートが正常に終了しました。"), true);
        addLog(QString(), true);
        v->resultSetMessage(QStringLiteral("アップデートが正常に終了しました"));
        v->resultSetVerdict(true);
        v->resultSetStatus(QStringLiteral("OK"));
        v->playSound(SoundKind::Success);
        if (search_.rewriteMode())
            v->setUpdateCommandsEnabled(false);
    } else {
        addLog(QStringLiteral("アップデートに失敗しました。"), true);
        addLog(QString(), true);
        v->resultSetMessage(QStringLiteral("アップデートに失敗しました"));
        v->resultSetVerdict(false);
        v->resultSetStatus(QStringLiteral("NG"));
        v->playSound(SoundKind::Failure);
        v->setMainWindowEnabled(true);
        v->setUpdateCommandsEnabled(false);
        for (const QString &line : AdviceFor(failPhase_))
            addLog(line, true);
    }
    lastUpdateOk_ = ok;
    v->bringToFront();
    processEvents();
    v->resultFinish();
    v->setPhaseTitle(QString());
    v->setGauge(0);
    v->setMainWindowEnabled(true);
    updateRunning_ = false;
}
