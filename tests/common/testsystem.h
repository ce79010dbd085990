#pragma once
// What a test needs to know of, or ask of, the system beyond Qt: a network
// of its own, its own name in the process table, its thread count, and the
// bare environment of a service. testsystem_posix.cpp and testsystem_win.cpp.

#include <QProcessEnvironment>
#include <QString>

namespace TestSystem {

// Gives this process (and every child it starts) a network of its own with
// only the loopback interface up, so that the program's fixed UDP port and
// the simulator's 127.0.0.2 are nobody else's on this machine. Call first
// thing in main(), before any thread or socket exists. POSIX: a network
// namespace, where the rights allow. Windows has none to make; a runner that
// gives each test one (scripts/wine-run) says so in ZP4_PRIVATE_NETWORK=1.
// False, with a note on stderr naming `who`, when the test shares the
// machine's network.
bool EnterPrivateNetwork(const char *who);

// This process's name as the system's process table gives it (POSIX: the
// 15-character comm; Windows: the image file name), as the program names a
// holder of its UDP port.
QString OwnProcessName();
// The name the process table gives a process of the executable at `path`,
// or of the name `path` ("zp4-devsim"): POSIX its file name cut to 15
// characters; Windows the file's name with its .exe.
QString ProcessNameOf(const QString &path);

// The threads this process runs (Windows: those the program started, not
// the system's own workers); -1 when the system does not say.
int ThreadCount();

// The system's error number for a refused connection (Linux: 111;
// Windows: WSAECONNREFUSED, 10061), as the program logs it.
int ConnectionRefusedNumber();

// The environment of a cron job or a service: PATH and nothing else (no
// display, no runtime directory, no locale, no home). Windows also keeps
// SystemRoot, without which no program opens a socket, and PATH is this
// process's own, which finds the Qt libraries.
QProcessEnvironment BareEnvironment();

} // namespace TestSystem
