// Differential fuzz target for both file loaders. The same file goes to the
// program's loader and to a small decoder written here from the formats
// alone; the target aborts when they disagree on the verdict, on what the
// file places (every byte, where it goes, in which order), on the count of
// bytes placed, on the range stop or on the first bad line named.
//
// Every input's text is parsed for the area as a file load parses it.
// Inputs whose option byte asks also go the whole way, as a dropped file
// does: written to disk, loaded by FirmwareImage::loadFile and compared byte
// for byte with the image the decoder predicts (a failed load must leave
// the image and its loaded flag exactly as they were). That path writes a
// file and copies and compares whole images, so it is kept to inputs whose
// option byte asks and whose length is a multiple of eight: a mutation of
// such an input mostly changes its length and takes the fast path, so the
// corpus, which keeps whole-way inputs for their coverage, does not make
// most runs whole-way ones.
//
// Input: one option byte, then the file.
//   bit 0     0 = Intel HEX (.hex), 1 = S-records (.mot)
//   bits 1-2  ROM size: 256K, 64K, 32K or 384K (the buffer only grows, so
//             later inputs also see a buffer larger than the area)
//   bit 3     an image loaded before (whole-way inputs only)
//   bit 4     the whole way (file, load and image), if the input's length
//             is a multiple of eight

#include "fuzzrig.h"
#include "core/image/firmwareimage.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ---- The independent decoder ------------------------------------------------

// Bytes for the area from `offset`; records that follow on merge.
struct Run {
    long long offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct Decoded {
    bool ok = false;
    bool stopped = false;   // a record out of range ended the parse
    long long placed = 0;
    int firstBadLine = 0;   // 0: no damaged record
    bool firstBadIsSum = false;
    std::vector<Run> runs;
};

// The value of each byte as a hex digit; -1 for a byte that is none.
struct HexDigits {
    std::int8_t value[256];
    constexpr HexDigits() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = std::int8_t(c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : -1);
    }
};
constexpr HexDigits kHex;

// A line without its line break and the blanks around it; no copy, so the
// decoder costs little next to the loader.
struct Line {
    const std::uint8_t *p;
    std::size_t n;
    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }
    char operator[](std::size_t i) const { return char(p[i]); }
};

// Hex pairs from `text` to the end, and the sum of the bytes they spell;
// false unless every character is a digit and there is at least one pair.
// A table look-up per character, and the loop is left out of the coverage
// instrumentation: it has no branch a fuzzer could learn from, and with
// every comparison traced the decoder cost about as much as the loader it
// checks. (The sanitizers still check it.)
__attribute__((no_sanitize("coverage"))) bool pairs(const Line &text, std::size_t from, std::vector<std::uint8_t> &out, unsigned &sum)
{
    out.clear();
    sum = 0;
    if (text.size() <= from || (text.size() - from) % 2)
        return false;
    const std::size_t count = (text.size() - from) / 2;
    out.resize(count);
    const std::uint8_t *digits = text.p + from;
    std::uint8_t *bytes = out.data();
    int bad = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int a = kHex.value[digits[2 * k]], b = kHex.value[digits[2 * k + 1]];
        bad |= a | b;
        bytes[k] = std::uint8_t(a * 16 + b);
        sum += bytes[k];
    }
    return bad >= 0;
}

// The line breaks of a file: the first CR or LF at or after a place. Each
// kind is searched for with memchr and kept until the lines pass it, so the
// file is searched once for each kind, and not a character at a time.
class LineBreaks {
public:
    LineBreaks(const std::uint8_t *p, std::size_t n) : p_(p), n_(n), cr_(find('\r', 0)), lf_(find('\n', 0)) {}
    // `from` < the file's size.
    std::size_t next(std::size_t from)
    {
        if (cr_ < from)
            cr_ = find('\r', from);
        if (lf_ < from)
            lf_ = find('\n', from);
        return std::min(cr_, lf_);
    }

private:
    std::size_t find(int ch, std::size_t from) const
    {
        const void *hit = n_ > from ? std::memchr(p_ + from, ch, n_ - from) : nullptr;
        return hit ? std::size_t(static_cast<const std::uint8_t *>(hit) - p_) : n_;
    }
    const std::uint8_t *p_;
    std::size_t n_;
    std::size_t cr_, lf_; // the first of each at or after the last place asked for; n_: none
};

