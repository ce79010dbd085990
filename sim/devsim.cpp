/*
 * Builds a simulated device from an X-Port side, a serial line and an R/W module, and gives
 * callers control over it and a view of its state. The three parts are joined by callbacks set in
 * the constructor: bytes the line carries towards the device go to the module, and bytes towards
 * the host go to the X-Port's client. One trace and one fault book are shared by the X-Port and
 * the module. The module is powered from construction on, so its flash and state can be set or
 * read before start() opens the sockets. The state reports are built from a single snapshot of the
 * module plus live X-Port values and counters.
 */
#include "devsim.h"
#include "faults.h"
#include "module.h"
#include "serialline.h"
#include "trace.h"
#include "xport.h"
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace devsim {

using namespace detail;

// Members are destroyed in reverse order, so the module and the X-Port go before the line, the
// fault book and the trace that were handed to their constructors. Keep that order when adding
// members.
struct DeviceSimulator::Impl {
    explicit Impl(const SimConfig &c) : config(c) {}
    // A copy, so changes the caller makes to its own SimConfig after construction have no effect
    // here.
    SimConfig config;
    Trace trace;
    FaultBook faults;
    std::unique_ptr<SerialLine> line;
    std::unique_ptr<XPort> xport;
    std::unique_ptr<Module> module;
    bool started = false;
};

DeviceSimulator::DeviceSimulator(const SimConfig &config, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(config))
{
    d->trace.startClock();
    d->line = std::make_unique<SerialLine>(d->trace, d->config.timeScale);
    d->xport = std::make_unique<XPort>(d->config, d->trace, d->faults, *d->line);
    d->module = std::make_unique<Module>(d->config, d->trace, d->faults, *d->line);
    // The rates are asked for through callbacks and not stored, so a change of the X-Port's speed
    // code counts from the next query on. The module's rate is derived from the X-Port's, which is
    // why it is passed in.
    d->line->xportRate = [this] { return d->xport->rate(); };
    d->line->uartRate = [this] { return d->module->uartRate(d->xport->rate()); };
    d->line->deliverToDevice = [this](const QByteArray &b) { d->module->onSerialBytes(b); };
    d->line->deliverToHost = [this](const QByteArray &b) { d->xport->sendToClient(b); };
    d->module->closeConnection = [this](const QString &why) { d->xport->dropClient(why); };
    d->module->lineRate = [this] { return d->xport->rate(); };
    d->xport->onPowerCycle = [this] { d->module->powerCycle(QStringLiteral("fault")); };
    d->trace.onLine = [this](const QString &line) { emit traced(line); };
    // Comes last: whatever powering on sets off already finds every callback in place.
    d->module->powerOn(d->config.startInBootProgram);
}

DeviceSimulator::~DeviceSimulator()
{
    stop();
}

bool DeviceSimulator::start(QString *error)
{
    // A repeated start succeeds without touching the sockets or the trace, and leaves *error as it
    // was.
    if (d->started)
        return true;
    d->trace.open(d->config.tracePath);
    if (!d->xport->listen(error))
        return false;
    d->started = true;
    d->trace.log("xport", "-", QStringLiteral("listen"), {},
                 QStringLiteral("tcp %1:%2 udp %1:%3").arg(d->config.address.toString()).arg(d->xport->tcpPort()).arg(d->xport->udpPort()));
    return true;
}

void DeviceSimulator::stop()
{
    if (!d->started)
        return;
    d->started = false;
    // The X-Port stops first, so no client can feed the line while it is being emptied; the trace
    // closes last, so that the steps before it can still log. The module is left alone: its flash
    // and state survive a stop and a new start.
    d->xport->stop();
    d->line->dropAll();
    d->trace.close();
}

const SimConfig &DeviceSimulator::config() const { return d->config; }

void DeviceSimulator::addFault(const FaultRule &rule) { d->faults.add(rule); }

bool DeviceSimulator::loadFaults(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // Rules are gathered here and added only once the whole file has parsed, so an error in the
    // last line leaves the fault book unchanged. Rules already in the book stay.
    QList<FaultRule> rules;
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(f.readLine());
        // A '#' starts a comment wherever it stands in the line; there is no way to quote it. A
        // line holding only a comment becomes empty and is skipped, but it still counts in lineNo,
        // so error messages match the file.
        const int hash = int(line.indexOf(QLatin1Char('#')));
        if (hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        FaultRule r;
        QString why;
        if (!parseFaultLine(line, &r, &why)) {
            if (error)
                *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        }
        rules.append(r);
    }
    for (const FaultRule &r : rules)
        d->faults.add(r);
    return true;
}

void DeviceSimulator::clearFaults() { d->faults.clear(); }

QByteArray DeviceSimulator::flash() const { return d->module->flash.bytes(); }
void DeviceSimulator::setFlash(const QByteArray &userArea) { d->module->flash.setBytes(userArea); }
void DeviceSimulator::loadImage(const QByteArray &image) { d->module->flash.setAppRegion(image); }
std::uint32_t DeviceSimulator::userAreaStart() const { return d->module->flash.start(); }
bool DeviceSimulator::inBootProgram() const { return d->module->inBoot(); }
bool DeviceSimulator::isRunning() const { return d->module->powered(); }
bool DeviceSimulator::settled() const { return d->module->powered() && d->module->quiet() && d->line->idle(); }
std::uint8_t DeviceSimulator::bootStateCode() const { return d->module->bootState(); }
std::uint8_t DeviceSimulator::bootErrorCode() const { return d->module->bootError(); }
std::uint8_t DeviceSimulator::xportSpeedCode() const { return d->xport->speedCode(); }
// The same derivation as the line's uartRate callback, so tests see the rate the line works with.
int DeviceSimulator::uartBitRate() const { return d->module->uartRate(d->xport->rate()); }
QByteArray DeviceSimulator::eeprom() const { return d->module->eeprom.working(); }
QByteArray DeviceSimulator::factoryEeprom() const { return d->module->eeprom.factory(); }
QByteArray DeviceSimulator::lastSetupWrite() const { return d->xport->lastSetupWrite(); }
QByteArray DeviceSimulator::setupRecord() const { return d->xport->record(); }
QStringList DeviceSimulator::traceLines() const { return d->trace.lines; }
Counters DeviceSimulator::counters() const { return d->trace.counters; }
// Connections, datagrams and client bytes are counted by the X-Port and not in this struct, so
// they run on after a reset.
void DeviceSimulator::resetCounters() { d->trace.counters = Counters(); }
int DeviceSimulator::tcpConnections() const { return d->xport->connections(); }
int DeviceSimulator::udpDatagrams() const { return d->xport->datagrams(); }
qint64 DeviceSimulator::tcpBytesIn() const { return d->xport->clientBytes(); }
std::uint16_t DeviceSimulator::tcpPort() const { return d->xport->tcpPort(); }
std::uint16_t DeviceSimulator::udpPort() const { return d->xport->udpPort(); }
void DeviceSimulator::powerCycle() { d->module->powerCycle(QStringLiteral("requested")); }

std::uint16_t DeviceSimulator::flashCrc() const { return d->module->flash.appCrc(); }

bool DeviceSimulator::writeFlashDump(const QString &path, QString *error) const
{
    QFile f(path);
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(flash()) != flash().size()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool DeviceSimulator::xportRestarting() const { return d->xport->restarting(); }

ModuleState DeviceSimulator::moduleState() const
{
    const Module &m = *d->module;
    ModuleState s;
    // restartingIntoBoot is filled only in this branch and otherwise keeps its default false. The
    // fields below are filled in every case, even during a restart.
    if (!m.powered()) {
        s.program = RunningProgram::Restarting;
        s.restartingIntoBoot = m.restartingIntoBoot();
    } else {
        s.program = m.inBoot() ? RunningProgram::BootProgram : RunningProgram::Application;
    }
    s.bootStateCode = m.bootState();
    s.bootState = m.bootStateName();
    s.bootErrorCode = m.bootError();
    s.appValid = m.flash.appValid();
    s.version = m.flash.versionText(d->config.versionOffset);
    s.flashCrc = m.flash.appCrc();
    s.userAreaStart = m.flash.start();
    s.applicationEnd = m.flash.appEnd();
    s.flash = m.flash.bytes();
    return s;
}

QByteArray DeviceSimulator::moduleStateJson(const QString &flashDumpPath) const
{
    const ModuleState s = moduleState();
    // digits is a minimum width: hex(0x1F, 4) gives "001F", while a larger value is not cut.
    auto hex = [](std::uint32_t v, int digits) {
        return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
    };
    auto programName = [](RunningProgram p) {
        return p == RunningProgram::Application ? QStringLiteral("application")
               : p == RunningProgram::BootProgram ? QStringLiteral("boot program")
                                                  : QStringLiteral("restarting");
    };
    QJsonObject o;
    o[QStringLiteral("program")] = programName(s.program);
    // restartingInto and the boot fields below are present only in the state they belong to, so a
    // reader of the JSON must expect them to be absent.
    if (s.program == RunningProgram::Restarting)
        o[QStringLiteral("restartingInto")] = s.restartingIntoBoot ? QStringLiteral("boot program") : QStringLiteral("application");
    if (s.program == RunningProgram::BootProgram) {
        o[QStringLiteral("bootState")] = hex(s.bootStateCode, 2);
        o[QStringLiteral("bootStateName")] = s.bootState;
        o[QStringLiteral("bootError")] = hex(s.bootErrorCode, 2);
    }
    o[QStringLiteral("appValid")] = s.appValid;
    o[QStringLiteral("version")] = QString::fromLatin1(s.version);
    // The hex form keeps bytes that don't show as text: "VER1.00  " becomes 564552312E30302020.
    o[QStringLiteral("versionHex")] = QString::fromLatin1(s.version.toHex().toUpper());
    o[QStringLiteral("flashCrc")] = hex(s.flashCrc, 4);
    o[QStringLiteral("applicationSha256")] =
        QString::fromLatin1(QCryptographicHash::hash(s.application(), QCryptographicHash::Sha256).toHex());
    o[QStringLiteral("userAreaStart")] = hex(s.userAreaStart, 8);
    o[QStringLiteral("applicationEnd")] = hex(s.applicationEnd, 8);
    // Counts the whole user area, 262144 for 256 KB, while the CRC and the SHA-256 above cover the
    // application region only.
    o[QStringLiteral("flashSize")] = int(s.flash.size());
    // Only the name is recorded; the dump itself is written by writeFlashDump().
    if (!flashDumpPath.isEmpty())
        o[QStringLiteral("flashDump")] = flashDumpPath;
    QJsonObject x;
    x[QStringLiteral("speedCode")] = hex(xportSpeedCode(), 1);
    x[QStringLiteral("bitRate")] = d->xport->rate();
    x[QStringLiteral("restarting")] = xportRestarting();
    o[QStringLiteral("xport")] = x;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool DeviceSimulator::writeModuleState(const QString &path, const QString &flashDumpPath, QString *error) const
{
    // Written whole or not at all, so a reader never sees half a state.
    QSaveFile f(path);
    const QByteArray json = moduleStateJson(flashDumpPath);
    // commit() must come last: it puts the finished temporary file in place of the target. If an
    // earlier step fails it is never reached, and the QSaveFile discards its data and leaves an
    // existing file at path as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

QString DeviceSimulator::summary() const
{
    const Counters c = counters();
    QString s;
    const ModuleState m = moduleState();
    s += QStringLiteral("module: %1, boot state %2, error %3\n")
             .arg(m.program == RunningProgram::Restarting ? QStringLiteral("restarting")
                  : m.program == RunningProgram::BootProgram ? QStringLiteral("boot program")
                                                             : QStringLiteral("application"))
             .arg(bootStateCode(), 2, 16, QLatin1Char('0')).arg(bootErrorCode(), 2, 16, QLatin1Char('0'));
    // All three strings go into one arg() call, which replaces them in a single pass. Chained
    // calls would take a "%3" inside the version text, which comes from the flash, for a
    // placeholder.
    s += QStringLiteral("application %1, version \"%2\", flash CRC %3\n")
             .arg(m.appValid ? QStringLiteral("valid") : QStringLiteral("not valid"), QString::fromLatin1(m.version),
                  QStringLiteral("%1").arg(m.flashCrc, 4, 16, QLatin1Char('0')).toUpper());
    s += QStringLiteral("X-Port speed code %1, UART %2 bit/s; %3 TCP connections, %4 datagrams\n")
             .arg(xportSpeedCode(), 0, 16).arg(uartBitRate()).arg(tcpConnections()).arg(udpDatagrams());
    // Times are kept in microseconds and shown in milliseconds with one decimal: 2500 prints as
    // 2.5.
    s += QStringLiteral("bytes to module %1, from module %2, wire time %3 ms, device time %4 ms\n")
             .arg(c.bytesToDevice).arg(c.bytesFromDevice).arg(double(c.wireTimeUs) / 1000.0, 0, 'f', 1)
             .arg(double(c.deviceTimeUs) / 1000.0, 0, 'f', 1);
    // QMap iterates in key order, so the commands are listed by name and not by when they first
    // came.
    for (auto it = c.framesPerCommand.cbegin(); it != c.framesPerCommand.cend(); ++it)
        s += QStringLiteral("  %1 %2\n").arg(it.key()).arg(it.value());
    return s;
}

} // namespace devsim
