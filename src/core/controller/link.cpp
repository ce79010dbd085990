// The controller's side of its link: construction, the log sink and the
// link operations in the controller's terms (the X-Port's address and port
// from TCPIPPara, LinkTimeout). The socket, ring and waits are TcpLink's.

#include "flashwrrxcont.h"

#include "../view.h"

TFlashWrRXCont::TFlashWrRXCont(QObject *owner, IView *view, const TEnvSettings &settings,
                               std::unique_ptr<Link> link)
    : QObject(owner), view_(view), link_(link ? std::move(link) : std::make_unique<TcpLink>()), boot_(*link_), rw_(*link_)
{
    link_->setLog(this);
    boot_.setSpeedSwitch([this](int speedIndex) {
        SetLinkSpeed(speedIndex);
        OpenLink();
    });
    LinkTimeout = 10000;
    TCPIPPara = tagTCPIPPara{};

    EnvSettings = settings;
    SetDeviceConfig(EnvSettings.fCPUType, EnvSettings.fROMSize);

    DispDebugInfo = 0;
    DispTxInfo = 1;
    DispRecInfo = 1;

    ClearImage();
}

TFlashWrRXCont::~TFlashWrRXCont()
{
    link_->setLog(nullptr);
}

// ---- Log sink --------------------------------------------------------------

void TFlashWrRXCont::AddLog(const QString &text, bool force)
{
    if (!view_ || (!DispDebugInfo && !force))
        return;
    if (view_->logLineCount() >= 1000)
        view_->clearLog();
    view_->appendLogLine(text);
}

void TFlashWrRXCont::showStatus(const QString &text)
{
    if (view_)
        view_->setStatusText(text);
}

// ---- Link ------------------------------------------------------------------

bool TFlashWrRXCont::IsLinkOpen() const { return link_->isOpen(); }

bool TFlashWrRXCont::OpenLink()
{
    return link_->open(TCPIPPara.IPAddress, static_cast<std::uint16_t>(TCPIPPara.ClientPort), LinkTimeout);
}

void TFlashWrRXCont::CloseLink()
{
    // The connection is kept: it is closed only before a reconnection and
    // when the program ends.
}

bool TFlashWrRXCont::WaitLinkState(bool wantOpen)
{
    return link_->waitOpenState(wantOpen, LinkTimeout);
}

void TFlashWrRXCont::SetLinkSpeed(int speedIndex)
{
    link_->close(LinkTimeout);
    SetXPortSerialSpeed(speedIndex, TCPIPPara.IPAddress);
}

int TFlashWrRXCont::SendBytes(const std::uint8_t *data, int count, int maskFrom, int maskCount)
{
    return link_->send(data, count, maskFrom, maskCount);
}

int TFlashWrRXCont::RxCount() const { return link_->ring().count(); }
std::uint8_t TFlashWrRXCont::RxGetByte() { return link_->ring().take(); }
std::uint8_t TFlashWrRXCont::RxPeek(int cell) const { return link_->ring().cell(cell); }
void TFlashWrRXCont::RxFlush() { link_->ring().clear(); }
bool TFlashWrRXCont::WaitRx(int timeoutMs, int count) { return link_->waitForBytes(count, timeoutMs); }

void TFlashWrRXCont::InjectReceived(const std::uint8_t *data, int count) { link_->deliver(data, count); }
