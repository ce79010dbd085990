#pragma once
// The R/W module: its power, which of its two programs runs (the application
// firmware or the boot program), its UART, and the way both programs answer
// (device time, fault rules, trace).
#include "eeprom.h"
#include "faults.h"
#include "flashmodel.h"
#include "serialline.h"
#include "trace.h"
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace devsim::detail {

class RwFirmware;
class BootProgram;

class Module : public QObject {
    Q_OBJECT
public:
    Module(const SimConfig &config, Trace &trace, FaultBook &faults, SerialLine &line, QObject *parent = nullptr);
    ~Module() override;

    void powerOn(bool intoBoot);
    void powerCycle(const QString &why);          // restart after the restart delay
    void restartInto(bool intoBoot, const QString &why); // same, with the program chosen
    void onSerialBytes(const QByteArray &bytes);

    bool powered() const { return m_powered; }
    bool inBoot() const { return m_inBoot; }
    // Nothing received and not yet consumed or dropped, and no command under way.
    bool quiet() const { return m_rx.isEmpty() && !m_busy; }
    // The UART's speed as seen from a line running at xportRate; 0 = not listening.
    int uartRate(int xportRate) const;
    void setUartRate(int rate) { m_uartRate = rate; }
    std::uint8_t bootState() const;
    std::uint8_t bootError() const;
    QString bootStateName() const;
    // While restarting: whether the boot program will come up.
    bool restartingIntoBoot() const { return m_nextBoot || !flash.appValid(); }

    // --- services for the two programs -------------------------------------
    // The fault rule this event sets off, if any.
    std::optional<FaultRule> faultFor(EventKind kind) { return m_faults.hit(kind); }
    // Applies the faults that take the command away (close, silent, power
    // cycle). Returns true when the command is not to be answered.
    bool preempt(const std::optional<FaultRule> &fault, QString *outcome);
    // Sends a reply after the device time (scaled) and any fault delay; a
    // CorruptByte fault flips the byte at corruptIndex (-1 = last byte).
    void reply(const char *layer, const QString &command, QByteArray bytes,
               const std::optional<FaultRule> &fault, int corruptIndex = -1,
               qint64 deviceUs = 0, std::function<void()> after = {});
    int scaledMs(qint64 deviceUs) const;

    const SimConfig &config;
    Trace &trace;
    FlashModel flash;
    Eeprom eeprom;
    std::function<void(const QString &)> closeConnection;
    std::function<int()> lineRate; // the X-Port's speed, bit/s

private:
    void process();
    void boot();

    FaultBook &m_faults;
    SerialLine &m_line;
    std::unique_ptr<RwFirmware> m_rw;
    std::unique_ptr<BootProgram> m_boot;
    QByteArray m_rx;
    QTimer m_gap;          // drops a partial frame after a pause
    QTimer m_restart;
    bool m_powered = false;
    bool m_inBoot = false;
    bool m_nextBoot = false;
    bool m_busy = false;
    int m_uartRate = 0;    // 0 = boot program still matching the bit rate
    int m_generation = 0;  // replies scheduled before a restart are dropped
};

} // namespace devsim::detail
