// AppCore: construction, the main window's log sink, the file drop and the
// small maintenance commands of the settings menu.

#include "appcore.h"

#include "view.h"

#include <exception>

namespace {
constexpr int kLogLineLimit = 1000;
}

AppCore::AppCore(IView *view, QObject *parent) : AppCore(view, nullptr, parent) {}

AppCore::AppCore(IView *view, std::unique_ptr<Link> link, QObject *parent) : QObject(parent), view_(view)
{
    // The settings carry their defaults from the class definition; the
    // controller takes its copy of them, sets the device configuration and
    // clears its image.
    controller_ = new TFlashWrRXCont(this, view_, EnvSettings, std::move(link));
    ApplyDisplayFlags();
    controller_->LoadEmbeddedImage();
}

AppCore::~AppCore()
{
    delete controller_;
    controller_ = nullptr;
}

void AppCore::AddLog(const QString &text, bool force)
{
    if (!force && !fDispDebugInfo)
        return;
    if (!view_)
        return;
    if (view_->logLineCount() >= kLogLineLimit)
        view_->clearLog();
    view_->appendLogLine(text);
}

void AppCore::ApplyDisplayFlags()
{
    controller_->DispDebugInfo = fDispDebugInfo ? 1 : 0;
    controller_->DispTxInfo = fDispTxInfo ? 1 : 0;
    controller_->DispRecInfo = fDispRecInfo ? 1 : 0;
}

void AppCore::ApplySettings()
{
    controller_->EnvSettings = EnvSettings;
    controller_->SetDeviceConfig(EnvSettings.fCPUType, EnvSettings.fROMSize);
}

CoreSettings AppCore::Settings() const
{
    CoreSettings s;
    s.env = EnvSettings;
    s.resWaitTime = ResWaitTime;
    s.dispDebugInfo = fDispDebugInfo;
    s.dispTxInfo = fDispTxInfo;
    s.dispRecInfo = fDispRecInfo;
    s.init = fInit;
    s.initScanMode = fInitScanMode;
    return s;
}

void AppCore::ApplySettings(const CoreSettings &s)
{
    fDispDebugInfo = s.dispDebugInfo;
    fDispTxInfo = s.dispTxInfo;
    fDispRecInfo = s.dispRecInfo;
    ApplyDisplayFlags();
    EnvSettings = s.env;
    ResWaitTime = s.resWaitTime;
    fInit = s.init;
    fInitScanMode = s.initScanMode;
    ApplySettings();
}

CoreStatus AppCore::Status() const
{
    CoreStatus s;
    s.updateEnabled = controller_->UpdateEnabled;
    s.errorMessage = controller_->ErrorMessage;
    s.lastUpdateOk = lastUpdateOk_;
    s.failPhase = FailPhase;
    s.droppedFile = DroppedFile;
    s.imageName = controller_->ImageFileName;
    s.imageCrc = controller_->CalcImageCrc();
    return s;
}

bool AppCore::FindRwModule()
{
    return controller_->FindRwModule();
}

bool AppCore::UpdateEnabled() const
{
    return controller_->UpdateEnabled;
}

void AppCore::TB_WriteClick()
{
    if (controller_->UpdateEnabled)
        RunUpdate();
    else
        controller_->ShowErrorMessage();
}

bool AppCore::LoadDroppedFile(const QString &path)
{
    DroppedFile = path;
    if (DroppedFile.isEmpty())
        return false;
    bool ok = false;
    try {
        ok = controller_->LoadImageFile(DroppedFile);
    } catch (...) {
        // Nothing may escape into the event loop; the image is as it was.
        ok = false;
    }
    AddLog(ok ? QStringLiteral("OK: Read ROM Data") : QStringLiteral("NG: Read ROM Data"), true);
    // Say which image an update will now write.
    TFlashWrRXCont *c = controller_;
    const QString crc = QStringLiteral("%1").arg(c->CalcImageCrc(), 4, 16, QLatin1Char('0')).toUpper();
    if (ok) {
        AddLog(QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                   .arg(c->ImageFileName)
                   .arg(c->LoadedByteCount)
                   .arg(crc),
               true);
    } else if (c->ImageLoaded) {
        const QString source = c->ImageFileName.isEmpty() ? QStringLiteral("内蔵データ") : c->ImageFileName;
        AddLog(QStringLiteral("前のＲＯＭデータ（%1  CRC: %2）をそのまま使用します").arg(source, crc), true);
    } else {
        AddLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), true);
    }
    return ok;
}

void AppCore::Rom1Click()
{
    if (controller_->GetRomVersion(false))
        AddLog(QStringLiteral("ROM Verision : ") + QString::fromLatin1(controller_->RomVersion), true);
}

void AppCore::Boot1Click()
{
    const bool ok = controller_->SetProgMode();
    AddLog(QStringLiteral("SetProgMode : ") + (ok ? QStringLiteral(" : OK") : QStringLiteral(" : NG")), true);
}

void AppCore::Clsoe1Click()
{
    controller_->CloseLink();
    AddLog(QStringLiteral("Clse COM Port"), true);
}

QString AppCore::RomVersionText() const
{
    return QString::fromLatin1(controller_->RomVersion, int(qstrnlen(controller_->RomVersion, 9)));
}

QString AppCore::ModelNameText() const
{
    return QString::fromLatin1(controller_->ModelName, int(qstrnlen(controller_->ModelName, 9)));
}

QString AppCore::SearchError() const { return controller_->ErrorMessage; }

quint16 AppCore::ImageCrc() const { return controller_->CalcImageCrc(); }

QString AppCore::ImageSource() const { return controller_->ImageFileName; }

bool AppCore::RequestAbort()
{
    if (!updateRunning_ || verdictGiven_)
        return false;
    abortRequested_ = true;
    return true;
}
