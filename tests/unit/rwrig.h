#pragma once
// A module context on an in-memory link whose far end answers from a
// script, on a fake clock: R/W commands byte for byte, time-outs without
// waiting.

#include "bootrig.h"
#include "core/module/modulecontext.h"
#include "testview.h"

#include <memory>

struct RwRig {
    FakeClock clock;
    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags{true, false, false}; // debug lines, no traffic dumps
    MemoryLink *peer; // owned by the context
    std::unique_ptr<ModuleContext> module;

    explicit RwRig(int cpuType = CpuRX630, EnvironmentSettings s = EnvironmentSettings()) : settings(s)
    {
        settings.cpuType = cpuType;
        auto link = std::make_unique<MemoryLink>(clock);
        peer = link.get();
        module = std::make_unique<ModuleContext>(nullptr, &view, settings, flags, std::move(link));
        TcpIpParams params;
        params.ipAddress = QStringLiteral("x-port");
        params.clientPort = 10001;
        module->setTcpIp(params);
    }

    bool open() { return module->openLink(); }
    std::uint32_t now() const { return clock.now(); }
};
