// Intel HEX and Motorola S-record files: the placements a dropped file
// would make in the user area.
//
// A parse collects the records' data and where it goes; nothing of the
// image's size is allocated and no image is touched. The result says
// whether the whole file was good and placed at least one byte in the user
// area; only then may the caller apply it.
//
// Record lines are read strictly, because a damaged file must not pass for
// a good one: blanks and tabs around a record are allowed, but every other
// character must be a hex digit, the byte count must match the line's
// length exactly, the checksum must be right, and an Intel HEX record must
// be of a known type with the length that type has. A record that breaks
// any of this fails the load; parsing goes on as after a checksum error,
// and the first such line is named in the log. Lines that are no records
// (blank lines, comments, other S-record types) are passed over.
//
// Placement, for both formats: a record must lie wholly in the user area.
// One that runs past its end (beyond 0xFFFFFFFF), or starts below it and
// runs into it, is out of range like any other record outside the area:
// range message, parsing stops, the load fails. Only a record wholly
// outside the area whose address has bits 8-19 all set is passed over
// without a word (the on-chip areas these files commonly carry).

#include "core/image/imagefile.h"

#include "platform/files.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Only the low 8 bits of a character count; anything that is not a hex
// digit still takes its place as the digit 0 (HexToInt's rule).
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

// A digit of a record: -1 for anything that is not a hex digit.
int recordDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); }

// A line's text (bytes map one to one to characters) without the blanks and
// tabs around it.
QLatin1String recordText(QLatin1String text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The bytes that the digit pairs of `text` spell; false for an odd number
// of digits, none at all, or a character that is not a digit.
bool decodeRecord(QLatin1String text, QByteArray &bytes)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    bytes.resize(text.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = recordDigit(text[2 * i]);
        const int lo = recordDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    return true;
}

unsigned byteSum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (const char b : bytes)
        sum += static_cast<std::uint8_t>(b);
    return sum & 0xFFu;
}

// Calls `onLine(lineNo, text)` for each line as a text reader gives them:
// CR LF, LF or a lone CR end a line, and a final line break adds no empty
// line. Stops when onLine returns false.
template <typename F>
void forEachLine(const char *p, qsizetype size, F &&onLine)
{
    int lineNo = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        if (!onLine(++lineNo, QLatin1String(p + start, i - start)))
            return;
        if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        onLine(++lineNo, QLatin1String(p + start, size - start));
}

QString tooLarge() { return QStringLiteral("larger than %1 bytes").arg(MaxImageFileSize); }

bool readFile(const QString &path, QByteArray &data, QString *error)
{
    QString why;
    QFile file;
    qint64 size = 0;
    if (!PlatformFiles::openForReading(file, path, &size, &why)) {
        if (error)
            *error = why;
        return false;
    }
    if (size > MaxImageFileSize) {
        if (error)
            *error = tooLarge();
        return false;
    }
    // Up to one byte past the bound, straight into `data`: a file that
    // grows after it was opened is refused rather than read without end.
    QByteArray bytes(qsizetype(std::min(size, MaxImageFileSize) + 1), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > MaxImageFileSize) {
                if (error)
                    *error = tooLarge();
                return false;
            }
            bytes.resize(std::min<qsizetype>(qsizetype(MaxImageFileSize) + 1, 2 * got));
        }
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        got += qsizetype(n);
    }
    bytes.truncate(got);
    data = std::move(bytes);
    return true;
}

// The addresses that `placements` name, each counted once.
qint64 coveredBytes(const std::vector<ImagePlacement> &placements)
{
    std::vector<std::pair<qint64, qint64>> spans; // [begin, end) in the area
    spans.reserve(placements.size());
    for (const ImagePlacement &p : placements)
        spans.emplace_back(p.offset, p.offset + p.length);
    std::sort(spans.begin(), spans.end());
    qint64 covered = 0;
    qint64 reached = 0; // the end of what has been counted
    for (const auto &[begin, end] : spans) {
        const qint64 from = std::max(begin, reached);
        if (end > from) {
            covered += end - from;
            reached = end;
        }
    }
    return covered;
}

// One parse: the placements, the count of bytes placed and the first
// fault.
class Parse {
public:
    Parse(ImageArea area, bool replacesImage)
    {
        result_.area = area;
        result_.replacesImage = replacesImage;
    }

    // Marks the parse failed, keeping the first fault.
    void fault(int line, const char *what)
    {
        if (ok_ && result_.firstFault.isEmpty())
            result_.firstFault = QStringLiteral("NG: %1行目: %2").arg(line).arg(QString::fromUtf8(what));
        ok_ = false;
    }
    void malformed(int line) { fault(line, "レコードの形式が正しくありません"); }
    void badChecksum(int line) { fault(line, "チェックサムが一致しません"); }

    // Places `n` bytes at `address`; false when the record is out of range
    // and parsing must stop.
    bool place(std::uint32_t address, const char *data, int n)
    {
        const qint64 first = address;
        const qint64 start = result_.area.start;
        const qint64 end = start + result_.area.bytes; // one past the area
        bool inRange = false;
        if (first >= start && first < end) {
            inRange = first + n <= end;
        } else if (!(first < start && first + n > start) && (address & 0xFFF00u) == 0xFFF00u) {
            return true; // wholly outside the area: passed over
        }
        if (!inRange) {
            result_.outOfRange = true;
            ok_ = false;
            return false;
        }
        if (n == 0)
            return true;
        const qint64 offset = first - start;
        const qint64 from = result_.data.size();
        result_.data.append(data, n);
        std::vector<ImagePlacement> &list = result_.placements;
        // A record that goes on where the last one ended extends it: a
        // whole-area file then makes one placement, not thousands.
        if (!list.empty() && list.back().offset + list.back().length == offset
            && list.back().from + list.back().length == from)
            list.back().length += n;
        else
            list.push_back(ImagePlacement{offset, from, n});
        result_.placed += n;
        return true;
    }

