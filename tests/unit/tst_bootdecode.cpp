// The command menu's decoders: number formats, code tables, and how far they
// read into responses whose counts point past their end. Every response is
// copied into a heap buffer of exactly its length, so a sanitizer build
// catches any read outside it.

#include "core/engineering/bootcommandmenu.h"

#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>
#include "testmain.h"

using Bytes = std::vector<std::uint8_t>;
using Decoder = std::function<QStringList(const std::uint8_t *, int)>;
// Rows carry their responses as a Bytes cell, which a QVariant can hold only for a declared
// metatype. The decoders are named by a string instead and looked up by DecoderFor, so their
// function type needs none.
Q_DECLARE_METATYPE(Bytes)

namespace {

// A well-formed framed response: code, size, data, two's complement sum.
Bytes Frame(std::uint8_t code, const Bytes &data)
{
    Bytes out{code, std::uint8_t(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : out)
        sum += b;
    // The cast folds 100 back to 00 when the low byte of the sum is 0. For code 30 and data 02 the
    // sum is 30+01+02 = 33 in hex, so the last byte is CD.
    out.push_back(std::uint8_t(0x100 - (sum & 0xFF)));
    return out;
}

Bytes Text(const char *text) { return Bytes(text, text + std::strlen(text)); }

// Lets a row join counts, texts and addresses in wire order. The plus binds tighter than the
// stream operator, so a row can append raw bytes after a Frame without brackets.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes Be16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }

// Decodes from an exactly-sized heap copy.
QStringList DecodeExact(const Decoder &decode, const Bytes &bytes, int length = -1)
{
    // A negative length means all of the bytes. A given length must not exceed their count, since
    // the copy below reads exactly that many.
    if (length < 0)
        length = int(bytes.size());
    // A vector may own spare room behind its last element; this array ends at the last byte, where
    // a sanitizer can see a read past it. For length 0 the pointer is still not null, so the
    // decoder has to go by the length.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::size_t(length)]);
    std::copy(bytes.begin(), bytes.begin() + length, copy.get());
    return decode(copy.get(), length);
}

Decoder DecoderFor(const QString &name)
{
    static const QMap<QString, QStringList (*)(const std::uint8_t *, int)> table = {
        {"devices", BootDecode::supportedDevices},
        {"clockmode", BootDecode::clockMode},
        {"ratios", BootDecode::multiplicationRatios},
        {"frequencies", BootDecode::operatingFrequencies},
        {"areas", BootDecode::areas},
        {"writesize", BootDecode::writeSize},
        {"dataavail", BootDecode::dataAreaAvailability},
        {"dataarea", BootDecode::dataArea},
        {"status", BootDecode::bootProgramStatus},
        {"sum", BootDecode::sumCheck},
        {"any", BootDecode::decodeResponse},
    };
    // A name missing from the table gives a null function pointer and so an empty Decoder; calling
    // it throws std::bad_function_call, which makes a misspelt row fail.
    return table.value(name);
}

const QString Sep1 = QStringLiteral("1--------------------------");
const QString Sep2 = QStringLiteral("2--------------------------");

} // namespace

// Covers single values turned into text, whole responses turned into lines, and the behaviour on
// cut-off input. A decoder drops a line it has no complete data for and keeps the lines before it;
// the last received byte counts as the checksum, not as data. The final two tests check these
// rules over many lengths, so a change to a decoder has to keep to them.
class TestBootDecode : public QObject {
    Q_OBJECT
private slots:
    void frequencyText_data();
    void frequencyText();
    void frequencyTextMatchesIntegerFormatting();
    void codeTexts_data();
    void codeTexts();
    void lockBitStatus_data();
    void lockBitStatus();
    void decoders_data();
    void decoders();
    void tinyResponsesGiveNothing();
    void truncationOnlyShortensOutput();
};

// Values count hundredths of a MHz: 1356 prints as 13.56. Two decimals always follow the point,
// but below 100 nothing stands before it, so 50 gives .50 and 5 gives .05.
void TestBootDecode::frequencyText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("8 MHz") << 800 << "8.00";
    QTest::newRow("32 MHz") << 3200 << "32.00";
    QTest::newRow("below 1 MHz has no integer digit") << 50 << ".50";
    QTest::newRow("smallest step") << 5 << ".05";
    QTest::newRow("zero") << 0 << ".00";
    QTest::newRow("one") << 100 << "1.00";
    QTest::newRow("13.56") << 1356 << "13.56";
    QTest::newRow("9.83") << 983 << "9.83";
    QTest::newRow("largest") << 65535 << "655.35";
}

