#pragma once
// The files the program writes or reads on the user's word: module logs,
// reports and exports, targets files, image files, the history's SQLite
// file. What is found under such a name is taken only when it is a regular
// file: a link planted there (symbolic or hard) is never written through,
// and a FIFO, a pipe or a device is never opened, written to or waited on.
// files_posix.cpp and files_win.cpp do it with their system's calls; every
// file is handed back as a QFile open in binary mode, so the bytes written
// are the bytes given (LF line ends on every system).

#include <QFile>
#include <QString>

namespace PlatformFiles {

// What a name is, the link itself when it is one.
enum class Kind {
    Missing,   // nothing there (a file may be made there)
    Regular,
    Directory,
    Link,      // a symbolic link or another redirection (reparse point), dangling or not
    Other,     // a FIFO, a named pipe, a socket or a device
};

struct Entry {
    Kind kind = Kind::Missing;
    // The permission bits of a regular file where the system has them
    // (07777 on POSIX), 0 elsewhere.
    unsigned permissions = 0;
    // The number of names a regular file has (hard links), 0 for the other
    // kinds. More than one: writing to it changes the file under its other
    // names too.
    unsigned links = 0;
};

// Looks at `path` without following a link, reading or writing what is
// there or waiting on it (a named pipe is not connected to). False with
// the system's reason when the name cannot be looked at; a name whose
// folder does not exist is Missing.
bool inspect(const QString &path, Entry *entry, QString *error);

// The reason given for a name of this kind where a regular file is needed:
// "a symbolic link; not followed" or "not a regular file".
inline QString refusalText(Kind kind)
{
    return kind == Kind::Link ? QStringLiteral("a symbolic link; not followed") : QStringLiteral("not a regular file");
}

// The reason given for a regular file with more than one name where the
// program would write it: a hard link planted under the name.
inline QString hardLinkRefusalText() { return QStringLiteral("a hard link to another name; not written through"); }

// Opens `path` for writing: made if missing, emptied if it is a regular
// file with no other name. A link under the name is not followed (the open
// fails); a regular file with more than one name (a hard link planted
// there) and what opens but is not a regular file (a FIFO without blocking
// on a reader, a device, a directory) are closed again untouched. On
// success `file` is open WriteOnly (binary) and owns the handle. False with
// the reason, the path not included.
bool openForWriting(QFile &file, const QString &path, QString *error);

// Makes a new file at `path` and opens it for writing (on POSIX for its
// owner only, until setReplacementPermissions). Fails when anything at all is there, a link
// included; `exists` then says so, for a caller that tries another name.
// False with the reason.
bool createNew(QFile &file, const QString &path, bool *exists, QString *error);

// Whether the regular file at `path` can be opened for writing: it is
// opened so, without following a link, making, emptying or blocking, and
// closed again. False with the reason.
bool checkWritable(const QString &path, QString *error);

// Opens an existing `path` for reading when it is a regular file, a link
// to one included. What the name leads to is looked at before it is
// opened, so a FIFO or a device is never opened at all (an open can wait
// for a FIFO's writer, or set a device going), and what was opened is
// checked again on the handle. `size` gets the file's size as opened.
// False with the reason.
bool openForReading(QFile &file, const QString &path, qint64 *size, QString *error);

// Writes what `file` buffers and waits until the system has it on the
// disk. False with the reason.
bool syncToDisk(QFileDevice &file, QString *error);

// Gives the open `file`, about to replace `replaced`, the permissions a
// replacement takes: the old file's, or readable by all for a new name.
// Where access follows the folder (Windows), the new file already has it.
void setReplacementPermissions(QFileDevice &file, const Entry &replaced);

// Renames the closed file `from` over `to` in one step, replacing the name
// `to`, never what a link there points to (Windows: written through to the
// disk before it returns). A file still open cannot be renamed on Windows.
// False with the reason.
bool renameReplacing(const QString &from, const QString &to, QString *error);

} // namespace PlatformFiles
