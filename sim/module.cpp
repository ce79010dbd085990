/*
 * Received bytes collect in one buffer, and a loop hands its front to whichever of the two
 * programs is running until that program needs more bytes, a delayed reply is pending or the
 * module restarts. The programs answer through reply(), which applies device time and fault
 * effects before the bytes go to the serial line. Starts and restarts raise a generation counter,
 * and work begun under an older value gives up when it notices. The module begins without power,
 * so powerOn() has to come before the first bytes.
 */
#include "module.h"
#include "bootprogram.h"
#include "rwfirmware.h"
#include <cmath>

namespace devsim::detail {

namespace {
// A frame left incomplete this long is dropped, so a PC that gave up halfway
// cannot leave the module waiting for bytes that never come.
constexpr int kFrameGapMs = 300;
constexpr int kRxLimit = 64 * 1024;
} // namespace

// The configuration, trace, fault book and line are held by reference and must outlive the module.
Module::Module(const SimConfig &cfg, Trace &tr, FaultBook &faults, SerialLine &line, QObject *parent)
    : QObject(parent), config(cfg), trace(tr), m_faults(faults), m_line(line),
      m_rw(std::make_unique<RwFirmware>(*this)), m_boot(std::make_unique<BootProgram>(*this))
{
    flash.configure(cfg.cpuType, cfg.romSizeKB);
    flash.loadOldFirmware(cfg.romVersion, cfg.versionOffset);
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, [this] {
        if (!m_rx.isEmpty()) {
            trace.log(m_inBoot ? "boot" : "rw", "in", QStringLiteral("partial"), m_rx.left(300),
                      QStringLiteral("dropped after a pause"));
            m_rx.clear();
        }
    });
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, &Module::boot);
}

Module::~Module() = default;

void Module::powerOn(bool intoBoot)
{
    m_nextBoot = intoBoot;
    boot();
}

void Module::boot()
{
    // Raised here as well as in restartInto(), so that powerOn() on a running module also retires
    // a reply still waiting.
    ++m_generation;
    m_rx.clear();
    m_busy = false;
    m_powered = true;
    // Without a valid application the boot program comes up whatever was asked for.
    m_inBoot = m_nextBoot || !flash.appValid();
    m_uartRate = m_inBoot ? 0 : config.appBitRate;
    m_rw->reset();
    m_boot->reset();
    trace.log("module", "-", QStringLiteral("start"), {},
              m_inBoot ? QStringLiteral("boot program") : QStringLiteral("application firmware"));
}

void Module::restartInto(bool intoBoot, const QString &why)
{
    ++m_generation;
    m_powered = false;
    m_busy = false;
    m_rx.clear();
    m_gap.stop();
    m_nextBoot = intoBoot;
    trace.log("module", "-", QStringLiteral("restart"), {}, why);
    // A second restart before this timer fires starts the delay again, and its choice of program
    // wins.
    m_restart.start(scaledMs(qint64(config.restartDelayMs) * 1000));
}

void Module::powerCycle(const QString &why)
{
    // After power comes back the module runs its application if it can.
    restartInto(false, QStringLiteral("power cycle: ") + why);
}

int Module::scaledMs(qint64 deviceUs) const
{
    // A negative scale counts as 0. At scale 1, 2,500 us rounds to 3 ms; at 0.1 it rounds to 0.
    const double s = config.timeScale < 0 ? 0 : config.timeScale;
    return int(std::llround(double(deviceUs) * s / 1000.0));
}

int Module::uartRate(int xportRate) const
{
    if (!m_powered)
        return 0;
    if (m_uartRate == 0) // matching: the boot program follows 9,600 or 19,200 bit/s
        return (xportRate == 9600 || xportRate == 19200) ? xportRate : 19200;
    return m_uartRate;
}

std::uint8_t Module::bootState() const { return m_boot->stateCode(); }
std::uint8_t Module::bootError() const { return m_boot->errorCode(); }
QString Module::bootStateName() const { return m_boot->stateName(); }

