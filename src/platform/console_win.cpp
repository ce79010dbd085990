#include "platform/console.h"

#include <QMetaObject>

#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <windows.h>

namespace {

// What prepare() changed of the console, put back at exit.
UINT g_savedOutputCp = 0;
struct SavedMode {
    HANDLE handle;
    DWORD mode;
};
SavedMode g_savedModes[2] = {};
int g_savedModeCount = 0;

void restoreConsole()
{
    // What is still buffered is written in the console's UTF-8 first.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = g_savedModeCount - 1; i >= 0; --i)
        SetConsoleMode(g_savedModes[i].handle, g_savedModes[i].mode);
    if (g_savedOutputCp != 0)
        SetConsoleOutputCP(g_savedOutputCp);
}

HANDLE handleOf(std::FILE *stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The console's control events arrive on a thread the system makes for
// each of them. That thread only posts to the watcher (under the lock that
// its destruction takes too) and never touches it otherwise.
std::mutex g_watcherMutex;
std::function<void()> g_post; // set while a watcher exists
const void *g_postOwner = nullptr;
bool g_handlerInstalled = false;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    {
        const std::lock_guard<std::mutex> lock(g_watcherMutex);
        if (g_post)
            g_post();
    }
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // The console is going: returning would end the process at once. The
    // program ends by itself once the interrupted run has given its
    // verdict (ExitProcess ends this thread too), unless the system's
    // grace period runs out first.
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

namespace Console {

void prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    // Read both modes first: stdout and stderr may be one screen buffer.
    std::FILE *streams[2] = {stdout, stderr};
    HANDLE handles[2] = {handleOf(stdout), handleOf(stderr)};
    DWORD modes[2] = {};
    bool isConsole[2] = {};
    for (int i = 0; i < 2; ++i)
        isConsole[i] = handles[i] != nullptr && handles[i] != INVALID_HANDLE_VALUE && GetConsoleMode(handles[i], &modes[i]);
    for (int i = 0; i < 2; ++i) {
        if (!isConsole[i]) {
            // A pipe or a file gets the bytes as on Linux: text mode would
            // add a CR to every line, and a second one to the CR LF that
            // the CSV output ends its rows with.
            _setmode(_fileno(streams[i]), _O_BINARY);
            continue;
        }
        // The C runtime's text mode passes console output through the
        // locale's code page, which turns UTF-8 into mojibake: the bytes go
        // to the console as they are (it ends a line at '\n' by itself).
        // Unbuffered, a line would reach it byte by byte, and a character
        // cut across two writes shows as garbage: each stream keeps a
        // buffer, which every writer flushes at the end of its line.
        _setmode(_fileno(streams[i]), _O_BINARY);
        std::setvbuf(streams[i], nullptr, _IOFBF, 4096);
        if (modes[i] & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
            continue;
        // Refused by a console too old for escape codes: plain lines then.
        if (SetConsoleMode(handles[i], modes[i] | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            g_savedModes[g_savedModeCount++] = {handles[i], modes[i]};
    }

    const UINT cp = GetConsoleOutputCP(); // 0: no console
    if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        g_savedOutputCp = cp;

    if (g_savedOutputCp != 0 || g_savedModeCount > 0)
        std::atexit(restoreConsole);
}

bool takesEscapes(std::FILE *stream)
{
    DWORD mode = 0;
    const HANDLE handle = handleOf(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)
           && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt, QObject *parent)
    : QObject(parent), onInterrupt_(std::move(onInterrupt))
{
    const std::lock_guard<std::mutex> lock(g_watcherMutex);
    if (!g_handlerInstalled) {
        // As on POSIX, where the handler takes SIGINT even when the parent
        // left it ignored: a program started with Ctrl+C disabled (a new
        // process group, "start /b") takes it again.
        SetConsoleCtrlHandler(nullptr, FALSE);
        // Installed for the process's life: with no watcher left, an
        // interrupt is taken and ignored.
        g_handlerInstalled = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    }
    if (!g_handlerInstalled)
        return;
    // A queued call: it runs on this object's thread, and is dropped with
    // the object if that goes first.
    g_post = [this] { QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection); };
    g_postOwner = this;
    listening_ = true;
}

InterruptWatcher::~InterruptWatcher()
{
    if (!listening_)
        return;
    const std::lock_guard<std::mutex> lock(g_watcherMutex);
    if (g_postOwner != this)
        return;
    g_post = nullptr;
    g_postOwner = nullptr;
}

void InterruptWatcher::deliver()
{
    if (onInterrupt_)
        onInterrupt_();
}

} // namespace Console
