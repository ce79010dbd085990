// Decoding of the boot program's inquiry responses into the detail lines of
// the command menu.
//
// A response reaches us with a good checksum but otherwise unchecked: its
// counts (devices, clock kinds, ratios, areas, characters) may point past
// its end. The rule every decoder follows:
//   * The data are bytes 2 .. length-2 of the response (the checksum byte is
//     never data) and never more than the size byte announces; bytes past
//     the announced size are ignored.
//   * Fields are read in order. A line is printed only when every byte of
//     its field lies within the data; the first field that does not ends
//     the output, and nothing after it is printed.
//   * An area's separator line is printed together with its first address,
//     so a truncated area leaves no dangling separator.
//   * A device record whose character count is below 4 cannot hold its
//     device code; its count is printed and the output ends there.
// Nothing is ever read at or past `length`.

#include "core/engineering/bootcommandmenu.h"

#include "core/boot/bootcodes.h"

#include <algorithm>

namespace {

// Sequential reader over the data region of one framed response.
class DataReader {
public:
    DataReader(const std::uint8_t *resp, int length) : resp_(resp)
    {
        if (resp && length >= 3)
            end_ = std::min(length - 1, 2 + int(resp[1]));
    }

    bool has(int n) const { return n >= 0 && end_ - pos_ >= n; }

    std::uint32_t number(int n) // big-endian, n <= 4
    {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | resp_[pos_++];
        return value;
    }

    // Each byte as the one character with that code.
    QString chars(int n)
    {
        QString text = QString::fromLatin1(reinterpret_cast<const char *>(resp_ + pos_), n);
        pos_ += n;
        return text;
    }

private:
    const std::uint8_t *resp_;
    int pos_ = 2;
    int end_ = 2; // one past the last data byte
};

QString dec(std::uint32_t value) { return QString::number(value); }

QString hex8(std::uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

} // namespace

namespace BootDecode {

QString frequencyText(std::uint16_t value100)
{
    // The frequency travels as a single-precision MHz value; two decimals
    // always, and no integer digit below 1 MHz (0.5 -> ".50").
    const float mhz = float(value100) / 100.0f;
    QString text = QString::number(double(mhz), 'f', 2);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    return text;
}

QString stateText(std::uint8_t code) { return Boot::stateName(code); }

QString errorText(std::uint8_t code) { return Boot::errorName(code); }

QStringList supportedDevices(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    lines << QStringLiteral("デバイス数: ") + dec(in.number(1));
    // Two records, whatever the count says.
    for (int record = 0; record < 2; ++record) {
        if (!in.has(1))
            break;
        const int count = int(in.number(1));
        lines << QStringLiteral("文字数: ") + dec(count);
        if (count < 4 || !in.has(4))
            break;
        lines << QStringLiteral("デバイスコード: ") + in.chars(4);
        if (!in.has(count - 4))
            break;
        lines << QStringLiteral("品名: ") + in.chars(count - 4);
    }
    return lines;
}

QStringList clockMode(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (in.has(1))
        lines << QStringLiteral("クロックモード: ") + dec(in.number(1));
    return lines;
}

QStringList multiplicationRatios(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    const int kinds = int(in.number(1));
    lines << QStringLiteral("クロック数: ") + dec(kinds);
    for (int kind = 0; kind < kinds; ++kind) {
        if (!in.has(1))
            return lines;
        const int ratios = int(in.number(1));
        lines << QStringLiteral("逓倍比種類: ") + dec(ratios);
        for (int i = 0; i < ratios; ++i) {
            if (!in.has(1))
                return lines;
            lines << QStringLiteral("逓倍比: ") + dec(in.number(1));
        }
    }
    return lines;
}

QStringList operatingFrequencies(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    const int clocks = int(in.number(1));
    lines << QStringLiteral("クロック数: ") + dec(clocks);
    for (int clock = 0; clock < clocks; ++clock) {
        if (!in.has(2))
            break;
        lines << QStringLiteral("最小周波数: ") + frequencyText(std::uint16_t(in.number(2))) + QStringLiteral("MHz");
        if (!in.has(2))
            break;
        lines << QStringLiteral("最大周波数: ") + frequencyText(std::uint16_t(in.number(2))) + QStringLiteral("MHz");
    }
    return lines;
}

QStringList areas(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    const int areas = int(in.number(1));
    lines << QStringLiteral("領域数: ") + dec(areas);
    for (int area = 1; area <= areas; ++area) {
        if (!in.has(4))
            break;
        lines << dec(area) + QStringLiteral("--------------------------");
        lines << QStringLiteral("領域先頭アドレス: 0x") + hex8(in.number(4));
        if (!in.has(4))
            break;
        lines << QStringLiteral("領域最終アドレス: 0x") + hex8(in.number(4));
    }
    return lines;
}

QStringList writeSize(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (in.has(2))
        lines << QStringLiteral("書き込みサイズ: ") + dec(in.number(2));
    return lines;
}

QStringList dataAreaAvailability(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (in.has(1))
        lines << (in.number(1) == 0x21 ? QStringLiteral("データ領域あり") : QStringLiteral("データ領域なし"));
    return lines;
}

QStringList dataArea(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    lines << QStringLiteral("領域数: ") + dec(in.number(1));
    // Only the first area is shown, whatever the count says.
    if (!in.has(4))
        return lines;
    lines << QStringLiteral("データ領域先頭アドレス: 0x") + hex8(in.number(4));
    if (!in.has(4))
        return lines;
    lines << QStringLiteral("データ領域最終アドレス: 0x") + hex8(in.number(4));
    return lines;
}

QStringList bootProgramStatus(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (!in.has(1))
        return lines;
    lines << QStringLiteral("ステータス: ") + stateText(std::uint8_t(in.number(1)));
    if (!in.has(1))
        return lines;
    lines << QStringLiteral("エラー: ") + errorText(std::uint8_t(in.number(1)));
    return lines;
}

QStringList sumCheck(const std::uint8_t *resp, int length)
{
    DataReader in(resp, length);
    QStringList lines;
    if (in.has(4))
        lines << QStringLiteral("サムチェック: 0x") + hex8(in.number(4));
    return lines;
}

QStringList lockBitStatus(std::uint8_t status)
{
    return {QStringLiteral("ステータス: ") + dec(status),
            (status & 0x40) ? QStringLiteral("アンロック状態") : QStringLiteral("ロック状態")};
}

QStringList decodeResponse(const std::uint8_t *resp, int length)
{
    if (!resp || length < 1)
        return {};
    switch (resp[0]) {
    case 0x30: return supportedDevices(resp, length);
    case 0x31: return clockMode(resp, length);
    case 0x32: return multiplicationRatios(resp, length);
    case 0x33: return operatingFrequencies(resp, length);
    case 0x34:
    case 0x35: return areas(resp, length);
    case 0x37: return writeSize(resp, length);
    case 0x3A: return dataAreaAvailability(resp, length);
    case 0x3B: return dataArea(resp, length);
    case 0x5F: return bootProgramStatus(resp, length);
    case 0x5A:
    case 0x5B:
    case 0x71: return sumCheck(resp, length);
    default: return {};
    }
}

} // namespace BootDecode
