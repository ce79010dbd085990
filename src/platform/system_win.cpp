#include "platform/system.h"

#include <windows.h>
#include <lmcons.h>
#include <mmsystem.h>
#include <shellapi.h>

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
