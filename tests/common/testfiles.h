#pragma once
// The kinds of file a test plants where the program expects a regular one,
// as each system has them: a FIFO (Windows: a named pipe), a device, a
// symbolic or a hard link; and the permission bits where the system keeps
// them.
// testfiles_posix.cpp and testfiles_win.cpp.

#include <QString>

namespace TestFiles {

// A name where a reader would wait for a writer that never comes. POSIX: a
// FIFO made at dir/name. Windows has no FIFOs in folders: a named pipe that
// this process serves until it ends, \\.\pipe\<name>-<pid>-<n> (not under
// `dir`). Empty, with the reason, when it cannot be made.
QString makeFifo(const QString &dir, const QString &name, QString *why);

// A device that reads without end: /dev/zero; Windows: NUL, its device
// that is not a file (it reads as empty).
QString endlessDevice();

// Makes a symbolic link at `link` to `target` (which need not exist). False
// with the reason where this system made none: Windows without the right
// to make links, or Wine, whose call reports success and makes nothing
// (what is made is checked).
bool makeSymlink(const QString &target, const QString &link, QString *why);

// Makes `link` a second name of the existing file `target` (a hard link).
// False with the reason where this system or file system made none (what
// is made is checked).
bool makeHardLink(const QString &target, const QString &link, QString *why);

// How the system words the reason a missing `path` cannot be opened, as
// the program passes it on: "No such file or directory"; Windows says
// another thing when the folder is missing too.
QString missingReason(const QString &path);

// The permission bits (07777) of `path` itself, a link not followed; -1
// where the system keeps none (Windows) or the name is missing.
int permissionBits(const QString &path);
// False where the system keeps none.
bool setPermissionBits(const QString &path, int bits);

} // namespace TestFiles