    ImageParse finish()
    {
        result_.covered = coveredBytes(result_.placements);
        if (ok_ && result_.placed == 0) {
            result_.empty = true;
            ok_ = false;
        }
        result_.ok = ok_;
        return std::move(result_);
    }

private:
    ImageParse result_;
    bool ok_ = true;
};

// The Intel HEX records of a file, one line at a time.
class IntelHexParser {
public:
    explicit IntelHexParser(ImageArea area) : parse_(area, false) {} // laid over the image

    // False when parsing must stop.
    bool line(int lineNo, QLatin1String line)
    {
        const QLatin1String text = recordText(line);
        if (text.isEmpty() || QChar(text.front()) != QLatin1Char(':'))
            return true; // no record: blank line, comment
        if (!decodeRecord(text.mid(1), rec_) || rec_.size() < 5
            || rec_.size() != 5 + static_cast<std::uint8_t>(rec_.at(0))) {
            parse_.malformed(lineNo);
            return true;
        }
        if (byteSum(rec_) != 0) {
            parse_.badChecksum(lineNo);
            return true;
        }
        const int n = static_cast<std::uint8_t>(rec_.at(0));
        const std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint8_t>(rec_.at(1)) << 8
                                                                | static_cast<std::uint8_t>(rec_.at(2)));
        const int type = static_cast<std::uint8_t>(rec_.at(3));
        const auto word = [this] {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(rec_.at(4)) << 8
                                              | static_cast<std::uint8_t>(rec_.at(5)));
        };
        switch (type) {
        case 0:
            return parse_.place(linearBase_ + segmentBase_ + offset, rec_.constData() + 4, n);
        case 1: // end of file: lines after it are still read
            if (n != 0)
                parse_.malformed(lineNo);
            break;
        case 2: // the two kinds of base replace each other
        case 4:
            if (n != 2) {
                parse_.malformed(lineNo);
            } else if (type == 2) {
                segmentBase_ = word() * 16u;
                linearBase_ = 0;
            } else {
                linearBase_ = word() << 16;
                segmentBase_ = 0;
            }
            break;
        case 3: // start addresses: nothing to place
        case 5:
            if (n != 4)
                parse_.malformed(lineNo);
            break;
        default:
            parse_.malformed(lineNo);
            break;
        }
        return true;
    }

    ImageParse finish() { return parse_.finish(); }

private:
    Parse parse_;
    std::uint32_t segmentBase_ = 0; // type 02
    std::uint32_t linearBase_ = 0;  // type 04: upper 16 address bits
    QByteArray rec_;                // count, offset (2), type, data, checksum
};

// The S2 and S3 records of a file, one line at a time.
class SRecordParser {
public:
    explicit SRecordParser(ImageArea area) : parse_(area, true) {} // the file replaces the image

    // False when parsing must stop.
    bool line(int lineNo, QLatin1String line)
    {
        const QLatin1String text = recordText(line);
        const bool s2 = text.startsWith(QLatin1String("S2"));
        if (!s2 && !text.startsWith(QLatin1String("S3")))
            return true; // header, other address sizes, counts, ends, blank lines
        const int addressBytes = s2 ? 3 : 4;
        // The count covers address, data and checksum.
        if (!decodeRecord(text.mid(2), rec_) || rec_.size() != 1 + static_cast<std::uint8_t>(rec_.at(0))
            || rec_.size() < 2 + addressBytes) {
            parse_.malformed(lineNo);
            return true;
        }
        // The checksum is the ones' complement of the sum of the others.
        if (byteSum(rec_) != 0xFFu) {
            parse_.badChecksum(lineNo);
            return true;
        }
        std::uint32_t address = 0;
        for (int k = 1; k <= addressBytes; ++k)
            address = (address << 8) | static_cast<std::uint8_t>(rec_.at(k));
        const int dataLength = static_cast<int>(rec_.size()) - 2 - addressBytes;
        return parse_.place(address, rec_.constData() + 1 + addressBytes, dataLength);
    }

    ImageParse finish() { return parse_.finish(); }

private:
    Parse parse_;
    QByteArray rec_; // count, address, data, checksum
};

template <typename Parser>
ImageParse parseText(const char *data, qsizetype size, Parser parser)
{
    forEachLine(data, size, [&parser](int lineNo, QLatin1String line) { return parser.line(lineNo, line); });
    return parser.finish();
}

} // namespace

bool readImageFile(const QString &path, QByteArray &data, QString *error) { return readFile(path, data, error); }

std::int32_t hexTextToInt(const QString &text)
{
    std::uint32_t value = 0;
    for (const QChar ch : text)
        value = (value << 4) | static_cast<std::uint32_t>(digitValue(ch));
    return static_cast<std::int32_t>(value);
}

ImageParse parseIntelHex(const QByteArray &text, ImageArea area)
{
    return parseText(text.constData(), text.size(), IntelHexParser(area));
}

ImageParse parseSRecord(const QByteArray &text, ImageArea area)
{
    return parseText(text.constData(), text.size(), SRecordParser(area));
}