void TestBootDecode::frequencyText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(BootDecode::frequencyText(std::uint16_t(value)), text);
}

// The single-precision path must never lose a hundredth on any 16-bit value.
void TestBootDecode::frequencyTextMatchesIntegerFormatting()
{
    // An int counter can pass 0xFFFF and end the loop; a 16-bit one would wrap to 0 and run for
    // ever.
    for (int v = 0; v <= 0xFFFF; ++v) {
        const QString whole = v >= 100 ? QString::number(v / 100) : QString();
        const QString expected = whole + QStringLiteral(".%1").arg(v % 100, 2, 10, QLatin1Char('0'));
        const QString got = BootDecode::frequencyText(std::uint16_t(v));
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("%1: got %2, expected %3").arg(v).arg(got, expected)));
    }
}

void TestBootDecode::codeTexts_data()
{
    QTest::addColumn<bool>("isState");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("state 11") << true << 0x11 << "デバイス選択待ち";
    QTest::newRow("state 12") << true << 0x12 << "クロックモード選択待ち";
    QTest::newRow("state 13") << true << 0x13 << "ビットレート選択待ち";
    QTest::newRow("state 1F") << true << 0x1F << "書き込み消去ホストコマンド待ち状態への遷移待ち（ビットレート選択完了）";
    QTest::newRow("state 31") << true << 0x31 << "ユーザ領域の消去中/ユーザブート領域の消去中";
    QTest::newRow("state 3F") << true << 0x3F << "書き込み消去ホストコマンド待ち";
    QTest::newRow("state 4F") << true << 0x4F << "書き込みデータ受信待ち";
    QTest::newRow("state 5F") << true << 0x5F << "消去ブロック指定待ち";
    QTest::newRow("state 00 unknown") << true << 0x00 << "????";
    QTest::newRow("state FF unknown") << true << 0xFF << "????";
    QTest::newRow("state 21 (an error code) unknown") << true << 0x21 << "????";
    QTest::newRow("error 00") << false << 0x00 << "エラーなし";
    QTest::newRow("error 11") << false << 0x11 << "サムチェックエラー";
    QTest::newRow("error 21") << false << 0x21 << "デバイスコード不一致エラー";
    QTest::newRow("error 22") << false << 0x22 << "クロックモード不一致エラー";
    QTest::newRow("error 24") << false << 0x24 << "ビットレート選択不可エラー";
    QTest::newRow("error 25") << false << 0x25 << "入力周波数エラー";
    QTest::newRow("error 26") << false << 0x26 << "逓倍比エラー";
    QTest::newRow("error 27") << false << 0x27 << "動作周波数エラー";
    QTest::newRow("error 29") << false << 0x29 << "ブロック番号エラー";
    QTest::newRow("error 2A") << false << 0x2A << "アドレスエラー";
    QTest::newRow("error 2B") << false << 0x2B << "データ長エラー";
    QTest::newRow("error 51") << false << 0x51 << "消去エラー";
    QTest::newRow("error 52") << false << 0x52 << "未消去エラー";
    QTest::newRow("error 53") << false << 0x53 << "書き込みエラー";
    QTest::newRow("error 54") << false << 0x54 << "選択処理エラー";
    QTest::newRow("error 80") << false << 0x80 << "コマンドエラー";
    QTest::newRow("error FF") << false << 0xFF << "ビットレート合わせ込み確認エラー";
    QTest::newRow("error 23 unknown") << false << 0x23 << "????";
    QTest::newRow("error 3F (a state code) unknown") << false << 0x3F << "????";
}

