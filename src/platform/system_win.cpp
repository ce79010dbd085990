#include "platform/system.h"

#include <windows.h>
#include <lmcons.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>

namespace System {

QString userName()
{
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size - 1)); // size counts the terminating zero
    return qEnvironmentVariable("USERNAME");
}

int freeDescriptors() { return kUnboundedDescriptors; }

// Qt's Windows platform wants no runtime directory: nothing to prepare.
QString prepareRuntimeDirectory() { return {}; }

FineTimerPeriod::FineTimerPeriod() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerPeriod::~FineTimerPeriod()
{
    if (granted_)
        timeEndPeriod(1);
}

bool openNetworkSettings()
{
    // The network connections folder of the control panel.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"control.exe", L"ncpa.cpl", nullptr, SW_SHOWNORMAL));
    return result > 32;
}

QString defaultHistoryPathText() { return QStringLiteral("%LOCALAPPDATA%\\zp4update\\history.sqlite"); }

QString postgresPasswordFileText() { return QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf"); }

} // namespace System

QStringList System::commandLineArguments(int argc, char **argv)
{
    QStringList args;
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide && count == argc) {
        for (int i = 0; i < count; ++i)
            args << QString::fromWCharArray(wide[i]);
    } else {
        // The C runtime split the line another way (it should not): its
        // own arguments then, in the ANSI code page they arrive in.
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (wide)
        ::LocalFree(wide);
    return args;
}

int System::endProcess(int status)
{
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
    return status; // not reached
}
