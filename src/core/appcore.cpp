// AppCore: construction, the main window's log sink, the file drop and the
// small maintenance commands of the settings menu.

#include "appcore.h"

#include "view.h"

#include <exception>

namespace {
const char kRangeMessage[] = "データが、範囲外です！！";
}

AppCore::AppCore(IView *view, QObject *parent) : AppCore(view, nullptr, parent) {}

AppCore::AppCore(IView *view, std::unique_ptr<Link> link, QObject *parent)
    : QObject(parent), view_(view), module_(new ModuleContext(this, view, EnvSettings, Display, std::move(link))),
      image_(EnvSettings.fROMSize), search_(*module_, view)
{
    image_.loadEmbedded();
}

AppCore::~AppCore()
{
    delete module_;
    module_ = nullptr;
}

void AppCore::AddLog(const QString &text, bool force) { module_->AddLog(text, force); }

void AppCore::ApplySettings() { image_.setRomSize(EnvSettings.fROMSize); }

CoreSettings AppCore::Settings() const
{
    CoreSettings s;
    s.env = EnvSettings;
    s.resWaitTime = ResWaitTime;
    s.dispDebugInfo = Display.debug;
    s.dispTxInfo = Display.transmit;
    s.dispRecInfo = Display.receive;
    s.init = fInit;
    s.initScanMode = fInitScanMode;
    return s;
}

void AppCore::ApplySettings(const CoreSettings &s)
{
    Display.debug = s.dispDebugInfo;
    Display.transmit = s.dispTxInfo;
    Display.receive = s.dispRecInfo;
    EnvSettings = s.env;
    ResWaitTime = s.resWaitTime;
    fInit = s.init;
    fInitScanMode = s.initScanMode;
    ApplySettings();
}

CoreStatus AppCore::Status() const
{
    CoreStatus s;
    s.updateEnabled = search_.updateEnabled();
    s.errorMessage = search_.errorMessage();
    s.lastUpdateOk = lastUpdateOk_;
    s.failPhase = FailPhase;
    s.droppedFile = DroppedFile;
    s.imageName = image_.fileName();
    s.imageCrc = image_.crc();
    return s;
}

bool AppCore::FindRwModule()
{
    return search_.find();
}

bool AppCore::UpdateEnabled() const
{
    return search_.updateEnabled();
}

void AppCore::TB_WriteClick()
{
    if (search_.updateEnabled())
        RunUpdate();
    else
        search_.showErrorMessage();
}

bool AppCore::LoadDroppedFile(const QString &path)
{
    DroppedFile = path;
    if (DroppedFile.isEmpty())
        return false;
    bool ok = false;
    try {
        ok = LoadImageFile(DroppedFile);
    } catch (...) {
        // Nothing may escape into the event loop; the image is as it was.
        ok = false;
    }
    AddLog(ok ? QStringLiteral("OK: Read ROM Data") : QStringLiteral("NG: Read ROM Data"), true);
    // Say which image an update will now write.
    const QString crc = image_.crcText();
    if (ok) {
        AddLog(QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                   .arg(image_.fileName())
                   .arg(image_.placedBytes())
                   .arg(crc),
               true);
    } else if (image_.loaded()) {
        const QString source = image_.fileName().isEmpty() ? QStringLiteral("内蔵データ") : image_.fileName();
        AddLog(QStringLiteral("前のＲＯＭデータ（%1  CRC: %2）をそのまま使用します").arg(source, crc), true);
    } else {
        AddLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), true);
    }
    return ok;
}

void AppCore::Rom1Click()
{
    if (module_->readRomVersion(false))
        AddLog(QStringLiteral("ROM Verision : ") + QString::fromLatin1(module_->romVersion()), true);
}

void AppCore::Boot1Click()
{
    const bool ok = module_->rw().setProgMode();
    AddLog(QStringLiteral("SetProgMode : ") + (ok ? QStringLiteral(" : OK") : QStringLiteral(" : NG")), true);
}

void AppCore::Close1Click()
{
    // The connection is kept: it is closed only before a reconnection and
    // when the program ends.
    AddLog(QStringLiteral("Clse COM Port"), true);
}

QString AppCore::RomVersionText() const
{
    return QString::fromLatin1(module_->romVersion(), int(qstrnlen(module_->romVersion(), RwProtocol::TextLength)));
}

QString AppCore::ModelNameText() const
{
    return QString::fromLatin1(module_->modelName(), int(qstrnlen(module_->modelName(), RwProtocol::TextLength)));
}

QString AppCore::SearchError() const { return search_.errorMessage(); }

quint16 AppCore::ImageCrc() const { return image_.crc(); }

QString AppCore::ImageSource() const { return image_.fileName(); }

bool AppCore::LoadImageFile(const QString &path)
{
    const ImageLoad load = image_.loadFile(path);
    if (load.outcome == ImageLoad::Unsupported || load.outcome == ImageLoad::Unreadable)
        return false; // image as it was; no CRC line
    if (load.outOfRange && view_)
        view_->showMessage(MessageKind::Error, QString::fromUtf8(kRangeMessage));
    if (!load.firstFault.isEmpty())
        AddLog(load.firstFault, true);
    if (load.empty)
        AddLog(QStringLiteral("NG: ユーザ領域に書き込むデータがありません"), true);
    if (load.loaded())
        AddLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(image_.placedBytes()), false);
    // The CRC of the image now in use: the new one, or the one kept.
    AddLog(QStringLiteral("CRC: %1").arg(image_.crcText()), false);
    return load.loaded();
}

bool AppCore::RequestAbort()
{
    if (!updateRunning_ || verdictGiven_)
        return false;
    abortRequested_ = true;
    return true;
}