void TestBootDecode::codeTexts()
{
    QFETCH(bool, isState);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(isState ? BootDecode::stateText(std::uint8_t(code)) : BootDecode::errorText(std::uint8_t(code)), text);
}

void TestBootDecode::lockBitStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("40 unlocked") << 0x40 << QStringList{"ステータス: 64", "アンロック状態"};
    QTest::newRow("00 locked") << 0x00 << QStringList{"ステータス: 0", "ロック状態"};
    // BF is every bit except bit 6, so the text must say locked; testing for non-zero instead of
    // masking with 40 would say unlocked. The first line shows the raw status in decimal.
    QTest::newRow("only bit 6 counts: BF") << 0xBF << QStringList{"ステータス: 191", "ロック状態"};
    QTest::newRow("FF") << 0xFF << QStringList{"ステータス: 255", "アンロック状態"};
}

void TestBootDecode::lockBitStatus()
{
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QCOMPARE(BootDecode::lockBitStatus(std::uint8_t(status)), lines);
}

void TestBootDecode::decoders_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<Bytes>("response");
    QTest::addColumn<QStringList>("lines");

    // The count byte covers the four-character device code and the name together: 4 + 6 = 10 here,
    // with the trailing space of the name included.
    const Bytes rec1 = Bytes{10} + Text("8a02") + Text("RX231 ");
    const Bytes rec2 = Bytes{8} + Text("7505") + Text("RX63");

    // ---- supported devices: always two records, within the data
    QTest::newRow("devices: two records")
        << "devices" << Frame(0x30, Bytes{2} + rec1 + rec2)
        << QStringList{"デバイス数: 2", "文字数: 10", "デバイスコード: 8a02", "品名: RX231 ",
                       "文字数: 8",     "デバイスコード: 7505", "品名: RX63"};
    QTest::newRow("devices: one record where two are printed")
        << "devices" << Frame(0x30, Bytes{1} + rec1)
        << QStringList{"デバイス数: 1", "文字数: 10", "デバイスコード: 8a02", "品名: RX231 "};
    // The count line repeats the announced 3, yet decoding stops after two records although the
    // third is complete.
    QTest::newRow("devices: third record never printed")
        << "devices" << Frame(0x30, Bytes{3} + rec1 + rec2 + rec2)
        << QStringList{"デバイス数: 3", "文字数: 10", "デバイスコード: 8a02", "品名: RX231 ",
                       "文字数: 8",     "デバイスコード: 7505", "品名: RX63"};
    // The count 8 promises a four-character name and only two characters arrive. The name line is
    // left out whole rather than printed short, while count and code, which did arrive, stay.
    QTest::newRow("devices: second name cut short")
        << "devices" << Frame(0x30, Bytes{2} + rec1 + Bytes{8} + Text("7505RX"))
        << QStringList{"デバイス数: 2", "文字数: 10", "デバイスコード: 8a02", "品名: RX231 ", "文字数: 8",
                       "デバイスコード: 7505"};
    QTest::newRow("devices: code cut short")
        << "devices" << Frame(0x30, Bytes{1, 10} + Text("8a"))
        << QStringList{"デバイス数: 1", "文字数: 10"};
    // A count of 3 can't hold the four-character code, so decoding ends there even though enough
    // bytes follow. Subtracting 4 from it would give a negative name length.
    QTest::newRow("devices: count too small for a code")
        << "devices" << Frame(0x30, Bytes{1, 3} + Text("8a02RX"))
        << QStringList{"デバイス数: 1", "文字数: 3"};
    QTest::newRow("devices: empty name")
        << "devices" << Frame(0x30, Bytes{1, 4} + Text("8a02"))
        << QStringList{"デバイス数: 1", "文字数: 4", "デバイスコード: 8a02", "品名: "};
    // Names are read as Latin-1: B5 becomes U+00B5, not a character of the local or a multibyte
    // encoding.
    QTest::newRow("devices: bytes are characters of their own code")
        << "devices" << Frame(0x30, Bytes{1, 6} + Text("8a02") + Bytes{0xB5, 0x7E})
        << QStringList{"デバイス数: 1", "文字数: 6", "デバイスコード: 8a02", QStringLiteral("品名: ") + QChar(0xB5) + "~"};
    // Built by hand because Frame would write a true size. 40 announces 64 data bytes and four
    // arrive, the last of them taken as the checksum; the limit has to be the smaller of the
    // announced and received ends.
    QTest::newRow("devices: size byte beyond the received bytes")
        << "devices" << Bytes{0x30, 0x40, 2, 10, '8', 'a'}
        << QStringList{"デバイス数: 2", "文字数: 10"};
    QTest::newRow("devices: bytes past the announced size ignored")
        << "devices" << Frame(0x30, Bytes{2}) + rec1 + rec2
        << QStringList{"デバイス数: 2"};
    QTest::newRow("devices: no data") << "devices" << Frame(0x30, {}) << QStringList{};

    // ---- clock mode
    QTest::newRow("clock mode 0") << "clockmode" << Frame(0x31, {0}) << QStringList{"クロックモード: 0"};
    QTest::newRow("clock mode 200") << "clockmode" << Frame(0x31, {200, 1}) << QStringList{"クロックモード: 200"};
    QTest::newRow("clock mode: last byte is the checksum")
        << "clockmode" << Bytes{0x31, 0x05, 7} << QStringList{};
    // The 7 is data here because a byte follows it. The mode is printed though C2 isn't the
    // matching sum (31+05+07 = 3D would need C3), so this decoder reads the data without judging
    // the checksum.
    QTest::newRow("clock mode: short response, data before the last byte")
        << "clockmode" << Bytes{0x31, 0x05, 7, 0xC2} << QStringList{"クロックモード: 7"};

    // ---- multiplication ratios
    QTest::newRow("ratios: two kinds")
        << "ratios" << Frame(0x32, {2, 2, 4, 8, 1, 1})
        << QStringList{"クロック数: 2", "逓倍比種類: 2", "逓倍比: 4", "逓倍比: 8", "逓倍比種類: 1", "逓倍比: 1"};
    QTest::newRow("ratios: ratio count past the end")
        << "ratios" << Frame(0x32, {2, 3, 4, 8})
        << QStringList{"クロック数: 2", "逓倍比種類: 3", "逓倍比: 4", "逓倍比: 8"};
    QTest::newRow("ratios: kind count past the end")
        << "ratios" << Frame(0x32, {9, 1, 16})
        << QStringList{"クロック数: 9", "逓倍比種類: 1", "逓倍比: 16"};

    // ---- operating frequencies
    QTest::newRow("frequencies: 8 to 32 MHz")
        << "frequencies" << Frame(0x33, Bytes{1} + Be16(800) + Be16(3200))
        << QStringList{"クロック数: 1", "最小周波数: 8.00MHz", "最大周波数: 32.00MHz"};
    // The second clock has its minimum 1600 whole but only one byte, 0C, of its maximum, so the
    // last line is dropped.
    QTest::newRow("frequencies: .50 and a clock cut after its minimum")
        << "frequencies" << Frame(0x33, Bytes{2} + Be16(50) + Be16(10000) + Be16(1600) + Bytes{0x0C})
        << QStringList{"クロック数: 2", "最小周波数: .50MHz", "最大周波数: 100.00MHz", "最小周波数: 16.00MHz"};

    // ---- areas (user boot area, user area, erase blocks)
    QTest::newRow("areas: two user areas")
        << "areas" << Frame(0x35, Bytes{2} + Be32(0xFFFC0000) + Be32(0xFFFFFFFF) + Be32(0x00100000) + Be32(0x00ABCDEF))
        << QStringList{"領域数: 2",
                       Sep1,
                       "領域先頭アドレス: 0xFFFC0000",
                       "領域最終アドレス: 0xFFFFFFFF",
                       Sep2,
                       "領域先頭アドレス: 0x00100000",
                       "領域最終アドレス: 0x00ABCDEF"};
    // Two bytes of the second area aren't enough for an address, so even its separator is held
    // back. In the next row the first address is whole, so the separator and that address appear
    // without the last one.
    QTest::newRow("areas: count past the end, partial address")
        << "areas" << Frame(0x34, Bytes{3} + Be32(0xFF7FC000) + Be32(0xFF7FFFFF) + Bytes{0xFF, 0x7F})
        << QStringList{"領域数: 3", Sep1, "領域先頭アドレス: 0xFF7FC000", "領域最終アドレス: 0xFF7FFFFF"};
    QTest::newRow("areas: last address cut short")
        << "areas" << Frame(0x34, Bytes{1} + Be32(0x00000001) + Bytes{0, 0, 0})
        << QStringList{"領域数: 1", Sep1, "領域先頭アドレス: 0x00000001"};
    QTest::newRow("areas: zero areas") << "areas" << Frame(0x35, Bytes{0} + Be32(1) + Be32(2))
                                       << QStringList{"領域数: 0"};

    // ---- write size, data area
    QTest::newRow("write size 128") << "writesize" << Bytes{0x37, 0x02, 0x00, 0x80, 0x47}
                                    << QStringList{"書き込みサイズ: 128"};
    QTest::newRow("write size 65535") << "writesize" << Frame(0x37, {0xFF, 0xFF}) << QStringList{"書き込みサイズ: 65535"};
    QTest::newRow("write size cut short") << "writesize" << Frame(0x37, {0x01}) << QStringList{};
    // 21 means a data area is there, while 01 in the next row means none: a non-zero byte isn't
    // enough.
    QTest::newRow("data area 21") << "dataavail" << Bytes{0x3A, 0x01, 0x21, 0xA4} << QStringList{"データ領域あり"};
    QTest::newRow("data area 01") << "dataavail" << Frame(0x3A, {0x01}) << QStringList{"データ領域なし"};
    QTest::newRow("data area 00") << "dataavail" << Bytes{0x3A, 0x01, 0x00, 0xC5} << QStringList{"データ領域なし"};
    QTest::newRow("data area info")
        << "dataarea" << Frame(0x3B, Bytes{1} + Be32(0x00100000) + Be32(0x00101FFF))
        << QStringList{"領域数: 1", "データ領域先頭アドレス: 0x00100000", "データ領域最終アドレス: 0x00101FFF"};
    // Two areas are announced and present, but this decoder prints the first only, unlike the
    // areas decoder above, and without a separator.
    QTest::newRow("data area info: only the first of two")
        << "dataarea" << Frame(0x3B, Bytes{2} + Be32(0x00100000) + Be32(0x00101FFF) + Be32(0x5) + Be32(0x6))
        << QStringList{"領域数: 2", "データ領域先頭アドレス: 0x00100000", "データ領域最終アドレス: 0x00101FFF"};
    QTest::newRow("data area info: cut short")
        << "dataarea" << Frame(0x3B, Bytes{1} + Be32(0xABCDEF01) + Bytes{1, 2})
        << QStringList{"領域数: 1", "データ領域先頭アドレス: 0xABCDEF01"};

    // ---- boot program status
    QTest::newRow("status 3F 00") << "status" << Bytes{0x5F, 0x02, 0x3F, 0x00, 0x60}
                                  << QStringList{"ステータス: 書き込み消去ホストコマンド待ち", "エラー: エラーなし"};
    QTest::newRow("status unknown error") << "status" << Frame(0x5F, {0x11, 0x99})
                                          << QStringList{"ステータス: デバイス選択待ち", "エラー: ????"};
    QTest::newRow("status unknown state") << "status" << Frame(0x5F, {0x77, 0x80})
                                          << QStringList{"ステータス: ????", "エラー: コマンドエラー"};
    QTest::newRow("status without its error code") << "status" << Frame(0x5F, {0x3F})
                                                   << QStringList{"ステータス: 書き込み消去ホストコマンド待ち"};

    // ---- sums
    QTest::newRow("sum") << "sum" << Frame(0x5A, Be32(0x1234ABCD)) << QStringList{"サムチェック: 0x1234ABCD"};
    QTest::newRow("sum small") << "sum" << Frame(0x71, Be32(0xF)) << QStringList{"サムチェック: 0x0000000F"};
    QTest::newRow("sum cut short") << "sum" << Frame(0x5B, {0x12, 0x34, 0xAB}) << QStringList{};

    // ---- dispatch by response code
    QTest::newRow("any: user boot area") << "any" << Frame(0x34, Bytes{1} + Be32(0xFF7FC000) + Be32(0xFF7FFFFF))
                                         << QStringList{"領域数: 1", Sep1, "領域先頭アドレス: 0xFF7FC000",
                                                        "領域最終アドレス: 0xFF7FFFFF"};
    QTest::newRow("any: data area sum") << "any" << Frame(0x71, Be32(0xCAFE)) << QStringList{"サムチェック: 0x0000CAFE"};
    // 36 falls between the known codes 35 and 37; the dispatcher must answer it with an empty
    // list, not with a neighbour's decoder.
    QTest::newRow("any: unknown code") << "any" << Frame(0x36, {1, 2, 3}) << QStringList{};
}

