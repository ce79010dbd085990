#pragma once
// An in-process device simulator on 127.0.0.2 and a program core that
// answers its TCP/IP settings step with the simulator's address.

#include "core/appcore.h"
#include "buildsim.h"
#include "devsim.h"
#include "testview.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <memory>

inline QByteArray StandInImage()
{
    QFile f(QString::fromLocal8Bit(qgetenv("ZP4_IMAGE_BIN")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

struct SimRun {
    devsim::SimConfig config = moduleForThisBuild();
    std::unique_ptr<devsim::DeviceSimulator> sim;
    TestView view;
    std::unique_ptr<AppCore> core;
    bool rewrite = false;

    SimRun()
    {
        config.timeScale = 0; // no pacing: the tests are about bytes, not speed
        // An address and UDP ports of this process's own, so that other test
        // programs on the machine cannot take its connections or datagrams.
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        config.address = QHostAddress(QStringLiteral("127.%1.%2.2").arg(100 + pid % 100).arg(pid / 100 % 250 + 1));
        config.udpPort = 0;
    }

    // Starts the simulator (unless already running) and a fresh program core.
    bool start()
    {
        if (!sim) {
            sim = std::make_unique<devsim::DeviceSimulator>(config);
            QString error;
            if (!sim->start(&error)) {
                qWarning("simulator: %s", qPrintable(error));
                return false;
            }
        }
        newProgramRun();
        return true;
    }

    // A new run of the program against the same module (as after a restart
    // of the program).
    void newProgramRun()
    {
        core.reset();
        view.reset();
        view.onTcpIpSettings = [this](TcpIpParams &para, bool &rewriteMode) {
            para.ipMode = 0;
            para.ipAddress = config.address.toString();
            para.clientPort = config.tcpPort;
            rewriteMode = rewrite;
            return true;
        };
        core = std::make_unique<AppCore>(&view);
        core->module().setUdpPorts(sim->udpPort(), 0);
    }

    ModuleContext &module() const { return core->module(); }

    // Flash of the image's CRC window (0xFFFC0000..0xFFFFBFFF for 256 KB).
    bool flashMatchesImage() const
    {
        const QByteArray flash = sim->flash();
        const QByteArray &image = core->image().bytes();
        const int window = int(core->image().appAreaEnd() - core->image().areaStart() + 1);
        return flash.size() >= window && image.size() >= window && flash.left(window) == image.left(window);
    }
};