// What the file places in the area from `areaStart` to the top of memory.
Decoded decode(const std::uint8_t *p, std::size_t n, bool hex, std::uint32_t areaStart)
{
    Decoded d;
    bool bad = false;
    const long long lo = areaStart, hi = 1LL << 32;
    auto damaged = [&d, &bad](int line, bool sum) {
        if (!bad && d.firstBadLine == 0) {
            d.firstBadLine = line;
            d.firstBadIsSum = sum;
        }
        bad = true;
    };
    auto put = [&](long long addr, const std::uint8_t *data, long long len) {
        const bool inside = addr >= lo && addr + len <= hi;
        const bool skip = addr + len <= lo && ((addr >> 8) & 0xFFF) == 0xFFF;
        if (inside) {
            if (len > 0) {
                const long long at = addr - lo;
                if (d.runs.empty() || d.runs.back().offset + (long long)d.runs.back().bytes.size() != at)
                    d.runs.push_back(Run{at, {}});
                d.runs.back().bytes.insert(d.runs.back().bytes.end(), data, data + len);
            }
            d.placed += len;
        } else if (!skip) {
            bad = d.stopped = true;
        }
    };
    long long base = 0;
    static std::vector<std::uint8_t> r; // kept: no allocation per record
    LineBreaks breaks(p, n);
    std::size_t i = 0;
    int lineNo = 0;
    while (i < n && !d.stopped) {
        ++lineNo;
        const std::size_t e = breaks.next(i);
        std::size_t b = i, t = e;
        i = (e + 1 < n && p[e] == '\r' && p[e + 1] == '\n') ? e + 2 : e + 1;
        while (b < t && (p[b] == ' ' || p[b] == '\t')) ++b;
        while (t > b && (p[t - 1] == ' ' || p[t - 1] == '\t')) --t;
        const Line line{p + b, t - b};
        unsigned sum = 0;
        if (hex) {
            if (line.empty() || line[0] != ':')
                continue;
            if (!pairs(line, 1, r, sum) || r.size() < 5 || r.size() != r[0] + 5u) { damaged(lineNo, false); continue; }
            if (sum & 0xFF) { damaged(lineNo, true); continue; }
            const unsigned len = r[0], type = r[3], word = r.size() > 5 ? r[4] * 256u + r[5] : 0;
            if (type == 0) put(base + r[1] * 256 + r[2], &r[4], len);
            else if (type == 1) { if (len != 0) damaged(lineNo, false); }
            else if (type == 2 && len == 2) base = word * 16LL;
            else if (type == 4 && len == 2) base = (long long)word << 16;
            else if ((type == 3 || type == 5) && len == 4) {}
            else damaged(lineNo, false);
        } else {
            if (line.size() < 2 || line[0] != 'S' || (line[1] != '2' && line[1] != '3'))
                continue;
            const unsigned alen = line[1] == '2' ? 3 : 4;
            if (!pairs(line, 2, r, sum) || r.size() != r[0] + 1u || r.size() < alen + 2) { damaged(lineNo, false); continue; }
            if ((sum & 0xFF) != 0xFF) { damaged(lineNo, true); continue; }
            long long addr = 0;
            for (unsigned k = 1; k <= alen; ++k) addr = addr * 256 + r[k];
            put(addr, &r[1 + alen], static_cast<long long>(r.size()) - 2 - alen);
        }
    }
    d.ok = !bad && d.placed > 0;
    return d;
}

// The addresses the runs name, each once: a bit per byte of the area.
long long coveredOf(const std::vector<Run> &runs)
{
    static std::vector<bool> seen; // kept: no allocation per input
    long long top = 0;
    for (const Run &r : runs)
        top = std::max(top, r.offset + (long long)r.bytes.size());
    seen.assign(std::size_t(top), false);
    long long covered = 0;
    for (const Run &r : runs)
        for (long long a = r.offset; a < r.offset + (long long)r.bytes.size(); ++a)
            if (!seen[std::size_t(a)]) {
                seen[std::size_t(a)] = true;
                ++covered;
            }
    return covered;
}

// ---- The program's loader -----------------------------------------------------

