#pragma once
// Intel HEX and Motorola S-record files to an image: functions from the
// file's lines to the image they give, or to what was wrong with them. They
// show nothing and touch nothing; the caller decides what to tell the user.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Where a file's records may go: the user area from `start`, `bytes` long.
struct ImageArea {
    std::uint32_t start;
    qint64 bytes;
};

struct ImageParse {
    bool ok = false;         // a good file that placed at least one byte
    QByteArray image;        // the image to use when ok
    qint64 placed = 0;       // bytes placed in the area
    bool outOfRange = false; // a record outside the area stopped the parse
    QString firstFault;      // "NG: <n>行目: ..." of the first bad record, if any
    bool empty = false;      // a good file that placed nothing in the area
};

// Laid over `image` (the file changes only the bytes it names).
ImageParse ParseIntelHex(const QStringList &lines, const QByteArray &image, ImageArea area);
// Replaces the image: bytes the file does not name read 0xFF.
ImageParse ParseSRecord(const QStringList &lines, qint64 imageSize, ImageArea area);

// The lines of a file as a text reader gives them; false if it cannot be read.
bool ReadImageFileLines(const QString &path, QStringList &lines);
// Hex digits to a number, as the device tools did: only the low 8 bits of
// each character count, and a character that is no digit counts as 0.
std::int32_t HexTextToInt(const QString &text);
