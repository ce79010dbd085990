/*
 * Peaks are read from the watched process's /proc entries and folded in by maximum, so a failed
 * read leaves them as they were. CPU time is the children's total now less the total the
 * constructor stored.
 */
#include "processwatch.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <sys/resource.h>

namespace {

double childrenCpuSeconds()
{
    // Covers only children that have ended and been waited for; a running child adds nothing yet.
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

struct ProcessWatch::Handle {
    QString proc;     // /proc/<pid>/
    double cpuBefore; // the children's CPU time when the watch began
};

ProcessWatch::ProcessWatch(qint64 pid)
    : handle_(new Handle{QStringLiteral("/proc/%1/").arg(pid), childrenCpuSeconds()})
{
}

ProcessWatch::~ProcessWatch() = default;

void ProcessWatch::sample()
{
    QFile status(handle_->proc + "status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // "VmHWM:  5120 kB" is cut to "5120 kB", whose first word gives 5120.
            if (line.startsWith("Threads:"))
                threads_ = std::max(threads_, line.mid(8).trimmed().toInt());
            else if (line.startsWith("VmHWM:"))
                residentKb_ = std::max(residentKb_, line.mid(6).trimmed().split(' ').value(0).toLongLong());
        }
    }
    // System keeps links with no file behind them, such as sockets and pipes, in the count.
    const QStringList fds = QDir(handle_->proc + "fd").entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                                 | QDir::NoDotAndDotDot);
    descriptors_ = std::max(descriptors_, int(fds.size()));
}

double ProcessWatch::cpuSeconds() const { return childrenCpuSeconds() - handle_->cpuBefore; }
