#pragma once
// Facts of the system the program runs on that Qt does not give, and the
// few things the program asks of it beyond Qt: the account, the budget of
// descriptors, the runtime directory, the timer period, the network
// settings tool, and how the help names the program's places.

#include <QString>
#include <QStringList>

namespace System {

// The account running the program: the system's record of it, else what
// the environment says (USER, LOGNAME; USERNAME on Windows), else the
// numeric user id where there is one; never empty on POSIX.
QString userName();

// What a fleet run counts before it starts one more module: descriptors
// (files, sockets, the wake-ups of threads' event loops) the process may
// still open. 0 when not even one is left to look with;
// kUnboundedDescriptors when the system sets no such limit or cannot tell.
// POSIX counts them against RLIMIT_NOFILE. Windows has no per-process
// descriptor table to run out of (handles and sockets come from the
// kernel's handle table, some sixteen million a process), so there the
// run's threads, sockets and files follow --jobs alone.
constexpr int kUnboundedDescriptors = 1 << 30;
int freeDescriptors();

// Qt's platform start-up wants a private runtime directory on POSIX. A
// session that has none ($XDG_RUNTIME_DIR unset: su, ssh, a container)
// gets the one Qt would fall back to, <temp>/runtime-<user>, made here
// before the application object exists, so that the start-up says nothing
// about it; one that cannot be made private is left to Qt, which warns.
// Returns the directory in use, or an empty string. Windows has no such
// directory: nothing is made there, and the result is empty.
QString prepareRuntimeDirectory();

// While one exists, the system's timer runs at its finest period (1 ms),
// so that waits and sleeps end when they are due rather than at the next
// tick of a coarse default (Windows: 15.6 ms). POSIX has no such
// system-wide period: the scheduler's slack is not a period a process can
// ask for, and every wait runs a precise timer already.
class FineTimerPeriod {
public:
    FineTimerPeriod();
    ~FineTimerPeriod();
    FineTimerPeriod(const FineTimerPeriod &) = delete;
    FineTimerPeriod &operator=(const FineTimerPeriod &) = delete;

private:
    [[maybe_unused]] bool granted_ = false; // Windows: the period was granted
};

// Opens the system's own network connection settings, detached from the
// program (Linux: the first desktop tool found; Windows: the network
// connections control panel). False when there is nothing to open.
bool openNetworkSettings();

// What main returns, once its work is done: every thread the program
// started has been joined and the application object is gone. POSIX: the
// status, for the ordinary exit. Windows: flushes the C streams and ends
// the process there and then, without the DLLs' detach code. MinGW's C++
// runtime (libstdc++ on winpthreads) runs thread-exit destructors and
// deletes its thread keys there, and can wait for good on a key lock: a
// plain exit after a run with sockets and session threads hung 1 of 6
// batch runs and 3 of 6 fleet runs under Wine, although a thread snapshot
// taken here found the main thread alone every time. Nothing of ours is
// left to run at that point.
int endProcess(int status);

// The program's arguments as the user typed them. POSIX: argv in the
// locale's encoding. Windows: the wide command line the system keeps
// (argv there is in the ANSI code page, which loses every character
// outside it, a Japanese folder name on a Western PC for one).
QStringList commandLineArguments(int argc, char **argv);

// How the help names the places the program uses, in the system's own
// notation: the default history file, and PostgreSQL's password file.
QString defaultHistoryPathText();
QString postgresPasswordFileText();

} // namespace System
