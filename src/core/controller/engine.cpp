// Erase, write and verify engine: the bulk operations of an update built
// from the single boot-mode commands. In user boot mode (cpuProg) the top
// 16 KB of the user area hold the module's own boot program and are left
// alone; the result is then proved with the module's CRC.

#include "flashwrrxcont.h"
#include "../view.h"

#include <cstring>

namespace {

constexpr std::uint32_t kEraseBlockRX231 = 2048;
constexpr std::uint32_t kBootProgramSize = 16384;
constexpr int kVerifyAttempts = 3;

QString hex8(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

bool isBlank(const std::uint8_t *unit)
{
    for (int i = 0; i < TFlashWrRXCont::UnitSize; ++i)
        if (unit[i] != 0xFF)
            return false;
    return true;
}

} // namespace

// Bytes of the area that the engine writes and verifies.
static std::uint32_t engineAreaSize(const TFlashWrRXCont &c, bool cpuProg)
{
    std::uint32_t size = c.UserAreaEnd - c.UserAreaStart + 1;
    if (cpuProg)
        size -= kBootProgramSize;
    return size;
}

// Copies unit `index` of the image into UnitBuffer. The buffer follows the
// ROM size setting, but should it ever be shorter than the area, the
// missing bytes read as erased flash rather than past its end.
static void loadUnit(TFlashWrRXCont &c, std::uint32_t index)
{
    std::memset(c.UnitBuffer, 0xFF, sizeof c.UnitBuffer);
    const qint64 offset = qint64(index) * TFlashWrRXCont::UnitSize;
    const qint64 available = qint64(c.ImageBuffer.size()) - offset;
    if (available > 0)
        std::memcpy(c.UnitBuffer, c.ImageBuffer.constData() + offset,
                    size_t(qMin<qint64>(available, TFlashWrRXCont::UnitSize)));
}

bool TFlashWrRXCont::EraseUserArea(bool cpuProg)
{
    IView *v = View();
    if (v)
        v->setGauge(0);

    if (UserAreaBlankCheck()) {
        AddLog(QStringLiteral("User ROM : BLANK"), false);
        return true;
    }
    AddLog(QStringLiteral("User ROM : NO BLANK"), false);

    if (!SelectErase()) {
        AddLog(QStringLiteral("NG: 消去選択"), false);
        return false;
    }

    bool ok = true;
    if (EnvSettings.fCPUType == CpuRX231) {
        std::uint32_t n = (UserAreaEnd - UserAreaStart) / kEraseBlockRX231 + 1;
        std::uint32_t a = 0xFFFFF800u;
        if (cpuProg) {
            n -= kBootProgramSize / kEraseBlockRX231;
            a = 0xFFFFB800u;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!EraseBlockAt(a)) {
                AddLog(QString::number(i) + QStringLiteral("Erase 失敗 : 0x") + hex8(i), false);
                ok = false;
                break;
            }
            a -= kEraseBlockRX231;
            if (v)
                v->setGauge(int((quint64(i) + 1) * 100 / n));
        }
        EraseBlockAt(UserAreaEnd); // end form, also after a failure
    } else {
        const int first = cpuProg ? 4 : 0;
        for (int b = first; b <= 29; ++b) {
            if (!EraseBlock(std::uint8_t(b))) {
                AddLog(QString::number(b) + QStringLiteral("Erase 失敗"), false);
                ok = false;
                break;
            }
            AddLog(QString::number(b) + QStringLiteral("Erase 成功"), false);
            if (v)
                v->setGauge((b - first + 1) * 100 / (30 - first));
        }
        EraseBlock(0xFF); // end form, also after a failure
    }

    AddLog(ok ? QStringLiteral("OK: 消去") : QStringLiteral("NG: 消去"), false);
    return ok;
}

bool TFlashWrRXCont::WriteImage(bool showAddress, bool cpuProg)
{
    IView *v = View();
    if (v)
        v->setGauge(0);

    if (!SelectUserAreaProgram()) {
        AddLog(QStringLiteral("NG: ユーザ領域書き込み選択"), false);
        return false;
    }

    const std::uint32_t n = engineAreaSize(*this, cpuProg) / UnitSize;
    std::uint32_t a = UserAreaStart;
    bool ok = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (showAddress && v)
            v->setAddressDisplay(hex8(a));
        loadUnit(*this, i);
        if (!isBlank(UnitBuffer) && !Program256(a, UnitBuffer)) {
            AddLog(QStringLiteral("Write 失敗"), false);
            ok = false;
            break;
        }
        a += UnitSize;
        if (v)
            v->setGauge(int((quint64(i) + 1) * 100 / n));
    }
    if (ok)
        Program256(0xFFFFFFFFu, UnitBuffer); // end form
    AddLog(ok ? QStringLiteral("OK: Prog") : QStringLiteral("NG: Prog"), false);
    return ok;
}

bool TFlashWrRXCont::VerifyImage(bool showAddress, bool cpuProg)
{
    IView *v = View();
    bool ok = true;
    const std::uint32_t n = engineAreaSize(*this, cpuProg) / UnitSize;
    if (v)
        v->setGauge(0);
    std::uint32_t a = UserAreaStart;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (showAddress && v)
            v->setAddressDisplay(hex8(a));
        loadUnit(*this, i);
        if (!isBlank(UnitBuffer)) {
            for (int attempt = 0; attempt < kVerifyAttempts; ++attempt) {
                int length = 0;
                if (ReadMemory(0x01, a, UnitSize, length, cpuProg)) {
                    // A successful read holds the whole 262-byte reply.
                    if (length >= UnitSize + 6 && std::memcmp(UnitBuffer, ResponseBuffer + 5, UnitSize) == 0) {
                        ok = true;
                        break;
                    }
                    ok = false;
                } else {
                    AddLog(QStringLiteral("Read 失敗"), false);
                    ok = false;
                }
            }
        }
        a += UnitSize;
        if (!ok)
            break;
        if (v)
            v->setGauge(int((quint64(i) + 1) * 100 / n));
    }
    AddLog(ok ? QStringLiteral("OK: Verify") : QStringLiteral("NG: Verify"), false);
    return ok;
}

bool TFlashWrRXCont::CheckFlashCrc()
{
    RxFlush();
    const std::uint8_t command = 0x9F;
    SendBytes(&command, 1);
    if (!WaitRx(BootCommandTimeout, 3))
        return false;
    if (RxGetByte() != 0x9F)
        return false;
    const std::uint8_t hi = RxGetByte();
    const std::uint8_t lo = RxGetByte();
    const std::uint16_t crc = std::uint16_t(hi << 8 | lo);
    AddLog(QStringLiteral("CRC Data: 0x") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper(),
           false);
    return crc == CalcImageCrc();
}
