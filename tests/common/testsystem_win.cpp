#include "testsystem.h"

#include <QFileInfo>

#include <cstdio>

#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

namespace TestSystem {

bool EnterPrivateNetwork(const char *who)
{
    if (qEnvironmentVariableIntValue("ZP4_PRIVATE_NETWORK") == 1)
        return true;
    std::fprintf(stderr, "%s: no private network on this system; using the machine's\n", who);
    return false;
}

QString OwnProcessName()
{
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    QString name;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            name = QString::fromWCharArray(entry.szExeFile);
            break;
        }
    }
    CloseHandle(snapshot);
    return name;
}

QString ProcessNameOf(const QString &path)
{
    const QFileInfo file(path);
    return file.suffix().isEmpty() ? file.fileName() + QStringLiteral(".exe") : file.fileName();
}

namespace {

// Where a thread began: the module of its start routine, or an empty string.
QString startModule(DWORD threadId)
{
    using QueryThread = LONG(NTAPI *)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    constexpr int ThreadQuerySetWin32StartAddress = 9;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (!thread || !query)
        return {};
    PVOID start = nullptr;
    const LONG status = query(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr);
    CloseHandle(thread);
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (status != 0 || !start
        || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(start), &module)
        || !GetModuleFileNameW(module, path, MAX_PATH))
        return {};
    return QString::fromWCharArray(path);
}

} // namespace

// The program's threads, not the system's: Windows runs workers of its own
// in every process (the thread pool behind waits and sockets), which come
// and go as it likes (the sound API's timer thread among them). They start
// in the system's own folder; the program's (Qt's, the C++ library's, the
// main thread) elsewhere.
int ThreadCount()
{
    wchar_t systemDir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(systemDir, MAX_PATH);
    const QString system = QString::fromWCharArray(systemDir, int(length)) + QLatin1Char('\\');
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE || length == 0)
        return -1;
    int count = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != self)
            continue;
        const QString module = startModule(entry.th32ThreadID);
        // A thread whose start is no longer in a module is on its way out.
        count += !module.isEmpty() && !module.startsWith(system, Qt::CaseInsensitive) ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

int ConnectionRefusedNumber() { return WSAECONNREFUSED; }

QProcessEnvironment BareEnvironment()
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const QString &name : {QStringLiteral("PATH"), QStringLiteral("SystemRoot")})
        if (own.contains(name))
            env.insert(name, own.value(name));
    return env;
}

} // namespace TestSystem
