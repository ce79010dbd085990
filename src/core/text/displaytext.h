#pragma once
// Text that came from outside the program (a module's version or model, an
// X-Port's identity, a file's name, a line of a targets file) made safe to
// show. A terminal obeys control sequences in whatever it prints, and a log
// line or a message box is no place for a line break or a direction
// override someone else chose, so every such text passes through here
// before it reaches a log line, a summary, a progress line or a box.
// Stored data (the JSON report) keeps the true bytes instead.

#include <QByteArray>
#include <QString>

namespace DisplayText {

// Bytes a device sent: visible ASCII (0x20..0x7E) passes; every other byte,
// and the backslash itself, shows as \xNN. Trailing zero bytes are the
// reply's padding and are dropped; zero bytes with text after them show.
QString fromDevice(const char *bytes, qsizetype length);
QString fromDevice(const QByteArray &bytes);

// A text from a file or a path: printable characters pass (Japanese file
// names included); control and format characters (C0, DEL, C1, direction
// overrides, line and paragraph separators), lone surrogates and
// non-characters show as \xNN or \u{NNNN}.
QString sanitize(const QString &text);

// sanitize(), then cut to at most `maxChars` characters with "..." at the
// end when something was cut, so that a hostile line cannot fill a screen.
QString shortened(const QString &text, int maxChars);

} // namespace DisplayText
