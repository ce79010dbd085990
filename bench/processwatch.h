#pragma once
// Figures of a child process, read from the system while it runs: peak
// threads, open descriptors (Windows: handles) and resident memory, and the
// CPU time it used. processwatch_posix.cpp reads /proc and the children's
// resource usage; processwatch_win.cpp asks the process's handle, which it
// keeps so that the figures outlive the process.

#include <QtGlobal>

#include <memory>

class ProcessWatch {
public:
    // Starts watching the running process `pid`, a child of this one.
    explicit ProcessWatch(qint64 pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch &) = delete;
    ProcessWatch &operator=(const ProcessWatch &) = delete;

    // Takes one sample into the peaks.
    void sample();

    int peakThreads() const { return threads_; }
    int peakDescriptors() const { return descriptors_; }
    // The system's own peak where it keeps one (Linux VmHWM, Windows' peak
    // working set), else the highest sample.
    qint64 peakResidentKb() const { return residentKb_; }

    // CPU seconds (user + system) the process used up to now, or all of them
    // once it has ended and been waited for. POSIX counts every child of this
    // process that ended since the watch began: end no other in between.
    double cpuSeconds() const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    int threads_ = 0, descriptors_ = 0;
    qint64 residentKb_ = 0;
};
