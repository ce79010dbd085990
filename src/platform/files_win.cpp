#include "platform/files.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

// Names are looked at and files opened with CreateFileW, and what opened
// is checked on the handle: GetFileType says whether it is a file on
// a disk at all (not a pipe, a console or another device), and its
// attributes whether it is a reparse point or a folder. Where the program
// writes, FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its
// target, so a link is refused, never written through. A handle that is
// kept is handed to the C runtime (_open_osfhandle, binary) and from there
// to QFile, which closes both.

namespace PlatformFiles {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

QString systemText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString s = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    if (text)
        LocalFree(text);
    if (s.isEmpty())
        s = QStringLiteral("system error %1").arg(code);
    return s;
}

std::wstring nativeName(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Names that Windows gives to a device or a pipe rather than a file: the
// device namespace (\\.\pipe\x, \\.\COM1, \\?\GLOBALROOT\...), a server's
// pipes (\\host\pipe\x) and the reserved DOS names (NUL, CON, COM1,
// "nul.txt", "C:\logs\aux") in any folder. Opening such a name could
// connect to a pipe or set a line's signals, so it is refused unopened.
bool isDeviceName(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    static const QRegularExpression drivePath(QStringLiteral("^\\\\\\\\[.?]\\\\([A-Za-z]:\\\\|UNC\\\\)"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (name.startsWith(QLatin1String("\\\\.\\")) || name.startsWith(QLatin1String("\\\\?\\")))
        return !drivePath.match(name).hasMatch();
    if (name.startsWith(QLatin1String("\\\\"))) {
        const QStringList parts = name.mid(2).split(QLatin1Char('\\'));
        if (parts.size() > 1 && parts.at(1).compare(QLatin1String("pipe"), Qt::CaseInsensitive) == 0)
            return true;
    }
    QString last = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (last.size() >= 2 && last.at(1) == QLatin1Char(':') && last.at(0).isLetter())
        last.remove(0, 2); // "C:nul"
    // "NUL", "nul.txt", "nul .log", "NUL." and "COM1:" all name the device.
    static const QRegularExpression stemEnd(QStringLiteral("[.:]"));
    QString stem = last.left(last.indexOf(stemEnd));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|CLOCK\\$|COM[0-9\\x{B9}\\x{B2}\\x{B3}]|LPT[0-9\\x{B9}\\x{B2}\\x{B3}])$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(stem).hasMatch();
}

Kind kindOfAttributes(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Kind::Other;
    return Kind::Regular;
}

// What an open handle is, and for a regular file how many names it has
// (`links` may be null). False with the reason when it cannot be asked.
bool kindOfHandle(HANDLE h, Kind *kind, QString *error, unsigned *links = nullptr)
{
    if (links)
        *links = 0;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        *kind = Kind::Other;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        *error = systemText(GetLastError());
        return false;
    }
    *kind = kindOfAttributes(info.dwFileAttributes);
    if (links && *kind == Kind::Regular)
        *links = unsigned(info.nNumberOfLinks);
    return true;
}

// Keeps `h` when it is a regular file (with no other name, when
// `singleName`); otherwise closes it with the reason.
bool keepRegular(HANDLE h, QString *error, bool singleName = false)
{
    Kind kind = Kind::Other;
    unsigned links = 0;
    if (!kindOfHandle(h, &kind, error, &links)) {
        CloseHandle(h);
        return false;
    }
    if (kind != Kind::Regular) {
        CloseHandle(h);
        *error = refusalText(kind);
        return false;
    }
    if (singleName && links > 1) {
        CloseHandle(h);
        *error = hardLinkRefusalText();
        return false;
    }
    return true;
}

// A failed open: when a folder or a link is there, that is the reason
// given rather than the access check it failed.
QString openFailure(const std::wstring &name, DWORD code)
{
    if (code == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && kindOfAttributes(attributes) != Kind::Regular)
            return refusalText(kindOfAttributes(attributes));
    }
    return systemText(code);
}

