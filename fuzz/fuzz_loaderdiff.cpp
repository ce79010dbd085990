// Differential fuzz target for both file loaders. The same file goes to the
// program's loadImageFile and to a small decoder written here from the
// formats alone; the target aborts when they disagree on the verdict or on
// any byte of the image that results (a failed load must leave the image
// and ImageLoaded exactly as they were).
//
// Input: one option byte, then the file.
//   bit 0     0 = Intel HEX (.hex), 1 = S-records (.mot)
//   bits 1-2  ROM size: 256K, 64K, 32K or 384K (the buffer only grows, so
//             later inputs also see a buffer larger than the area)
//   bit 3     ImageLoaded before the load

#include "fuzzrig.h"
#include "image/firmwareimage.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- The independent decoder ------------------------------------------------

struct Decoded {
    bool ok = false;
    long long placed = 0;
};

int nibble(std::uint8_t ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// Hex pairs from `text` to the end; false unless every character is a digit
// and there is at least one pair.
bool pairs(const std::string &text, std::size_t from, std::vector<std::uint8_t> &out)
{
    out.clear();
    if (text.size() <= from || (text.size() - from) % 2)
        return false;
    for (std::size_t i = from; i < text.size(); i += 2) {
        const int a = nibble(std::uint8_t(text[i])), b = nibble(std::uint8_t(text[i + 1]));
        if (a < 0 || b < 0)
            return false;
        out.push_back(std::uint8_t(a * 16 + b));
    }
    return true;
}

// `image` holds the image before the load, a picture of the area from its
// start, and is turned into the image after it.
Decoded decode(const std::uint8_t *p, std::size_t n, bool hex, std::uint32_t areaStart, QByteArray &image)
{
    Decoded d;
    if (!hex)
        image.fill(char(0xFF));
    bool bad = false, stop = false;
    long long placed = 0;
    const long long lo = areaStart, hi = 1LL << 32;
    auto put = [&](long long addr, const std::uint8_t *data, long long len) {
        const bool inside = addr >= lo && addr + len <= hi;
        const bool skip = addr + len <= lo && ((addr >> 8) & 0xFFF) == 0xFFF;
        if (inside) {
            if (len > 0)
                std::memcpy(image.data() + (addr - lo), data, std::size_t(len));
            placed += len;
        } else if (!skip) {
            bad = stop = true;
        }
    };
    long long base = 0;
    std::vector<std::uint8_t> r;
    std::size_t i = 0;
    while (i < n && !stop) {
        std::size_t e = i;
        while (e < n && p[e] != '\n' && p[e] != '\r')
            ++e;
        std::size_t b = i, t = e;
        i = (e + 1 < n && p[e] == '\r' && p[e + 1] == '\n') ? e + 2 : e + 1;
        while (b < t && (p[b] == ' ' || p[b] == '\t')) ++b;
        while (t > b && (p[t - 1] == ' ' || p[t - 1] == '\t')) --t;
        const std::string line(reinterpret_cast<const char *>(p + b), t - b);
        unsigned sum = 0;
        if (hex) {
            if (line.empty() || line[0] != ':')
                continue;
            if (!pairs(line, 1, r) || r.size() < 5 || r.size() != r[0] + 5u) { bad = true; continue; }
            for (auto v : r) sum += v;
            if (sum & 0xFF) { bad = true; continue; }
            const unsigned len = r[0], type = r[3], word = r.size() > 5 ? r[4] * 256u + r[5] : 0;
            if (type == 0) put(base + r[1] * 256 + r[2], &r[4], len);
            else if (type == 1) bad |= len != 0;
            else if (type == 2 && len == 2) base = word * 16LL;
            else if (type == 4 && len == 2) base = (long long)word << 16;
            else if ((type == 3 || type == 5) && len == 4) {}
            else bad = true;
        } else {
            if (line.size() < 2 || line[0] != 'S' || (line[1] != '2' && line[1] != '3'))
                continue;
            const unsigned alen = line[1] == '2' ? 3 : 4;
            if (!pairs(line, 2, r) || r.size() != r[0] + 1u || r.size() < alen + 2) { bad = true; continue; }
            for (auto v : r) sum += v;
            if ((sum & 0xFF) != 0xFF) { bad = true; continue; }
            long long addr = 0;
            for (unsigned k = 1; k <= alen; ++k) addr = addr * 256 + r[k];
            put(addr, &r[1 + alen], static_cast<long long>(r.size()) - 2 - alen);
        }
    }
    d.ok = !bad && placed > 0;
    d.placed = placed;
    return d;
}

// ---- The program's loader -----------------------------------------------------

struct Rig {
    FirmwareImage image{EnvironmentSettings().fROMSize};
    QTemporaryDir dir;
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
    const bool loadedBefore = options & 8;
    if (!loadedBefore)
        c.clear();
    else if (!c.loaded())
        c.setBytes(c.bytes());

    const QString path = rig.dir.filePath(hex ? QStringLiteral("in.hex") : QStringLiteral("in.mot"));
    std::FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    // Deep copies into buffers kept between inputs (fresh ones every time
    // would cost more than the loads).
    static QByteArray before, expected;
    const auto copyImage = [&c](QByteArray &to) {
        to.resize(c.bytes().size());
        std::memcpy(to.data(), c.bytes().constData(), std::size_t(to.size()));
    };
    copyImage(before);
    copyImage(expected);
    const Decoded want = decode(data + 1, size - 1, hex, c.areaStart(), expected);
    // The image's own file load, without the lines the core adds.
    const bool got = c.loadFile(path).loaded();

    check(got == want.ok, "verdict");
    if (want.ok) {
        check(c.bytes() == expected, "image after a good load");
        check(c.placedBytes() == want.placed, "bytes placed");
        check(c.loaded(), "loaded after a good load");
    } else {
        check(c.bytes() == before, "image after a failed load");
        check(c.loaded() == loadedBefore, "loaded after a failed load");
    }
    return 0;
}