struct Rig {
    FirmwareImage image{EnvironmentSettings().romSize};
    // In memory where there is a tmpfs: a file is written for every input
    // that goes the whole way.
    QTemporaryDir dir{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/zp4fuzz-XXXXXX")
                                                                : QDir::tempPath() + QStringLiteral("/zp4fuzz-XXXXXX")};
    Rig()
    {
        fuzzrig::ensureApp();
        image.loadEmbedded();
    }
};

void check(bool same, const char *what)
{
    if (!same) {
        std::fprintf(stderr, "loader and reference decoder disagree: %s\n", what);
        std::abort();
    }
}

// The parse against the decoder: verdict, findings and every placement.
void compareParse(const ImageParse &got, const Decoded &want)
{
    fuzzrig::checkParse(got);
    check(got.ok == want.ok, "verdict");
    check(got.placed == want.placed, "bytes placed");
    check(got.covered == coveredOf(want.runs), "addresses placed");
    check(got.outOfRange == want.stopped, "range stop");
    check(got.empty == (!want.stopped && want.firstBadLine == 0 && want.placed == 0), "nothing placed");
    if (want.firstBadLine == 0) {
        check(got.firstFault.isEmpty(), "a damaged line where there is none");
    } else {
        const QString sum = QStringLiteral("チェックサムが一致しません");
        const QString form = QStringLiteral("レコードの形式が正しくありません");
        check(got.firstFault
                  == QStringLiteral("NG: %1行目: %2").arg(want.firstBadLine).arg(want.firstBadIsSum ? sum : form),
              "first damaged line");
    }
    check(got.placements.size() == want.runs.size(), "number of placements");
    for (std::size_t k = 0; k < want.runs.size(); ++k) {
        const ImagePlacement &p = got.placements[k];
        const Run &r = want.runs[k];
        check(p.offset == r.offset && p.length == qint64(r.bytes.size()), "where a placement goes");
        check(std::memcmp(got.data.constData() + p.from, r.bytes.data(), r.bytes.size()) == 0, "placed bytes");
    }
}

// The whole way: the file on disk through loadFile, and the image after it.
void compareLoad(Rig &rig, const std::uint8_t *file, std::size_t size, bool hex, bool loadedBefore,
                 const Decoded &want)
{
    FirmwareImage &c = rig.image;
    if (!loadedBefore)
        c.clear();
    else if (!c.loaded())
        c.setBytes(c.bytes());

    const QString path = rig.dir.filePath(hex ? QStringLiteral("in.hex") : QStringLiteral("in.mot"));
    std::FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        std::abort();
    std::fwrite(file, 1, size, f);
    std::fclose(f);

    // The image the load must leave: the one before it, or the decoder's
    // bytes over it (over all 0xFF for S-records). A deep copy into a buffer
    // kept between inputs: a fresh one every time would cost more than the
    // load.
    static QByteArray expected;
    expected.resize(c.bytes().size());
    if (want.ok && !hex)
        expected.fill(char(0xFF));
    else
        std::memcpy(expected.data(), c.bytes().constData(), std::size_t(expected.size()));
    if (want.ok) {
        for (const Run &r : want.runs)
            std::memcpy(expected.data() + r.offset, r.bytes.data(), r.bytes.size());
    }
    // The image's own file load, without the lines the core adds.
    const bool got = c.loadFile(path).loaded();

    check(got == want.ok, "verdict of the file load");
    if (want.ok) {
        check(c.bytes() == expected, "image after a good load");
        check(c.placedBytes() == coveredOf(want.runs), "addresses placed by the file load");
        check(c.loaded(), "loaded after a good load");
    } else {
        check(c.bytes() == expected, "image after a failed load");
        check(c.loaded() == loadedBefore, "loaded after a failed load");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Rig rig;
    if (size < 1 || size > (1 << 16))
        return 0;
    static const int romSizes[] = {11, 7, 5, 13};
    const std::uint8_t options = data[0];
    const bool hex = !(options & 1);
    FirmwareImage &c = rig.image;
    c.setRomSize(romSizes[(options >> 1) & 3]);

    const Decoded want = decode(data + 1, size - 1, hex, c.areaStart());
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    compareParse(hex ? c.parseIntelHex(text) : c.parseSRecord(text), want);
    if ((options & 0x10) && size % 8 == 0)
        compareLoad(rig, data + 1, size - 1, hex, options & 8, want);
    return 0;
}
