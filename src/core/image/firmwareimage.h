#pragma once
// FirmwareImage: the image an update writes, as a picture of the user area
// (byte i belongs to address areaStart() + i), where it came from, and its
// CRC. It starts all 0xFF and unloaded; the built-in image or a file fills
// it. A file is parsed into placements that are applied only when the whole
// file was good, so a bad file never costs the image it had. It shows
// nothing: a load says what it found and the caller tells the user.

#include "core/image/imagefile.h"
#include "core/envsettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// What a file load found.
struct ImageLoad {
    enum Outcome { Unsupported, Unreadable, Failed, Loaded };
    Outcome outcome = Unsupported; // Unsupported: neither .hex nor .mot
    bool outOfRange = false;       // a record outside the area stopped the parse
    QString firstFault;            // "NG: <n>行目: ..." of the first bad record, if any
    bool empty = false;            // a good file that placed nothing in the area
    QString error;                 // Unreadable: why ("not a regular file", ...)
    bool loaded() const { return outcome == Loaded; }
};

class FirmwareImage {
public:
    explicit FirmwareImage(int romSizeIndex);

    // The user area of a ROM size. The buffer never shrinks: a change to a
    // smaller size and back must not cost image bytes. Bytes keep their
    // offsets; new ones read as erased flash.
    void setRomSize(int romSizeIndex);
    void setArea(std::uint32_t start, std::uint32_t end);
    std::uint32_t areaStart() const { return areaStart_; }
    std::uint32_t areaEnd() const { return areaEnd_; }
    // The application's end: the CRC window is [areaStart, appAreaEnd].
    std::uint32_t appAreaEnd() const { return appAreaEnd_; }
    // Bytes of the user area [areaStart, areaEnd].
    qint64 areaSize() const;

    // Bytes the buffer holds: at least the user area (more after a change to
    // a smaller ROM size); the CRC, the engine and the loaders use
    // areaSize() bytes of it.
    const QByteArray &bytes() const { return bytes_; }
    int size() const { return int(bytes_.size()); }
    bool loaded() const { return loaded_; }
    // The name of the last file loaded; empty for the built-in image.
    const QString &fileName() const { return fileName_; }
    // The bytes of the area that file (or the built-in image) placed, each
    // address once however often the file rewrote it.
    qint64 placedBytes() const { return placed_; }

    // All 0xFF over the area, nothing loaded.
    void clear();
    // The built-in image; false (and nothing loaded) when the program has none.
    bool loadEmbedded();
    // Takes `bytes` as a built-in image would be taken (tests, benchmarks).
    void setBytes(const QByteArray &bytes);

    // A .hex or .mot file (by its extension, any case).
    ImageLoad loadFile(const QString &path);
    // The parsers over the area, for a file's text already read.
    ImageParse parseIntelHex(const QByteArray &text) const;
    ImageParse parseSRecord(const QByteArray &text) const;
    // Puts a good parse's bytes in the image; false and nothing changed for
    // a parse that failed, was made for another area or places anything
    // outside the buffer or its own data.
    bool apply(const ImageParse &parse);

    static std::uint16_t crc16(const std::uint8_t *data, int count);
    // CRC-16/X-25 of the application window. Computed once per change of
    // the bytes or the area: every session command reports it.
    std::uint16_t crc() const;
    // "XXXX", as every log line shows it.
    QString crcText() const;

private:
    QByteArray bytes_;
    bool loaded_ = false;
    QString fileName_;
    qint64 placed_ = 0;
    std::uint32_t areaStart_ = 0;
    std::uint32_t areaEnd_ = kUserAreaEnd;
    std::uint32_t appAreaEnd_ = kAppAreaEnd;
    // crc() of the bytes and area as they are; every function that changes
    // either resets it first.
    mutable std::optional<std::uint16_t> crc_;
};
