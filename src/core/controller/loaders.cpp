// Intel HEX and Motorola S-record loaders: a dropped file laid over, or
// replacing, the image buffer.
//
// Whatever a file holds, nothing is read past the end of a line and nothing
// is written outside ImageBuffer:
//  - a line too short for the fields its record needs is a malformed record:
//    the load is marked failed and the next line is parsed, as with a
//    checksum error;
//  - a record whose data would run past the end of the buffer (that is,
//    beyond address 0xFFFFFFFF) is out of range, like a record below the
//    user area: range message, parsing stops, the load fails.

#include "flashwrrxcont.h"
#include "../view.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <exception>

namespace {

const char kRangeMessage[] = "データが、範囲外です！！";

// Only the low 8 bits of a character count; anything that is not a hex
// digit still takes its place as the digit 0.
int digitValue(QChar ch)
{
    const unsigned c = ch.unicode() & 0xFFu;
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return 0;
}

// Two characters from 0-based position `pos`; the caller has checked the length.
int byteAt(const QString &line, int pos)
{
    return (digitValue(line.at(pos)) << 4) | digitValue(line.at(pos + 1));
}

// Lines as a text reader gives them: CR LF, LF or a lone CR end a line, and
// a final line break adds no empty line. Bytes map one to one (Latin-1), so
// ASCII lines come out unchanged.
bool readLines(const QString &path, QStringList &lines)
{
    if (QFileInfo(path).isDir())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    lines.clear();
    const char *p = data.constData();
    const qsizetype size = data.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        lines.append(QString::fromLatin1(p + start, i - start));
        if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(QString::fromLatin1(p + start, size - start));
    return true;
}

enum class Placement { Placed, Skipped, OutOfRange };

Placement placeRecord(TFlashWrRXCont &c, std::uint32_t address, const std::uint8_t *data, int n, int &count)
{
    if (address >= c.UserAreaStart && address <= c.UserAreaEnd) {
        const qint64 pos = static_cast<qint64>(address - c.UserAreaStart);
        if (pos + n > c.ImageBuffer.size())
            return Placement::OutOfRange;
        std::memcpy(c.ImageBuffer.data() + pos, data, static_cast<std::size_t>(n));
        count += n;
        return Placement::Placed;
    }
    // Records of the on-chip areas above the user area that these files
    // commonly carry are passed over without a word.
    if ((address & 0xFFF00u) == 0xFFF00u)
        return Placement::Skipped;
    return Placement::OutOfRange;
}

void showRangeMessage(TFlashWrRXCont &c)
{
    if (IView *view = c.View())
        view->showMessage(MessageKind::Error, QString::fromUtf8(kRangeMessage));
}

bool closeParse(TFlashWrRXCont &c, bool ok, int count, char wipe)
{
    if (!ok) {
        c.ImageBuffer.fill(wipe);
        c.ImageLoaded = false;
        return false;
    }
    if (count != 0)
        c.AddLog(QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(count), false);
    return true;
}

enum class LoadOutcome { Unreadable, Failed, Loaded };

LoadOutcome loadFile(TFlashWrRXCont &c, const QString &path, bool intelHex)
{
    QStringList lines;
    try {
        if (!readLines(path, lines))
            return LoadOutcome::Unreadable;
    } catch (const std::exception &) {
        return LoadOutcome::Unreadable; // e.g. out of memory: nothing has been touched yet
    }
    const bool ok = intelHex ? c.ParseIntelHex(lines) : c.ParseSRecord(lines);
    if (ok)
        c.ImageLoaded = true;
    return ok ? LoadOutcome::Loaded : LoadOutcome::Failed;
}

} // namespace

std::int32_t TFlashWrRXCont::HexToInt(const QString &text)
{
    std::uint32_t value = 0;
    for (const QChar ch : text)
        value = (value << 4) | static_cast<std::uint32_t>(digitValue(ch));
    return static_cast<std::int32_t>(value);
}

