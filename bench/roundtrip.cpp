// Round trip of a one-byte command through the link's send and wait against the
// device simulator with pacing off: the boot program in its bit-rate
// matching phase answers every 0x00 with 0x00. The figure shows how soon a
// wait takes a reply after it arrives; it should be far below the 10 ms of
// one polling pass.

#include "shorttiming.h"
#include "core/module/modulecontext.h"
#include "buildsim.h"
#include "devsim.h"
#include "benchview.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    UseShortTiming(); // time-scale 0: no restart windows to wait for
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

    devsim::SimConfig config = moduleForThisBuild();
    config.address = QHostAddress(QStringLiteral("127.0.0.51"));
    config.tcpPort = 0;
    config.udpPort = 0;
    config.timeScale = 0;
    config.startInBootProgram = true;
    devsim::DeviceSimulator sim(config);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    BenchView view;
    const EnvironmentSettings settings;
    const DisplayFlags flags;
    ModuleContext cont(nullptr, &view, settings, flags);
    TcpIpParams where;
    where.ipAddress = config.address.toString();
    where.clientPort = sim.tcpPort();
    cont.setTcpIp(where);
    if (!cont.openLink()) {
        std::fprintf(stderr, "could not connect to the simulator\n");
        return 1;
    }

    std::vector<double> us;
    us.reserve(rounds);
    int lost = 0;
    const std::uint8_t zero = 0x00;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        cont.link().send(&zero, 1);
        if (!cont.link().waitForBytes(1, 1000)) {
            ++lost;
            continue;
        }
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    if (us.empty()) {
        std::fprintf(stderr, "no replies\n");
        return 1;
    }
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * us.size()))]; };
    std::printf("one-byte round trip via the link's send and wait, simulator pacing off, %zu rounds (%d lost)\n",
                us.size(), lost);
    std::printf("  median %.3f ms   p90 %.3f ms   max %.3f ms   (one polling pass: 10 ms)\n", at(0.5) / 1000.0,
                at(0.9) / 1000.0, us.back() / 1000.0);
    return lost ? 1 : 0;
}
