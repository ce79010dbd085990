#pragma once
// ModuleContext: what one R/W module's connection is made of. It owns the
// link, the boot-mode and R/W protocols on it and the X-Port's UDP port
// guard; it is the link's log sink (through the owner's display flags) and
// it changes the module's serial speed through the X-Port. The owner (an
// core, one per module) keeps the settings record and the display flags;
// the context reads them where they are. Its lines go out through the
// core's event emitter.
//   modulecontext.cpp  construction, log sink, link, R/W replies
//   xportspeed.cpp     the X-Port speed change and the UDP port guard

#include "core/displayflags.h"
#include "core/events/coreevents.h"
#include "core/envsettings.h"
#include "core/boot/bootprotocol.h"
#include "core/link/tcplink.h"
#include "core/rw/rwprotocol.h"
#include "core/settings/tcpipparams.h"
#include "core/xport/xportendpoint.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class ModuleContext : public QObject, private LinkLog {
    Q_OBJECT
public:
    // `settings` and `flags` belong to the owner and must outlive the
    // context. Without a link of the caller's choosing, it talks TCP.
    ModuleContext(QObject *owner, CoreEvents *events, const EnvironmentSettings &settings, const DisplayFlags &flags,
                  std::unique_ptr<Link> link = nullptr);
    ~ModuleContext() override;

    // Where the core's events go; null: nowhere.
    CoreEvents *events() const { return events_; }
    const EnvironmentSettings &settings() const { return settings_; }
    const DisplayFlags &displayFlags() const { return flags_; }

    Link &link() { return *link_; }
    const Link &link() const { return *link_; }
    // The boot-mode protocol for the configured MCU.
    BootProtocol &boot();
    // The R/W frames, logged as the display flags say.
    RwProtocol &rw();

    // The log sink: forced lines always, others only with the debug display
    // on. How many lines a front end keeps is its own business.
    void addLog(const QString &text, bool force);

    // ---- Where the X-Port is, and the link to it ----------------------------
    const TcpIpParams &tcpIp() const { return tcpIp_; }
    void setTcpIp(const TcpIpParams &params) { tcpIp_ = params; }
    int linkTimeout() const { return timing_.linkTimeout; }
    bool openLink();
    // Closes the link and moves the X-Port's serial line to `speedIndex`;
    // the caller reconnects.
    void setLinkSpeed(int speedIndex);
    // The speed the module answered at.
    int speedIndex() const { return speedIndex_; }
    void setSpeedIndex(int speedIndex) { speedIndex_ = speedIndex; }

    // ---- Stopping the conversation -------------------------------------------
    // Ends every wait and pause of the link and of the X-Port exchanges at
    // their next pass and drops the connection, so that nothing more is sent
    // (a search the user stops); in force until clearStop().
    void stopWaits();
    void clearStop() { waitStop_.clear(); }
    bool waitsStopped() const { return waitStop_.raised(); }

    // ---- Pauses and time-outs ------------------------------------------------
    // Every wait of this module's conversation; the process's default record
    // (production values unless the process chose others) to begin with.
    const ModuleTiming &timing() const { return timing_; }
    void setTiming(const ModuleTiming &timing) { timing_ = timing; }
    // The user's wait after program mode and after the restart.
    void setResWaitTime(int ms) { timing_.resWaitTime = ms; }

    // ---- R/W replies ----------------------------------------------------------
    // The nine characters of the last good reply; unchanged by a failed read.
    bool readRomVersion(bool show);
    bool readModelName(bool show);
    bool probeRw();
    const char *romVersion() const { return romVersion_; }
    const char *modelName() const { return modelName_; }

    // ---- X-Port UDP speed exchange (xportspeed.cpp) -------------------------
    bool setXPortSerialSpeed(int speedIndex, const QString &address);
    // Whether the last speed exchange met setup replies "from the X-Port"
    // that no two of its queries agreed on: another sender answers for it
    // (xportImpersonatedText says so to the user).
    bool xportAnswerDisputed() const { return xportDisputed_; }
    // The X-Port's MAC address from its identity reply, asked from a free
    // port of its own (the X-Port answers to the port a query came from), so
    // the reply cannot be taken for a speed exchange's. Empty when nothing
    // answers.
    QString queryXPortMac(const QString &address);
    // Takes the process's X-Port endpoint on the local UDP port, with its
    // machine-wide guard (none for port 0, any free port), and keeps it for
    // the context's life. False when another copy of the program holds it,
    // with the user's explanation.
    bool claimUdpPort(QString *why);
    // The X-Port's configuration port is fixed on the device (30718); tests
    // that cannot own it choose others.
    void setUdpPorts(std::uint16_t xportPort, std::uint16_t localPort)
    {
        xportUdpPort_ = xportPort;
        localUdpPort_ = localPort;
    }
    std::uint16_t localUdpPort() const { return localUdpPort_; }
    std::uint16_t xportUdpPort() const { return xportUdpPort_; }
    // An X-Port of the caller's choosing in place of the endpoint (an
    // in-memory one, with its waiter on fake time); nothing is claimed then.
    void setXPortPort(std::shared_ptr<DatagramPort> port, Waiter *waiter)
    {
        xportPort_ = std::move(port);
        xportWaiter_ = waiter;
    }

private:
    // LinkLog: the link's lines go through addLog and the display flags.
    void logLine(const QString &text, bool force) override { addLog(text, force); }
    bool logsTransmit() const override { return flags_.transmit && flags_.debug; }
    bool logsReceive() const override { return flags_.receive && flags_.debug; }
    void showStatus(const QString &text) override;

    CoreEvents *events_ = nullptr;
    const EnvironmentSettings &settings_;
    const DisplayFlags &flags_;
    std::unique_ptr<Link> link_;
    ModuleTiming timing_; // before the protocols that refer to it
    BootProtocol boot_;
    RwProtocol rw_;
    TcpIpParams tcpIp_;
    int speedIndex_ = 0;
    WaitStop waitStop_; // watched by the link and every X-Port exchange
    char romVersion_[RwProtocol::TextLength + 1] = {};
    char modelName_[RwProtocol::TextLength + 1] = {};
    std::uint16_t xportUdpPort_ = 30718;
    std::uint16_t localUdpPort_ = 30718;
    std::shared_ptr<XPortEndpoint> udpEndpoint_; // the process's X-Port endpoint, held for life
    std::shared_ptr<DatagramPort> xportPort_;    // set by tests: used instead of the endpoint
    Waiter *xportWaiter_ = nullptr;
    bool xportDisputed_ = false;
};