bool TFlashWrRXCont::ParseIntelHex(const QStringList &lines)
{
    bool ok = true;
    int count = 0;
    std::uint32_t segmentBase = 0; // type 02
    std::uint32_t linearBase = 0;  // type 04: upper 16 address bits
    std::uint8_t data[128];

    for (const QString &line : lines) {
        // Anything that is not a record (blank lines, comments) is passed over.
        if (line.isEmpty() || line.at(0) != QLatin1Char(':'))
            continue;
        if (line.size() < 9) {
            ok = false;
            continue;
        }
        const int n = byteAt(line, 1);
        const int offset = (byteAt(line, 3) << 8) | byteAt(line, 5);
        const int type = byteAt(line, 7);
        unsigned sum = static_cast<unsigned>(n + (offset >> 8) + (offset & 0xFF) + type);
        if (n > 128)
            continue;

        if (type == 2 || type == 4) {
            if (line.size() < 15) {
                ok = false;
                continue;
            }
            const int hi = byteAt(line, 9);
            const int lo = byteAt(line, 11);
            sum += static_cast<unsigned>(hi + lo);
            if (static_cast<unsigned>(byteAt(line, 13)) != ((0x100u - (sum & 0xFFu)) & 0xFFu)) {
                ok = false;
                continue;
            }
            const std::uint32_t value = static_cast<std::uint32_t>((hi << 8) | lo);
            // The two kinds of base replace each other.
            if (type == 2) {
                segmentBase = value * 16u;
                linearBase = 0;
            } else {
                linearBase = value << 16;
                segmentBase = 0;
            }
            continue;
        }
        if (type != 0)
            continue; // end of file, start addresses: nothing to place

        if (line.size() < 11 + 2 * n) {
            ok = false;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            data[i] = static_cast<std::uint8_t>(byteAt(line, 9 + 2 * i));
            sum += data[i];
        }
        if (static_cast<unsigned>(byteAt(line, 9 + 2 * n)) != ((0x100u - (sum & 0xFFu)) & 0xFFu)) {
            ok = false;
            continue;
        }
        const std::uint32_t address = linearBase + segmentBase + static_cast<std::uint32_t>(offset);
        if (placeRecord(*this, address, data, n, count) == Placement::OutOfRange) {
            showRangeMessage(*this);
            ok = false;
            break;
        }
    }
    return closeParse(*this, ok, count, char(0x00));
}

bool TFlashWrRXCont::ParseSRecord(const QStringList &lines)
{
    ImageBuffer.fill(char(0xFF)); // the file replaces the image entirely
    bool ok = true;
    int count = 0;
    std::uint8_t data[256];

    for (const QString &line : lines) {
        const bool s2 = line.startsWith(QLatin1String("S2"));
        if (!s2 && !line.startsWith(QLatin1String("S3")))
            continue;
        const int addressBytes = s2 ? 3 : 4;
        if (line.size() < 4) {
            ok = false;
            continue;
        }
        const int c = byteAt(line, 2);
        const int dataLength = c - addressBytes - 1;
        // The count covers address, data and checksum; a line shorter than
        // that, or a count too small for address and checksum, is malformed.
        if (dataLength < 0 || line.size() < 4 + 2 * c) {
            ok = false;
            continue;
        }
        unsigned sum = static_cast<unsigned>(c);
        std::uint32_t address = 0;
        int pos = 4;
        for (int k = 0; k < addressBytes; ++k, pos += 2) {
            const int b = byteAt(line, pos);
            address = (address << 8) | static_cast<std::uint32_t>(b);
            sum += static_cast<unsigned>(b);
        }
        for (int i = 0; i < dataLength; ++i, pos += 2) {
            data[i] = static_cast<std::uint8_t>(byteAt(line, pos));
            sum += data[i];
        }
        sum += static_cast<unsigned>(byteAt(line, pos));
        if (((sum + 1u) & 0xFFu) != 0) {
            ok = false;
            continue;
        }
        if (placeRecord(*this, address, data, dataLength, count) == Placement::OutOfRange) {
            showRangeMessage(*this);
            ok = false;
            break;
        }
    }
    return closeParse(*this, ok, count, char(0xFF));
}

bool TFlashWrRXCont::LoadHexFile(const QString &path)
{
    return loadFile(*this, path, true) == LoadOutcome::Loaded;
}

bool TFlashWrRXCont::LoadMotFile(const QString &path)
{
    return loadFile(*this, path, false) == LoadOutcome::Loaded;
}

bool TFlashWrRXCont::LoadImageFile(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    const bool intelHex = ext == QLatin1String("HEX");
    if (!intelHex && ext != QLatin1String("MOT"))
        return false;
    const LoadOutcome outcome = loadFile(*this, path, intelHex);
    if (outcome == LoadOutcome::Unreadable)
        return false; // buffer and ImageLoaded as they were; no CRC line
    AddLog(QStringLiteral("CRC: %1").arg(CalcImageCrc(), 4, 16, QLatin1Char('0')).toUpper(), false);
    return outcome == LoadOutcome::Loaded;
}
