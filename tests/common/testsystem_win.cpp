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

int ThreadCount()
{
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == self ? 1 : 0;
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
