#pragma once
// The boot-mode protocol on an in-memory link whose far end answers from a
// script, on a fake clock: waits and time-outs take no real time, and the
// times they report are exact.

#include "core/boot/bootprotocol.h"
#include "core/envsettings.h"
#include "core/link/memorylink.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The log sink of a test: debug lines on, traffic dumps off unless asked.
struct LogLines : LinkLog {
    QStringList lines;
    QStringList statusTexts;
    bool debug = true;
    bool tx = false;
    bool rx = false;

    void logLine(const QString &text, bool force) override
    {
        if (debug || force)
            lines.append(text);
    }
    bool logsTransmit() const override { return debug && tx; }
    bool logsReceive() const override { return debug && rx; }
    void showStatus(const QString &text) override { statusTexts.append(text); }
    bool has(const QString &line) const { return lines.contains(line); }
};

struct BootRig {
    FakeClock clock;
    MemoryLink link{clock};
    LogLines log;
    BootProtocol boot{link};
    EnvironmentSettings settings;
    QList<int> speedSwitches; // speed indexes the protocol moved the link to

    explicit BootRig(int cpuType = CpuRX630, EnvironmentSettings s = EnvironmentSettings()) : settings(s)
    {
        settings.cpuType = cpuType;
        link.setLog(&log);
        boot.setDevice(deviceFor(cpuType));
        boot.setSpeedSwitch([this](int speedIndex) {
            speedSwitches.append(speedIndex);
            link.close(10000);
            link.open(QStringLiteral("x-port"), 10001, 10000);
        });
    }

    bool open() { return link.open(QStringLiteral("x-port"), 10001, 10000); }
    // Fake milliseconds since the rig was made.
    std::uint32_t now() const { return link.elapsed(); }
};

// "10 04 38" -> bytes; spaces ignored.
inline QByteArray hexBytes(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
inline QByteArray spacedHex(const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); }
