#pragma once
// Qt's platform start-up on POSIX wants a private runtime directory. A
// session that has none ($XDG_RUNTIME_DIR unset: su, ssh, a container)
// gets the one Qt would fall back to, <temp>/runtime-<user>, made here
// before the application object exists, so that the start-up says nothing
// about it. A directory that cannot be made private is left to Qt, which
// warns. Returns the directory in use, or an empty string (always on
// Windows, where Qt wants no such directory).
#include <QString>

QString prepareRuntimeDirectory();
