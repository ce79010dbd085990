/*
 * The constructor opens one process handle, and sampling and CPU time both query it until the
 * destructor closes it. If opening failed, the handle is null: the peaks stay 0 and so does the
 * CPU time.
 */
#include "processwatch.h"

#include <algorithm>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

struct ProcessWatch::Handle {
    DWORD pid = 0;
    HANDLE process = nullptr;
};

ProcessWatch::ProcessWatch(qint64 pid) : handle_(new Handle)
{
    handle_->pid = DWORD(pid);
    handle_->process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(pid));
}

ProcessWatch::~ProcessWatch()
{
    if (handle_->process)
        CloseHandle(handle_->process);
}

void ProcessWatch::sample()
{
    if (!handle_->process)
        return;
    DWORD handles = 0;
    if (GetProcessHandleCount(handle_->process, &handles))
        descriptors_ = std::max(descriptors_, int(handles));
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(handle_->process, &memory, sizeof memory))
        residentKb_ = std::max(residentKb_, qint64(memory.PeakWorkingSetSize / 1024));
    // A thread snapshot spans the whole system whatever pid is passed, so the loop counts by
    // owner.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    int threads = 0;
    THREADENTRY32 entry;
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        threads += entry.th32OwnerProcessID == handle_->pid ? 1 : 0;
    CloseHandle(snapshot);
    threads_ = std::max(threads_, threads);
}

double ProcessWatch::cpuSeconds() const
{
    // GetProcessTimes needs all four pointers, though only kernel and user are used.
    FILETIME created, exited, kernel, user;
    if (!handle_->process || !GetProcessTimes(handle_->process, &created, &exited, &kernel, &user))
        return 0;
    // Joins the two 32-bit halves: high 0 and low 15,000,000 give 1.5 s.
    auto seconds = [](const FILETIME &t) {
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}
