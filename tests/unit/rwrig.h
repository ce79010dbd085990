#pragma once
// The controller on an in-memory link whose far end answers from a script,
// on a fake clock: R/W commands byte for byte, time-outs without waiting.

#include "bootrig.h"
#include "controller/flashwrrxcont.h"
#include "testview.h"

#include <memory>

struct RwRig {
    FakeClock clock;
    TestView view;
    MemoryLink *peer; // owned by the controller
    std::unique_ptr<TFlashWrRXCont> cont;

    explicit RwRig(int cpuType = CpuRX630, TEnvSettings settings = TEnvSettings())
    {
        settings.fCPUType = cpuType;
        auto link = std::make_unique<MemoryLink>(clock);
        peer = link.get();
        cont = std::make_unique<TFlashWrRXCont>(nullptr, &view, settings, std::move(link));
        cont->DispDebugInfo = 1;
        cont->DispTxInfo = 0;
        cont->DispRecInfo = 0;
        cont->TCPIPPara.IPAddress = QStringLiteral("x-port");
        cont->TCPIPPara.ClientPort = 10001;
    }

    bool open() { return cont->OpenLink(); }
    std::uint32_t now() const { return clock.now(); }
};
