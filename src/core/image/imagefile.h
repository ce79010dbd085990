#pragma once
// Intel HEX and Motorola S-record files to placements: functions from the
// file's text to the bytes they would put in the user area, or to what was
// wrong with them. They show nothing and touch no image; the caller decides
// what to tell the user and whether to apply the result.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Where a file's records may go: the user area from `start`, `bytes` long.
struct ImageArea {
    std::uint32_t start = 0;
    qint64 bytes = 0;
};

// `length` bytes of ImageParse::data from `from`, for the area's byte
// `offset` (address area.start + offset). Records that follow each other in
// the file and in the area share one placement.
struct ImagePlacement {
    qint64 offset = 0;
    qint64 from = 0;
    qint64 length = 0;
};

struct ImageParse {
    bool ok = false;          // a good file that placed at least one byte
    ImageArea area;           // the area it was parsed for
    bool replacesImage = false; // S-records: bytes the file does not name read 0xFF
    // What the records place, in file order (a later one wins where two
    // overlap). A parse that is not ok keeps what it placed before it
    // stopped, for diagnosis; it is never applied.
    std::vector<ImagePlacement> placements;
    QByteArray data;          // the placed records' data bytes, nothing more
    qint64 placed = 0;        // bytes the records carry into the area (overlaps count twice)
    qint64 covered = 0;       // addresses of the area the records name, each once
    bool outOfRange = false;  // a record outside the area stopped the parse
    QString firstFault;       // "NG: <n>行目: ..." of the first bad record, if any
    bool empty = false;       // a good file that placed nothing in the area
};

// A file's text is read as a text reader splits it into lines: CR LF, LF or
// a lone CR end a line, a final line break adds no empty line, and bytes
// map one to one (Latin-1), so the line numbers named are a text editor's.
// Laid over the image: the file changes only the bytes it names.
ImageParse parseIntelHex(const QByteArray &text, ImageArea area);
// Replaces the image: bytes the file does not name read 0xFF.
ImageParse parseSRecord(const QByteArray &text, ImageArea area);

// The largest image file read. The largest user area (2 MB) is about
// 6 MB as Intel HEX or S-records of 16 bytes a record, a whole 256 KB area
// about 0.8 MB; 64 MiB leaves room for short records, comments and much
// data outside the area, and bounds what a wrong name can cost: the file's
// text and the bytes its records carry are held while it is parsed.
constexpr qint64 MaxImageFileSize = qint64(64) * 1024 * 1024;

// A file's bytes; false with the reason if it cannot be read. Only a
// regular file (a link to one included) of at most MaxImageFileSize bytes
// is read: a directory, a FIFO or a device (/dev/zero under a .hex name)
// is refused without being opened, and a file that grows past the bound
// while it is read is refused too.
bool readImageFile(const QString &path, QByteArray &data, QString *error = nullptr);
// Hex digits to a number, as the device tools did: only the low 8 bits of
// each character count, and a character that is no digit counts as 0.
std::int32_t hexTextToInt(const QString &text);
