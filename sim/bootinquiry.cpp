// Inquiries of the boot program: what the device is, where its areas lie,
// and the boot program's own state.
#include "bootprogram.h"
#include "checks.h"
#include "flashmodel.h"
#include "mcuprofile.h"
#include "module.h"

namespace devsim::detail {

void BootProgram::inquiry(std::uint8_t cmd, const Command &c, const std::optional<FaultRule> &fault, QString *outcome)
{
    // While programming data or erase blocks are awaited only the status
    // inquiry is taken.
    if (cmd != 0x4F && (m_state == kWaitProgramData || m_state == kWaitEraseBlock)) {
        error(cmd, c, kErrCommand, outcome);
        return;
    }
    const McuProfile &p = mcu();
    QByteArray d;
    switch (cmd) {
    case 0x20: {
        const QByteArray name(p.productName);
        d.append(char(1)).append(char(4 + name.size())).append(p.deviceCode).append(name);
        break;
    }
    case 0x21:
        d.append(char(0)); // the one clock mode this board wires up
        break;
    case 0x22:
        d.append(char(2));
        for (int k = 0; k < 2; ++k) {
            d.append(char(4));
            for (std::uint8_t r : p.ratios)
                d.append(char(r));
        }
        break;
    case 0x23:
        d.append(char(2));
        for (int k = 0; k < 2; ++k)
            d.append(be16(std::uint16_t(p.operatingMin[k]))).append(be16(std::uint16_t(p.operatingMax[k])));
        break;
    case 0x24:
        d.append(char(1)).append(be32(FlashModel::kBootRegionStart)).append(be32(FlashModel::kTop));
        break;
    case 0x25:
        d.append(char(1)).append(be32(m.flash.start())).append(be32(m.flash.appEnd()));
        break;
    case 0x27:
        d.append(be16(FlashModel::kUnit));
        break;
    case 0x2A:
        d.append(char(0x21));
        break;
    case 0x2B:
        d.append(char(1)).append(be32(p.dataAreaStart)).append(be32(p.dataAreaEnd));
        break;
    case 0x4F: {
        // Report the error as it stands before this inquiry.
        const std::uint8_t err = m_error;
        d.append(char(m_state)).append(char(err));
        QByteArray r;
        r.append(char(0x5F)).append(char(d.size())).append(d);
        r.append(char(negSum8(r)));
        *outcome = QStringLiteral("state %1, error %2").arg(m_state, 2, 16, QLatin1Char('0')).arg(err, 2, 16, QLatin1Char('0'));
        m.reply("boot", c.name, r, fault);
        return;
    }
    default:
        error(cmd, c, kErrCommand, outcome);
        return;
    }
    framed(c, std::uint8_t(cmd + 0x10), d, fault, outcome);
}

} // namespace devsim::detail