void TestBootDecode::decoders()
{
    QFETCH(QString, decoder);
    QFETCH(Bytes, response);
    QFETCH(QStringList, lines);
    QCOMPARE(DecodeExact(DecoderFor(decoder), response), lines);
}

void TestBootDecode::tinyResponsesGiveNothing()
{
    const std::uint8_t codes[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x37, 0x3A, 0x3B, 0x5F, 0x5A, 0x5B, 0x71};
    for (std::uint8_t code : codes) {
        // Size FF and a run of data bytes stand behind every cut. Up to length 3 only code, size
        // and one more byte arrive, and that byte counts as the checksum, so no data is left to
        // print.
        const Bytes full{code, 0xFF, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05};
        for (int length = 0; length <= 3; ++length)
            QVERIFY2(DecodeExact(BootDecode::decodeResponse, full, length).isEmpty(),
                     qPrintable(QStringLiteral("code %1 length %2").arg(code, 2, 16).arg(length)));
    }
    // DecodeExact never passes null, so these call the decoders directly; the pointer must be
    // tested before the length 10 is believed.
    QVERIFY(BootDecode::decodeResponse(nullptr, 10).isEmpty());
    QVERIFY(BootDecode::supportedDevices(nullptr, 10).isEmpty());
}

// Cutting a response short (the last received byte taken as its checksum)
// only ever drops lines from the end: nothing is printed from a field that
// did not arrive, and nothing is read outside the bytes that did.
void TestBootDecode::truncationOnlyShortensOutput()
{
    // A fixed seed gives the same responses on every run, so the round and length in a failure
    // message lead back to the same case.
    QRandomGenerator rng(20261215);
    const std::uint8_t codes[] = {0x30, 0x32, 0x33, 0x34, 0x3B, 0x5F, 0x5A};
    for (int round = 0; round < 400; ++round) {
        const std::uint8_t code = codes[rng.bounded(int(sizeof codes))];
        Bytes data(std::size_t(rng.bounded(40)));
        for (auto &b : data)
            b = std::uint8_t(rng.bounded(code == 0x30 ? 12 : 256)); // small device counts reach deeper
        // The size byte is that of the whole response and isn't adjusted when the response is cut,
        // so a shortened copy usually announces more data than has arrived.
        const Bytes full = Frame(code, data);
        const QStringList all = DecodeExact(BootDecode::decodeResponse, full);
        for (int length = 0; length <= int(full.size()); ++length) {
            const QStringList part = DecodeExact(BootDecode::decodeResponse, full, length);
            QVERIFY2(part.size() <= all.size() && part == all.mid(0, part.size()),
                     qPrintable(QStringLiteral("round %1 length %2").arg(round).arg(length)));
        }
    }
}

ZP4_TEST_GUILESS_MAIN(TestBootDecode)
#include "tst_bootdecode.moc"
