// The update sequence: program mode, boot-mode set-up, ID code check,
// erasure, programming, check, restart and version read, with the result
// dialog, the phase title, the sounds and the advice after a failure.

#include "appcore.h"
#include "update/updatephases.h"
#include "engine/imageflasher.h"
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
bool AppCore::Interrupted()
{
    if (!abortRequested_)
        return false;
    if (!interruptLogged_) {
        interruptLogged_ = true;
        AddLog(QStringLiteral("NG: 中断されました"), true);
    }
    return true;
}

// Restart into the new firmware and read its version back. Only a reply
// framed as the application's own proves that the module came back; an
// interrupt stops the steps that are left.
bool AppCore::RestartIntoFirmware()
{
    ModuleContext *c = module_;
    c->boot().restart();
    c->link().pause(ResWaitTime);
    if (Interrupted())
        return false;
    if (search_.rewriteMode()) {
        for (int speed : kRewriteSpeedOrder) {
            processEvents();
            if (Interrupted())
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
    if (Interrupted())
        return false;
    if (!c->readRomVersion(false)) {
        if (!Interrupted())
            AddLog(QStringLiteral("NG : Get ROM Version"), true);
        return false;
    }
    bool ok = true;
    if (fInit) {
        ok = InitEeprom();
        AddLog(ok ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"), true);
        AddLog(QString(), true);
    }
    AddLog(QStringLiteral("ROM Verision : ") + QString::fromLatin1(c->romVersion()), true);
    return ok;
}

void AppCore::RunUpdate()
{
    ModuleContext *c = module_;
    IView *v = view_;
    bool ok = true;
    bool flashProved = false; // the check phase passed: the image is in the flash
    FailPhase = 0;
    lastUpdateOk_ = false;
    failedStep_ = UpdateStep::None;
    UpdateStep step = UpdateStep::ProgramMode; // the step running now, for FailedStep

    if (!image_.loaded()) {
        AddLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), true);
        return;
    }
    AddLog(QString(), true);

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
        ok = !Interrupted() && operation();
        // An interrupt during the operation is what made it fail, or it
        // must fail it: either way the log says so.
        if (Interrupted())
            ok = false;
        if (ok) {
            AddLog(QString::fromUtf8(phase.okLine), true);
            return;
        }
        FailPhase = phase.failPhase;
        if (phase.ngLine)
            AddLog(QString::fromUtf8(phase.ngLine), true);
    };

    try {
        // Program mode: the module restarts into its boot program. In
        // rewrite mode it is taken to be waiting there already.
        v->setPhaseTitle(QString());
        ok = !Interrupted();
        if (ok && !search_.rewriteMode() && fCpuProg) {
            ok = c->rw().setProgMode();
            if (ok) {
                c->link().pause(ResWaitTime);
                c->link().ring().clear();
            } else {
                AddLog(QStringLiteral("NG: SetProgMode"), true);
            }
        }
        if (Interrupted())
            ok = false;

        // The boot program matches bit rates at 19,200 bit/s.
        if (ok && c->speedIndex() != Speed19200) {
            c->setLinkSpeed(Speed19200);
            c->openLink();
        }

        runPhase(UpdatePhaseId::Setup, [&] {
            c->link().ring().clear();
            return c->boot().startSession(DeviceCodeFor(EnvSettings.fCPUType), EnvSettings);
        });
        runPhase(UpdatePhaseId::IdCheck, [&] { return c->boot().checkIdCode(fCpuProg); });
        ImageFlasher flasher(c->boot(), image_, v);
        runPhase(UpdatePhaseId::Erase, [&] { return flasher.eraseUserArea(fCpuProg); });
        runPhase(UpdatePhaseId::Write, [&] { return flasher.writeImage(true, fCpuProg); });
        runPhase(UpdatePhaseId::Check, [&] { return fCpuProg ? flasher.checkFlashCrc() : flasher.verifyImage(true, false); });
        flashProved = ok;

        if (ok && fCpuProg) {
            step = UpdateStep::Restart;
            // The connection is kept: it is closed only before a
            // reconnection and when the program ends.
            ok = RestartIntoFirmware();
        }
    } catch (const std::exception &e) {
        // Whatever went wrong, the verdict must not be a success.
        ok = false;
        FailPhase = 0;
        AddLog(QStringLiteral("NG: 予期しないエラー (%1)").arg(QString::fromLocal8Bit(e.what())), true);
    } catch (...) {
        ok = false;
        FailPhase = 0;
        AddLog(QStringLiteral("NG: 予期しないエラー"), true);
    }

    // The verdict. No event runs from here to its lines, so an interrupt
    // is either seen now or arrives after the verdict has been given.
    if (Interrupted())
        ok = false;
    verdictGiven_ = true;
    failedStep_ = ok ? UpdateStep::None : step;
    if (!ok && flashProved)
        AddLog(QStringLiteral("ファームの書き込みとベリファイは正常に終了しています。"), true);

    // Finishing steps.
    v->setPhaseTitle(QString());
    if (ok) {
        AddLog(QStringLiteral("アップデートが正常に終了しました。"), true);
        AddLog(QString(), true);
        v->resultSetMessage(QStringLiteral("アップデートが正常に終了しました"));
        v->resultSetVerdict(true);
        v->resultSetStatus(QStringLiteral("OK"));
        v->playSound(SoundKind::Success);
        if (search_.rewriteMode())
            v->setUpdateCommandsEnabled(false);
    } else {
        AddLog(QStringLiteral("アップデートに失敗しました。"), true);
        AddLog(QString(), true);
        v->resultSetMessage(QStringLiteral("アップデートに失敗しました"));
        v->resultSetVerdict(false);
        v->resultSetStatus(QStringLiteral("NG"));
        v->playSound(SoundKind::Failure);
        v->setMainWindowEnabled(true);
        v->setUpdateCommandsEnabled(false);
        for (const QString &line : AdviceFor(FailPhase))
            AddLog(line, true);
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
