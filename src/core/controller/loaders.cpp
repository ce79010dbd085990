// The controller's file loaders: a dropped file parsed into a scratch copy
// of the image (../image/imagefile.cpp), which replaces the image only when
// the whole file was good. After any failure the image and ImageLoaded stay
// as they were, so a bad file can never cost the image the program had.

#include "flashwrrxcont.h"
#include "../image/imagefile.h"
#include "../view.h"

#include <QFileInfo>

#include <exception>

namespace {

const char kRangeMessage[] = "データが、範囲外です！！";

enum class LoadOutcome { Unreadable, Failed, Loaded };

LoadOutcome loadFile(TFlashWrRXCont &c, const QString &path, bool intelHex)
{
    QStringList lines;
    try {
        if (!ReadImageFileLines(path, lines))
            return LoadOutcome::Unreadable;
    } catch (const std::exception &) {
        return LoadOutcome::Unreadable; // e.g. out of memory: nothing has been touched yet
    }
    const bool ok = intelHex ? c.ParseIntelHex(lines) : c.ParseSRecord(lines);
    if (!ok)
        return LoadOutcome::Failed;
    c.ImageLoaded = true;
    c.ImageFileName = QFileInfo(path).fileName();
    return LoadOutcome::Loaded;
}

} // namespace

std::int32_t TFlashWrRXCont::HexToInt(const QString &text) { return HexTextToInt(text); }

// Tells the user what the parse found, and takes its image when it is good.
bool TFlashWrRXCont::ApplyImageParse(ImageParse parse)
{
    if (parse.outOfRange && view_)
        view_->showMessage(MessageKind::Error, QString::fromUtf8(kRangeMessage));
    if (!parse.firstFault.isEmpty())
        AddLog(parse.firstFault, true);
    if (parse.empty)
        AddLog(QStringLiteral("NG: ユーザ領域に書き込むデータがありません"), true);
    if (!parse.ok)
        return false;
    ImageBuffer = std::move(parse.image);
    LoadedByteCount = parse.placed;
    AddLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(LoadedByteCount), false);
    return true;
}

bool TFlashWrRXCont::ParseIntelHex(const QStringList &lines)
{
    return ApplyImageParse(::ParseIntelHex(lines, ImageBuffer, ImageArea{UserAreaStart, AreaSize()}));
}

bool TFlashWrRXCont::ParseSRecord(const QStringList &lines)
{
    return ApplyImageParse(::ParseSRecord(lines, ImageBuffer.size(), ImageArea{UserAreaStart, AreaSize()}));
}

bool TFlashWrRXCont::LoadHexFile(const QString &path)
{
    return loadFile(*this, path, true) == LoadOutcome::Loaded;
}

bool TFlashWrRXCont::LoadMotFile(const QString &path)
{
    return loadFile(*this, path, false) == LoadOutcome::Loaded;
}

bool TFlashWrRXCont::LoadImageFile(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    const bool intelHex = ext == QLatin1String("HEX");
    if (!intelHex && ext != QLatin1String("MOT"))
        return false;
    const LoadOutcome outcome = loadFile(*this, path, intelHex);
    if (outcome == LoadOutcome::Unreadable)
        return false; // buffer and ImageLoaded as they were; no CRC line
    // The CRC of the image now in use: the new one, or the one kept.
    AddLog(QStringLiteral("CRC: %1").arg(CalcImageCrc(), 4, 16, QLatin1Char('0')).toUpper(), false);
    return outcome == LoadOutcome::Loaded;
}
