// Prints how long the image CRC and the two file loaders take on a full
// 256 KB image (the CRC runs after every load and in every CRC check), and
// how long the parse alone takes and what it holds.

#include "core/appcore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Each 32-byte slice becomes one S3 line: count, four address bytes high byte first, data,
// checksum. The image length must be a multiple of 32, because the count is fixed while mid()
// returns a shorter last slice.
QByteArray sRecords(const QByteArray &image, std::uint32_t base)
{
    QByteArray out;
    for (int pos = 0; pos < image.size(); pos += 32) {
        QByteArray rec;
        // The count covers what follows it: 4 address bytes, 32 data bytes and 1 checksum, 37 or
        // 0x25.
        rec.append(char(32 + 5));
        const std::uint32_t a = base + static_cast<std::uint32_t>(pos);
        for (int s = 24; s >= 0; s -= 8)
            rec.append(char((a >> s) & 0xFF));
        rec.append(image.mid(pos, 32));
        unsigned sum = 0;
        for (char ch : rec)
            sum += static_cast<std::uint8_t>(ch);
        // Ones' complement: count, address, data and checksum together add up to 0xFF in the low
        // byte.
        rec.append(char(~sum & 0xFF));
        out += "S3" + rec.toHex().toUpper() + "\r\n";
    }
    return out;
}

QByteArray intelHex(const QByteArray &image, std::uint32_t base)
{
    QByteArray out;
    auto record = [&out](int type, int offset, const QByteArray &data) {
        QByteArray rec;
        rec.append(char(data.size()));
        rec.append(char(offset >> 8));
        rec.append(char(offset & 0xFF));
        rec.append(char(type));
        rec.append(data);
        unsigned sum = 0;
        for (char ch : rec)
            sum += static_cast<std::uint8_t>(ch);
        // Two's complement, so the whole record sums to 0 modulo 256. The outer mask turns 0x100
        // into 0 when the low byte of the sum is already 0.
        rec.append(char((0x100 - (sum & 0xFF)) & 0xFF));
        out += ":" + rec.toHex().toUpper() + "\r\n";
    };
    for (int pos = 0; pos < image.size(); pos += 32) {
        const std::uint32_t a = base + static_cast<std::uint32_t>(pos);
        // Data records carry only 16 address bits, so the upper half is sent at each 64 KB
        // boundary. The base must lie on such a boundary, or the first data would precede its
        // upper address; 0xFFFC0000 gives FFFC at pos 0 and FFFD at pos 65536.
        if ((a & 0xFFFF) == 0)
            record(4, 0, QByteArray::fromHex(QByteArray::number(a >> 16, 16).rightJustified(4, '0')));
        record(0, static_cast<int>(a & 0xFFFF), image.mid(pos, 32));
    }
    record(1, 0, {});
    return out;
}

// Keeps the fastest round, the one least disturbed by other load on the machine.
template <typename F>
double bestMs(int rounds, F &&f)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppCore core(nullptr); // loads the built-in image
    const FirmwareImage &c = core.image();
    // Kept apart from the core so the bytes can be compared after the loads.
    const QByteArray image = c.bytes();

    // volatile keeps the compiler from dropping the CRC result as unused.
    volatile std::uint16_t sink = 0;
    const double crcMs = bestMs(50, [&] { sink = c.crc(); });
    std::printf("CalcImageCrc over %d bytes: %.3f ms (%.0f MB/s)\n", 245760, crcMs, 245760 / crcMs / 1e3);

    QTemporaryDir dir;
    const QString mot = dir.filePath("image.mot"), hex = dir.filePath("image.hex");
    QFile f1(mot), f2(hex);
    if (!f1.open(QIODevice::WriteOnly) || !f2.open(QIODevice::WriteOnly))
        return 1;
    f1.write(sRecords(image, 0xFFFC0000u));
    f2.write(intelHex(image, 0xFFFC0000u));
    // Closing flushes the buffered text, so the loaders below read complete files.
    f1.close();
    f2.close();

    bool ok = true;
    // The load stands before ok, so every round really loads even after a failure, and one failure
    // sticks.
    const double motMs = bestMs(10, [&] { ok = core.loadImageFile(mot) && ok; });
    const double hexMs = bestMs(10, [&] { ok = core.loadImageFile(hex) && ok; });
    std::printf("loadImageFile S3 (%lld bytes of text): %.2f ms\n", static_cast<long long>(QFile(mot).size()), motMs);
    std::printf("loadImageFile HEX (%lld bytes of text): %.2f ms\n", static_cast<long long>(QFile(hex).size()), hexMs);
    const QByteArray motText = sRecords(image, 0xFFFC0000u), hexText = intelHex(image, 0xFFFC0000u);
    ImageParse motParse, hexParse;
    const double motParseMs = bestMs(10, [&] { motParse = c.parseSRecord(motText); });
    const double hexParseMs = bestMs(10, [&] { hexParse = c.parseIntelHex(hexText); });
    std::printf("parse S3 text: %.2f ms, %zu placement(s), %lld data bytes held\n", motParseMs,
                motParse.placements.size(), static_cast<long long>(motParse.data.size()));
    std::printf("parse HEX text: %.2f ms, %zu placement(s), %lld data bytes held\n", hexParseMs,
                hexParse.placements.size(), static_cast<long long>(hexParse.data.size()));
    ok = ok && motParse.ok && hexParse.ok;
    std::printf("loads %s, image %s\n", ok ? "succeeded" : "FAILED", c.bytes() == image ? "unchanged" : "DIFFERS");
    return ok && c.bytes() == image ? 0 : 1;
}