void Module::onSerialBytes(const QByteArray &bytes)
{
    if (!m_powered)
        return;
    // The UART's buffer is finite: a flood beyond it is lost, as on an overrun.
    const int room = kRxLimit - int(m_rx.size());
    // With 65,000 bytes held and 1,000 arriving, 536 fit and 464 are lost.
    if (bytes.size() > room) {
        trace.log(m_inBoot ? "boot" : "rw", "in", QStringLiteral("overrun"), {},
                  QStringLiteral("%1 bytes lost").arg(bytes.size() - qMax(room, 0)));
        if (room <= 0)
            return;
        m_rx.append(bytes.left(room));
    } else {
        m_rx.append(bytes);
    }
    process();
}

void Module::process()
{
    int pos = 0;
    // While a delayed reply is pending, later frames wait here, so answers keep the order of their
    // commands.
    while (m_powered && !m_busy && pos < m_rx.size()) {
        // step() can restart the module before it returns, which clears m_rx and makes both the
        // view and pos meaningless.
        const int generation = m_generation;
        // A view, not a copy: long runs of noise are consumed one step at a time.
        const QByteArray view = QByteArray::fromRawData(m_rx.constData() + pos, m_rx.size() - pos);
        const int used = m_inBoot ? m_boot->step(view) : m_rw->step(view);
        if (generation != m_generation)
            return; // restarted while handling it; the buffer is gone
        if (used <= 0)
            break;
        pos += used;
    }
    m_rx.remove(0, pos);
    // The pause is measured afresh from each arrival. With a reply pending the buffer may hold
    // whole frames, which must not be dropped as partial.
    if (!m_rx.isEmpty() && !m_busy)
        m_gap.start(kFrameGapMs);
    else
        m_gap.stop();
}

// outcome is written only when the result is true; other actions are left to the caller and
// reply().
bool Module::preempt(const std::optional<FaultRule> &fault, QString *outcome)
{
    if (!fault)
        return false;
    const QString name = QLatin1String(faultActionName(fault->action));
    switch (fault->action) {
    case FaultAction::CloseConnection:
        *outcome = QStringLiteral("fault ") + name;
        if (closeConnection)
            closeConnection(QStringLiteral("fault"));
        return true;
    case FaultAction::Silent:
    case FaultAction::UdpSilent:
        *outcome = QStringLiteral("fault ") + name;
        return true;
    case FaultAction::PowerCycle:
        *outcome = QStringLiteral("fault ") + name;
        powerCycle(QStringLiteral("fault"));
        return true;
    default:
        return false;
    }
}

void Module::reply(const char *layer, const QString &command, QByteArray bytes,
                   const std::optional<FaultRule> &fault, int corruptIndex, qint64 deviceUs,
                   std::function<void()> after)
{
    QString outcome;
    int delayMs = scaledMs(deviceUs);
    // Counted unscaled, so the total does not depend on the time scale.
    trace.counters.deviceTimeUs += deviceUs;
    if (fault && fault->action == FaultAction::CorruptByte && !bytes.isEmpty()) {
        const int i = (corruptIndex < 0 || corruptIndex >= bytes.size()) ? int(bytes.size()) - 1 : corruptIndex;
        // XOR with 0 would change nothing, hence the 0x01: 0x30 becomes 0x31. The frame's sum is
        // not recomputed.
        bytes[i] = char(bytes[i] ^ (fault->code ? fault->code : 0x01));
        outcome = QStringLiteral("fault: byte %1 corrupted").arg(i);
    }
    if (fault && (fault->action == FaultAction::Delay || fault->action == FaultAction::UdpLate)) {
        // Added after scaling, so a fault delay is in real milliseconds.
        delayMs += fault->delayMs;
        outcome = QStringLiteral("fault: %1 ms late").arg(fault->delayMs);
    }
    // layer is kept as a bare pointer and must stay valid until the send, as a string literal
    // does.
    auto send = [this, layer, command, bytes, outcome, after] {
        trace.log(layer, "out", command, bytes, outcome.isEmpty() ? QStringLiteral("sent") : outcome);
        m_line.fromDevice(bytes);
        if (after)
            after();
    };
    if (delayMs <= 0) {
        send();
        return;
    }
    m_busy = true;
    const int generation = m_generation;
    QTimer::singleShot(delayMs, this, [this, send, generation] {
        if (generation != m_generation)
            return;
        // Cleared before process(), whose loop would otherwise not run. If after() restarted the
        // module, process() finds it without power and does nothing.
        m_busy = false;
        send();
        process();
    });
}

} // namespace devsim::detail