bool adopt(QFile &file, HANDLE h, QIODevice::OpenMode mode, QString *error)
{
    // No _O_TEXT: the C runtime passes the bytes through unchanged.
    const int fd = _open_osfhandle(intptr_t(h), mode == QIODevice::ReadOnly ? _O_RDONLY : 0);
    if (fd < 0) {
        CloseHandle(h);
        *error = QStringLiteral("no file descriptor for the open file");
        return false;
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool inspect(const QString &path, Entry *entry, QString *error)
{
    *entry = Entry{};
    if (isDeviceName(path)) {
        entry->kind = Kind::Other;
        return true;
    }
    // Opened for its attributes only, the link itself if it is one, and
    // asked on the handle: what GetFileAttributesW cannot name (a FIFO seen
    // through Wine's Z: drive) still shows as a pipe here.
    const std::wstring name = nativeName(path);
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const bool known = kindOfHandle(h, &entry->kind, error, &entry->links);
        CloseHandle(h);
        return known;
    }
    // Not to be opened even so (held by a program that shares nothing):
    // its attributes then.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return true;
        *error = systemText(code);
        return false;
    }
    entry->kind = kindOfAttributes(attributes);
    return true;
}

bool openForWriting(QFile &file, const QString &path, QString *error)
{
    if (isDeviceName(path)) {
        *error = refusalText(Kind::Other);
        return false;
    }
    // OPEN_ALWAYS, not CREATE_ALWAYS: what is there is looked at before it
    // is emptied.
    const std::wstring name = nativeName(path);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = openFailure(name, GetLastError());
        return false;
    }
    // A hard link planted under the name is the other file itself: it is
    // refused before it is emptied.
    if (!keepRegular(h, error, true))
        return false;
    if (!SetEndOfFile(h)) {
        *error = systemText(GetLastError());
        CloseHandle(h);
        return false;
    }
    return adopt(file, h, QIODevice::WriteOnly, error);
}

bool createNew(QFile &file, const QString &path, bool *exists, QString *error)
{
    *exists = false;
    if (isDeviceName(path)) {
        *error = refusalText(Kind::Other);
        return false;
    }
    // CREATE_NEW fails on any name that is taken, a link too.
    HANDLE h = CreateFileW(nativeName(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        *error = systemText(code);
        return false;
    }
    return adopt(file, h, QIODevice::WriteOnly, error);
}

bool checkWritable(const QString &path, QString *error)
{
    if (isDeviceName(path)) {
        *error = refusalText(Kind::Other);
        return false;
    }
    const std::wstring name = nativeName(path);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = openFailure(name, GetLastError());
        return false;
    }
    if (!keepRegular(h, error))
        return false;
    CloseHandle(h);
    return true;
}

bool openForReading(QFile &file, const QString &path, qint64 *size, QString *error)
{
    if (isDeviceName(path)) {
        *error = refusalText(Kind::Other);
        return false;
    }
    // A link is followed here, as on POSIX: only what is read must be a
    // regular file. FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that
    // it is refused as "not a regular file" rather than "access denied".
    // What the name leads to is looked at first through a handle that may
    // only read attributes (as inspect() does), so a pipe or a device (a
    // FIFO seen through Wine's Z: drive) is refused before it is opened for
    // reading.
    const std::wstring name = nativeName(path);
    HANDLE probe = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        *error = systemText(GetLastError());
        return false;
    }
    if (!keepRegular(probe, error))
        return false;
    CloseHandle(probe);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = systemText(GetLastError());
        return false;
    }
    if (!keepRegular(h, error))
        return false;
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(h, &bytes)) {
        *error = systemText(GetLastError());
        CloseHandle(h);
        return false;
    }
    *size = qint64(bytes.QuadPart);
    return adopt(file, h, QIODevice::ReadOnly, error);
}

bool syncToDisk(QFileDevice &file, QString *error)
{
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("the file has no system handle");
        return false;
    }
    if (!FlushFileBuffers(h)) {
        *error = systemText(GetLastError());
        return false;
    }
    return true;
}

void setReplacementPermissions(QFileDevice &, const Entry &)
{
    // Access follows the folder's inherited rights, which the new file got
    // when it was made there; there are no mode bits to carry over.
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    if (!MoveFileExW(nativeName(from).c_str(), nativeName(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = systemText(GetLastError());
        return false;
    }
    return true;
}

} // namespace PlatformFiles
