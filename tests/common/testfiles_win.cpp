/*
 * Plants the Windows counterparts of the special files and words system errors for the tests. Link
 * makers do not take the API's success as proof: they look at what now stands at the new name
 * before returning true. Failures reach the caller through `why`, mostly as systemMessage's text,
 * which missingReason also uses and then trims.
 */
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>

#include <windows.h>

namespace TestFiles {

namespace {

// The result has the form "<text> (error 5)"; missingReason relies on that suffix. With no text
// for the code, only the number part is left.
QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders alone, as no arguments
    // are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    return QStringLiteral("%1 (error %2)").arg(message).arg(code);
}

// The pointer is into the string's own data, so `s` must outlive its use.
const wchar_t *wide(const QString &s) { return reinterpret_cast<const wchar_t *>(s.utf16()); }

} // namespace

QString makeFifo(const QString &, const QString &name, QString *why)
{
    // Keeps names apart within the process: "fifo" in process 1234 gives fifo-1234-1, then
    // fifo-1234-2.
    static std::atomic<int> serial{0};
    const QString pipe = QStringLiteral("\\\\.\\pipe\\%1-%2-%3")
                             .arg(name)
                             .arg(QCoreApplication::applicationPid())
                             .arg(++serial);
    // Served, never connected: the handle stays open until the process ends.
    HANDLE h = CreateNamedPipeW(wide(pipe), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                4096, 4096, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = QStringLiteral("CreateNamedPipe %1: %2").arg(pipe, systemMessage(GetLastError()));
        return {};
    }
    return pipe;
}

QString endlessDevice() { return QStringLiteral("NUL"); }

bool makeSymlink(const QString &target, const QString &link, QString *why)
{
    const QString from = QDir::toNativeSeparators(link), to = QDir::toNativeSeparators(target);
    // Windows fixes the kind of link, file or folder, when it is made. A missing target counts as
    // a file.
    const DWORD isDir = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Developer mode lets a user without the privilege make links.
    if (!CreateSymbolicLinkW(wide(from), wide(to), isDir | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        && !CreateSymbolicLinkW(wide(from), wide(to), isDir)) {
        *why = QStringLiteral("CreateSymbolicLink %1: %2").arg(from, systemMessage(GetLastError()));
        return false;
    }
    // These attributes are the link's own, so a link to a missing target passes too.
    const DWORD attributes = GetFileAttributesW(wide(from));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *why = QStringLiteral("CreateSymbolicLink %1 reported success but made no link (as Wine's does)").arg(from);
        return false;
    }
    return true;
}

bool makeHardLink(const QString &target, const QString &link, QString *why)
{
    const QString from = QDir::toNativeSeparators(link), to = QDir::toNativeSeparators(target);
    if (!CreateHardLinkW(wide(from), wide(to), nullptr)) {
        *why = QStringLiteral("CreateHardLink %1: %2").arg(from, systemMessage(GetLastError()));
        return false;
    }
    // Both names must lead to one file that knows it has two.
    HANDLE h = CreateFileW(wide(from), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    // `info` is filled only if the call before it succeeds, so the order of these conditions
    // matters.
    const bool linked = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1;
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (!linked) {
        *why = QStringLiteral("CreateHardLink %1 reported success but the file has one name").arg(from);
        return false;
    }
    return true;
}

QString missingReason(const QString &path)
{
    // Windows has separate errors for a missing file and a missing folder, so the parent decides
    // which text applies.
    const bool folder = QFileInfo(QFileInfo(path).absolutePath()).isDir();
    const QString text = systemMessage(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return text.left(text.lastIndexOf(QStringLiteral(" (error "))); // the system's words alone
}

int permissionBits(const QString &) { return -1; }

bool setPermissionBits(const QString &, int) { return false; }

} // namespace TestFiles
