// AppCore: construction, the log sink, the file drop and the small
// maintenance commands.

#include "core/appcore.h"

#include "core/text/displaytext.h"

#include <exception>

namespace {
const char kRangeMessage[] = "データが、範囲外です！！";
}

AppCore::AppCore(CoreEvents *events, std::unique_ptr<Link> link, QObject *parent)
    : QObject(parent), events_(events),
      module_(new ModuleContext(this, events, settings_.env, settings_.display, std::move(link))),
      image_(settings_.env.romSize), search_(*module_), update_(*module_, image_, settings_)
{
    image_.loadEmbedded();
    // The setting starts as the module's record has it (the production
    // value unless the process chose another) and the record follows it.
    settings_.resWaitTime = module_->timing().resWaitTime;
}

AppCore::~AppCore()
{
    delete module_;
    module_ = nullptr;
}

void AppCore::addLog(const QString &text, bool force) { module_->addLog(text, force); }

void AppCore::applySettings(const CoreSettings &settings)
{
    // Assigned in place: the module context refers to the record's parts.
    settings_ = settings;
    module_->setResWaitTime(settings_.resWaitTime);
    image_.setRomSize(settings_.env.romSize);
}

CoreStatus AppCore::status() const
{
    CoreStatus s;
    s.updateEnabled = search_.updateEnabled();
    s.errorMessage = search_.errorMessage();
    s.lastUpdateOk = lastUpdateSucceeded();
    s.failPhase = failPhase();
    s.failedStep = failedStep();
    s.romVersion = romVersionText();
    s.modelName = modelNameText();
    s.droppedFile = droppedFile_;
    s.imageName = image_.fileName();
    s.imageCrc = image_.crc();
    s.lastLoadFailed = lastLoadFailed_;
    s.updateHeld = updateHeld_;
    s.updateRan = updateRan_;
    s.xportMac = xportMac_;
    s.tcpIp = module_->tcpIp();
    s.speedIndex = module_->speedIndex();
    s.rewriteMode = search_.rewriteMode();
    s.imageAreaStart = image_.areaStart();
    s.imageSize = int(image_.size());
    s.deviceCode = QByteArray(deviceFor(settings_.env.cpuType).code);
    return s;
}

bool AppCore::findModule()
{
    return search_.find();
}

bool AppCore::updateEnabled() const
{
    return search_.updateEnabled();
}

void AppCore::startUpdate()
{
    updateRan_ = false;
    if (updatesRefused_)
        return;
    updateRan_ = search_.updateEnabled();
    if (search_.updateEnabled())
        runUpdate();
    else
        search_.showErrorMessage();
}

void AppCore::runUpdate() { update_.run(search_.rewriteMode()); }

bool AppCore::initEeprom() { return ::initEeprom(module_->rw(), settings_.initScanMode); }

bool AppCore::loadDroppedFile(const QString &path)
{
    droppedFile_ = path;
    if (droppedFile_.isEmpty())
        return false;
    bool ok = false;
    try {
        ok = loadImageFile(droppedFile_);
    } catch (...) {
        // Nothing may escape into the event loop; the image is as it was.
        ok = false;
    }
    lastLoadFailed_ = !ok;
    addLog(ok ? QStringLiteral("OK: Read ROM Data") : QStringLiteral("NG: Read ROM Data"), true);
    // Say which image an update will now write. The file's name is shown
    // sanitized: whoever named it may have put control characters in it.
    const QString crc = image_.crcText();
    if (ok) {
        addLog(QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                   .arg(DisplayText::sanitize(image_.fileName()))
                   .arg(image_.placedBytes())
                   .arg(crc),
               true);
    } else if (image_.loaded()) {
        const QString source =
            image_.fileName().isEmpty() ? QStringLiteral("内蔵データ") : DisplayText::sanitize(image_.fileName());
        addLog(QStringLiteral("前のＲＯＭデータ（%1  CRC: %2）をそのまま使用します").arg(source, crc), true);
    } else {
        addLog(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), true);
    }
    return ok;
}

void AppCore::readRomVersion()
{
    if (module_->readRomVersion(false))
        addLog(QStringLiteral("ROM Verision : ") + DisplayText::fromDevice(module_->romVersion(), RwProtocol::TextLength),
               true);
}

void AppCore::enterBootMode()
{
    const bool ok = module_->rw().setProgMode();
    addLog(QStringLiteral("SetProgMode : ") + (ok ? QStringLiteral(" : OK") : QStringLiteral(" : NG")), true);
}

void AppCore::closeLink()
{
    // The connection is kept: it is closed only before a reconnection and
    // when the program ends.
    addLog(QStringLiteral("Clse COM Port"), true);
}

QString AppCore::romVersionText() const
{
    return QString::fromLatin1(module_->romVersion(), int(qstrnlen(module_->romVersion(), RwProtocol::TextLength)));
}

QString AppCore::modelNameText() const
{
    return QString::fromLatin1(module_->modelName(), int(qstrnlen(module_->modelName(), RwProtocol::TextLength)));
}

QString AppCore::searchError() const { return search_.errorMessage(); }

quint16 AppCore::imageCrc() const { return image_.crc(); }

QString AppCore::imageSource() const { return image_.fileName(); }

bool AppCore::loadImageFile(const QString &path)
{
    const ImageLoad load = image_.loadFile(path);
    if (load.outcome == ImageLoad::Unreadable && !load.error.isEmpty())
        addLog(QStringLiteral("NG: ") + load.error, true); // e.g. a FIFO or a device named as the file
    if (load.outcome == ImageLoad::Unsupported || load.outcome == ImageLoad::Unreadable)
        return false; // image as it was; no CRC line
    if (load.outOfRange && events_)
        events_->showMessage(MessageKind::Error, QString::fromUtf8(kRangeMessage));
    if (!load.firstFault.isEmpty())
        addLog(load.firstFault, true);
    if (load.empty)
        addLog(QStringLiteral("NG: ユーザ領域に書き込むデータがありません"), true);
    if (load.loaded())
        addLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(image_.placedBytes()), false);
    // The CRC of the image now in use: the new one, or the one kept.
    addLog(QStringLiteral("CRC: %1").arg(image_.crcText()), false);
    return load.loaded();
}

bool AppCore::requestAbort() { return update_.requestAbort(); }
