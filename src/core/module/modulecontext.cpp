// The module context: construction, the log sink, the link in the module's
// terms (the X-Port's address and port, the link time-out) and the R/W
// replies it keeps.

#include "core/module/modulecontext.h"

ModuleContext::ModuleContext(QObject *owner, CoreEvents *events, const EnvironmentSettings &settings,
                             const DisplayFlags &flags, std::unique_ptr<Link> link)
    : QObject(owner), events_(events), settings_(settings), flags_(flags),
      link_(link ? std::move(link) : std::make_unique<TcpLink>()), timing_(ModuleTiming::processDefault()),
      boot_(*link_, timing_), rw_(*link_, timing_)
{
    link_->setLog(this);
    link_->watch(&waitStop_);
    boot_.setSpeedSwitch([this](int speedIndex) {
        setLinkSpeed(speedIndex);
        openLink();
    });
}

ModuleContext::~ModuleContext()
{
    link_->setLog(nullptr);
    link_->watch(nullptr);
}

void ModuleContext::stopWaits()
{
    waitStop_.raise();
    link_->abort();
}

BootProtocol &ModuleContext::boot()
{
    boot_.setDevice(deviceFor(settings_.cpuType));
    return boot_;
}

RwProtocol &ModuleContext::rw()
{
    rw_.setFrameLog(flags_.transmit);
    return rw_;
}

void ModuleContext::addLog(const QString &text, bool force)
{
    if (!events_ || (!flags_.debug && !force))
        return;
    // The traffic dumps are told apart by their prefix, which the link sets.
    LogKind kind = force ? LogKind::Forced : LogKind::Debug;
    if (text.startsWith(QLatin1String("TX: ")))
        kind = LogKind::Tx;
    else if (text.startsWith(QLatin1String("RX: ")))
        kind = LogKind::Rx;
    events_->log(text, kind);
}

void ModuleContext::showStatus(const QString &text)
{
    if (events_)
        emit events_->statusText(text);
}

bool ModuleContext::openLink()
{
    return link_->open(tcpIp_.ipAddress, static_cast<std::uint16_t>(tcpIp_.clientPort), timing_.linkTimeout);
}

void ModuleContext::setLinkSpeed(int speedIndex)
{
    link_->close(timing_.linkTimeout);
    setXPortSerialSpeed(speedIndex, tcpIp_.ipAddress);
}

bool ModuleContext::readRomVersion(bool show) { return rw().readRomVersion(show, romVersion_); }

bool ModuleContext::readModelName(bool show) { return rw().readModelName(show, modelName_); }

bool ModuleContext::probeRw() { return rw().probe(romVersion_); }
