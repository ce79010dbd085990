#pragma once
// The controller connected through its real link to a ScriptedPeer.

#include "controller/flashwrrxcont.h"
#include "scriptedpeer.h"
#include "testview.h"

#include <QElapsedTimer>
#include <cstring>
#include <memory>

struct BootRig {
    TestView view;
    ScriptedPeer peer;
    std::unique_ptr<TFlashWrRXCont> cont;

    explicit BootRig(int cpuType = CpuRX630, TEnvSettings settings = TEnvSettings())
    {
        settings.fCPUType = cpuType;
        cont = std::make_unique<TFlashWrRXCont>(nullptr, &view, settings);
        cont->DispDebugInfo = 1;
        cont->DispTxInfo = 0;
        cont->DispRecInfo = 0;
        std::memcpy(cont->DeviceCode, DeviceCodeFor(cpuType), 4);
        cont->TCPIPPara.IPAddress = QStringLiteral("127.0.0.1");
        cont->TCPIPPara.ClientPort = peer.port();
    }

    bool open() { return cont->OpenLink(); }

    // Received bytes as "10 04 38 ..." for readable comparisons.
    QByteArray receivedHex() const { return peer.received.toHex(' ').toUpper(); }
};

inline QByteArray spacedHex(const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); }
