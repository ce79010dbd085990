#include "core/engine/flashengine.h"

#include "core/boot/bootprotocol.h"
#include "core/link/link.h"

#include <cstring>

namespace {
QString hex8(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }
} // namespace

void FlashEngine::gauge(int percent)
{
    if (progress_)
        progress_({FlashProgress::Gauge, percent, 0});
}

void FlashEngine::address(std::uint32_t address)
{
    if (progress_)
        progress_({FlashProgress::Address, 0, address});
}

void FlashEngine::log(const QString &text) { boot_.link().log(text); }

bool FlashEngine::erase(const ErasePlan &plan)
{
    gauge(0);
    // A false result, whatever its cause, leads on to erasure. A blank area returns before the
    // erase selection, so no end form is owed and the gauge stays at 0.
    if (boot_.userAreaBlankCheck()) {
        log(QStringLiteral("User ROM : BLANK"));
        return true;
    }
    log(QStringLiteral("User ROM : NO BLANK"));

    if (!boot_.selectErase()) {
        log(QStringLiteral("NG: 消去選択"));
        return false;
    }

    bool ok = true;
    const std::size_t n = plan.steps.size();
    for (std::size_t i = 0; i < n; ++i) {
        const EraseStep &step = plan.steps[i];
        if (step.byAddress) {
            if (!boot_.eraseBlockAt(step.address)) {
                log(QString::number(i) + QStringLiteral("Erase 失敗 : 0x") + hex8(std::uint32_t(i)));
                ok = false;
                break;
            }
        } else {
            if (!boot_.eraseBlock(step.block)) {
                log(QString::number(step.block) + QStringLiteral("Erase 失敗"));
                ok = false;
                break;
            }
            log(QString::number(step.block) + QStringLiteral("Erase 成功"));
        }
        // Widened to 64 bits so that the product cannot overflow. With 248 steps, i = 123 gives
        // 124 * 100 / 248 = 50, and the last step gives exactly 100. An empty plan never gets
        // here, so n is not zero.
        gauge(int((quint64(i) + 1) * 100 / n));
    }
    // The end form, also after a failure.
    if (plan.end.byAddress)
        boot_.eraseBlockAt(plan.end.address);
    else
        boot_.eraseBlock(plan.end.block);

    log(ok ? QStringLiteral("OK: 消去") : QStringLiteral("NG: 消去"));
    return ok;
}

bool FlashEngine::program(const std::vector<ProgramUnit> &units, const QByteArray &image, bool showAddress)
{
    gauge(0);
    if (!boot_.selectUserAreaProgram()) {
        log(QStringLiteral("NG: ユーザ領域書き込み選択"));
        return false;
    }

    std::uint8_t unit[BootProtocol::UnitSize];
    std::memset(unit, 0xFF, sizeof unit);
    bool ok = true;
    const std::size_t n = units.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (showAddress)
            address(units[i].address);
        unitBytes(image, units[i].offset, unit);
        if (!units[i].blank && !boot_.program256(units[i].address, unit)) {
            log(QStringLiteral("Write 失敗"));
            ok = false;
            break;
        }
        gauge(int((quint64(i) + 1) * 100 / n));
    }
    if (ok)
        boot_.program256(Boot::ProgramEndAddress, unit);
    log(ok ? QStringLiteral("OK: Prog") : QStringLiteral("NG: Prog"));
    return ok;
}

bool FlashEngine::verify(const std::vector<ProgramUnit> &units, const QByteArray &image, bool showAddress,
                         bool cpuProg)
{
    bool ok = true;
    const std::size_t n = units.size();
    gauge(0);
    std::uint8_t unit[BootProtocol::UnitSize];
    for (std::size_t i = 0; i < n; ++i) {
        if (showAddress)
            address(units[i].address);
        if (!units[i].blank) {
            unitBytes(image, units[i].offset, unit);
            for (int attempt = 0; attempt < VerifyAttempts; ++attempt) {
                int length = 0;
                if (boot_.readMemory(0x01, units[i].address, BootProtocol::UnitSize, length, cpuProg)) {
                    // A successful read holds the whole 262-byte reply.
                    if (length >= BootProtocol::UnitSize + 6
                        && std::memcmp(unit, boot_.longResponse() + 5, BootProtocol::UnitSize) == 0) {
                        ok = true;
                        break;
                    }
                    ok = false;
                } else {
                    log(QStringLiteral("Read 失敗"));
                    ok = false;
                }
            }
        }
        if (!ok)
            break;
        gauge(int((quint64(i) + 1) * 100 / n));
    }
    log(ok ? QStringLiteral("OK: Verify") : QStringLiteral("NG: Verify"));
    return ok;
}

// False means either that the CRC could not be read or that it differs; only a CRC that was read
// gets a log line.
bool FlashEngine::checkCrc(std::uint16_t expected)
{
    std::uint16_t crc = 0;
    if (!boot_.readFlashCrc(crc))
        return false;
    log(QStringLiteral("CRC Data: 0x") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper());
    return crc == expected;
}
