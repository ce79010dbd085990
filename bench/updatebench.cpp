// Update benchmark: a complete update of the built-in image against the
// simulator at real serial timing (time scale 1). For the erase, the
// programming and the CRC check it prints the measured time, the limit set
// by the wire and the device (the bytes each way at the line's speed, 10
// bits a byte, plus the simulator's device time) and their ratio; then the
// whole update's wall time.
//
// usage: bench_updatebench [time-scale]   (default 1)

#include "shorttiming.h"
#include "core/appcore.h"
#include "buildsim.h"
#include "devsim.h"
#include "benchview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

using namespace devsim;

namespace {

struct Mark {
    QString phase;
    qint64 ms;
    Counters counters;
};

class UpdateBenchView : public BenchView {
public:
    DeviceSimulator *sim = nullptr;
    QElapsedTimer clock;
    QList<Mark> marks;
    UpdateBenchView()
    {
        connect(this, &CoreEvents::logLine, this, [this](const LogLine &l) {
            if (l.text.endsWith(QStringLiteral(": OK")) && sim) // a phase's end
                marks << Mark{l.text, clock.elapsed(), sim->counters()};
        });
        connect(this, &CoreEvents::request, this, [](const CoreRequest &r) {
            if (r.kind == CoreRequest::Message)
                std::fprintf(stderr, "%s\n", qPrintable(r.text));
        });
        // The update's start and each labelled phase's start: the phase boundaries.
        connect(this, &CoreEvents::updateEvent, this, [this](const UpdateEvent &e) {
            if (e.stage == UpdateEvent::Started && sim)
                marks << Mark{QStringLiteral("書き込み開始..."), clock.elapsed(), sim->counters()};
        });
        connect(this, &CoreEvents::phaseEvent, this, [this](const PhaseEvent &e) {
            if (e.started && !e.label.isEmpty() && sim)
                marks << Mark{e.label, clock.elapsed(), sim->counters()};
        });
        connect(this, &CoreEvents::verdict, this, [this](const Verdict &v) {
            if (sim)
                marks << Mark{v.ok ? QStringLiteral("OK") : QStringLiteral("NG"), clock.elapsed(), sim->counters()};
        });
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
    SimConfig config = moduleForThisBuild();
    config.timeScale = scale;
    if (scale == 0)
        UseShortTiming(); // no restart windows to wait for
    DeviceSimulator sim(config);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    UpdateBenchView view;
    view.sim = &sim;
    view.address = config.address.toString();
    AppCore core(&view);
    if (!core.search().find()) {
        std::fprintf(stderr, "module not found\n");
        return 1;
    }
    view.clock.start();
    QElapsedTimer wall;
    wall.start();
    core.startUpdate();
    const qint64 total = wall.elapsed();
    view.marks << Mark{QStringLiteral("end"), view.clock.elapsed(), sim.counters()};
    if (!core.lastUpdateSucceeded()) {
        std::fprintf(stderr, "update failed:\n%s\n", qPrintable(view.log.join('\n')));
        return 1;
    }

    QTextStream out(stdout);
    out << "Update benchmark, time scale " << scale << ", 115,200 bit/s, default stand-in image\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg("phase", -10).arg("bytes out", 10).arg("bytes in", 9).arg("measured s", 11)
               .arg("limit s", 9).arg("ratio", 6);
    const struct {
        const char *label;
        const char *name;
    } phases[] = {{"イレース中...", "erase"}, {"ライト中...", "program"}, {"ベリファイ中...", "crc"}};
    for (const auto &ph : phases) {
        for (int i = 0; i + 1 < view.marks.size(); ++i) {
            if (view.marks[i].phase != QString::fromUtf8(ph.label))
                continue;
            const Mark &a = view.marks[i], &b = view.marks[i + 1];
            const qint64 bytesOut = b.counters.bytesToDevice - a.counters.bytesToDevice;
            const qint64 bytesIn = b.counters.bytesFromDevice - a.counters.bytesFromDevice;
            const double deviceS = (b.counters.deviceTimeUs - a.counters.deviceTimeUs) / 1e6;
            const double limit = (bytesOut + bytesIn) * 10.0 / 115200.0 * scale + deviceS;
            const double measured = (b.ms - a.ms) / 1000.0;
            out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(ph.name, -10).arg(bytesOut, 10).arg(bytesIn, 9).arg(measured, 11, 'f', 3)
                       .arg(limit, 9, 'f', 3).arg(limit > 0 ? measured / limit : 0.0, 6, 'f', 3);
        }
    }
    out << "whole update (program mode to version read): " << QString::number(total / 1000.0, 'f', 2) << " s\n";
    return 0;
}
