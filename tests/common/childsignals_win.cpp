#include "childsignals.h"

#include <QMutex>
#include <QMutexLocker>

#include <string>

#include <windows.h>

namespace ChildSignals {

namespace {

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    return QStringLiteral("%1 (error %2)").arg(message).arg(code);
}

// While the test sits on a child's console to send it an event, the event
// reaches the test as well: it is the child's, never the test's end.
BOOL WINAPI keepRunning(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

Result sendConsoleEvent(DWORD pid, DWORD event, QString *why)
{
    static QMutex joining; // one console at a time for the whole process
    QMutexLocker lock(&joining);
    static const bool guarded = SetConsoleCtrlHandler(keepRunning, TRUE);
    Q_UNUSED(guarded);
    // The test's own console (if any) is left for good: its output goes to
    // pipes, and the programs it starts get consoles of their own.
    FreeConsole();
    if (!AttachConsole(pid)) {
        *why = QStringLiteral("cannot join the child's console: ") + systemMessage(GetLastError());
        return Result::Failed;
    }
    // Group 0: every process on that console, which is the child's own.
    const BOOL sent = GenerateConsoleCtrlEvent(event, 0);
    const DWORD error = GetLastError();
    FreeConsole();
    if (sent)
        return Result::Sent;
    *why = QStringLiteral("GenerateConsoleCtrlEvent(%1): %2")
               .arg(event == CTRL_C_EVENT ? QStringLiteral("CTRL_C_EVENT") : QStringLiteral("CTRL_BREAK_EVENT"),
                    systemMessage(error));
    // Wine's console delivers Ctrl+C only; a Windows console delivers both.
    if (event == CTRL_BREAK_EVENT) {
        *why = QStringLiteral("this system delivers no Ctrl+Break to another process's console (") + *why
            + QStringLiteral("; Wine's console knows only Ctrl+C)");
        return Result::Unsupported;
    }
    return Result::Failed;
}

} // namespace

QString name(Request request)
{
    switch (request) {
    case Request::Interrupt:
        return QStringLiteral("Ctrl+C");
    case Request::Terminate:
        return QStringLiteral("Ctrl+Break");
    case Request::WriteState:
        return QStringLiteral("state event");
    }
    return {};
}

Result send(QProcess &child, Request request, QString *why)
{
    if (child.state() != QProcess::Running) {
        *why = QStringLiteral("the process is not running");
        return Result::Failed;
    }
    const DWORD pid = DWORD(child.processId());
    if (request == Request::WriteState) {
        const std::wstring event = L"zp4-devsim-state-" + std::to_wstring(pid);
        HANDLE handle = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
        if (!handle) {
            *why = QStringLiteral("the child offers no event %1 to ask for its state: %2")
                       .arg(QString::fromStdWString(event), systemMessage(GetLastError()));
            return Result::Unsupported;
        }
        const BOOL set = SetEvent(handle);
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (set)
            return Result::Sent;
        *why = QStringLiteral("SetEvent: ") + systemMessage(error);
        return Result::Failed;
    }
    return sendConsoleEvent(pid, request == Request::Interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT, why);
}

bool stopCleanly(QProcess &child, int timeoutMs)
{
    if (child.state() == QProcess::NotRunning)
        return true;
    QString why;
    // QProcess::terminate() posts WM_CLOSE, which a console program never sees.
    if (send(child, Request::Interrupt, &why) == Result::Sent && child.waitForFinished(timeoutMs))
        return true;
    if (!why.isEmpty())
        qWarning("cannot stop the child cleanly: %s", qPrintable(why));
    child.kill();
    child.waitForFinished(5000);
    return false;
}

} // namespace ChildSignals
