// The ROM version and model reads take the nine characters at bytes 5..13 of
// any reply of 17 bytes or more, whatever its reply code, sum or trailer, and
// wherever a padded frame puts its ETX and CR. What a boot program still
// waiting after a lost restart sends (no STX with a length that holds the
// text) is refused; a reply code other than 0x30 is named in the debug log.

#include "rwrig.h"

#include <QtTest>
#include "testmain.h"

namespace {

const QByteArray kText("VER2.00  ");

// 02 00 <code> <length> 90 <text> <pad...>, then `trailer` with "%s" where
// the sum of everything before it goes (the low 8 bits, as our requests are
// summed), or the trailer as it is.
QByteArray reply(std::uint8_t code, std::uint8_t length, const QByteArray &pad, const QByteArray &trailer)
{
    QByteArray r = hexBytes("02 00");
    r.append(char(code));
    r.append(char(length));
    r.append(char(0x90));
    r.append(kText);
    r.append(pad);
    const int sumAt = trailer.indexOf("%s");
    if (sumAt < 0)
        return r + trailer;
    QByteArray t = trailer;
    QByteArray head = r + t.left(sumAt);
    unsigned sum = 0;
    for (const char ch : head)
        sum += std::uint8_t(ch);
    return head + char(sum & 0xFF) + t.mid(sumAt + 2);
}

const QByteArray kEtx("\x03", 1);
const QByteArray kCr("\x0D", 1);

} // namespace

class TestRwTextReplies : public QObject {
    Q_OBJECT
private slots:
    void textOfAnyReply_data();
    void textOfAnyReply();
};

void TestRwTextReplies::textOfAnyReply_data()
{
    QTest::addColumn<QByteArray>("answer"); // sent back for every request
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("requests");       // a wrong sum asks once more
    QTest::addColumn<QString>("codeLine");   // the debug line naming the code; empty: none

    const QString code31 = QStringLiteral("応答コード : 31");
    // The usual frame and the forms the firmware may answer with instead.
    QTest::newRow("acknowledged frame") << reply(0x30, 10, {}, kEtx + "%s" + kCr) << true << 1 << QString();
    QTest::newRow("another reply code") << reply(0x31, 10, {}, kEtx + "%s" + kCr) << true << 1 << code31;
    QTest::newRow("reply code 0x00") << reply(0x00, 10, {}, kEtx + "%s" + kCr) << true << 1
                                     << QStringLiteral("応答コード : 00");
    QTest::newRow("another end byte than ETX") << reply(0x30, 10, {}, QByteArray("\x04", 1) + "%s" + kCr) << true
                                               << 1 << QString();
    QTest::newRow("no CR") << reply(0x30, 10, {}, kEtx + "%s" + "\x0A") << true << 1 << QString();
    QTest::newRow("padded, length counts the pad")
        << reply(0x30, 12, QByteArray(2, ' '), kEtx + "%s" + kCr) << true << 1 << QString();
    // The trailer is not where the length byte puts it, so neither is the
    // sum: read again, and the text that comes alike twice is taken.
    QTest::newRow("padded, length without the pad")
        << reply(0x30, 10, QByteArray(3, '\0'), kEtx + "%s" + kCr) << true << 2 << QString();
    QTest::newRow("other code and wrong sum") << reply(0x31, 10, {}, kEtx + "\x5A" + kCr) << true << 2 << code31;
    QTest::newRow("no trailer, 17 bytes") << reply(0x30, 10, {}, QByteArray(3, '\0')) << true << 2 << QString();
    // The length byte promises more than ever comes: the 17 bytes stand.
    QTest::newRow("length past the reply") << reply(0x30, 0x40, {}, kEtx + "%s" + kCr) << true << 1 << QString();

    // Not the firmware's text: what a boot program, still waiting after a
    // lost restart, answers a version request with (an error reply to each
    // byte it takes for a command), and replies without STX and a length
    // that holds the text.
    QTest::newRow("boot program error bytes")
        << hexBytes("82 80 80 80 CF 80 80 80 80 80 80 80 80 80 80 80 80") << false << 1 << QString();
    QTest::newRow("no STX") << reply(0x30, 10, {}, kEtx + "%s" + kCr).replace(0, 1, "\x12") << false << 1
                            << QString();
    QTest::newRow("length too short for the text") << reply(0x30, 9, {}, kEtx + "%s" + kCr) << false << 1
                                                   << QString();
}

void TestRwTextReplies::textOfAnyReply()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, taken);
    QFETCH(int, requests);
    QFETCH(QString, codeLine);
    const QByteArray versionRequest = hexBytes("02 00 4F 02 90 00 03 E6 0D");
    const QByteArray modelRequest = hexBytes("02 00 4F 01 93 03 E8 0D");

    RwRig rig;
    QVERIFY(rig.open());
    for (int i = 0; i < 3; ++i)
        rig.peer->expect(versionRequest.size(), answer);
    char version[10] = "OLD      ";
    QCOMPARE(rig.module->rw().readRomVersion(true, version), taken);
    rig.peer->pause(3000); // a further request would show here
    QCOMPARE(rig.peer->received(), versionRequest.repeated(requests));
    QCOMPARE(QByteArray(version), taken ? kText : QByteArray("OLD      "));
    QCOMPARE(rig.view.has(QStringLiteral("ROM Version : VER2.00  ")), taken);
    if (!taken)
        QVERIFY(rig.view.log.last().startsWith(QStringLiteral("NG: 応答フレーム異常 : ")));
    QCOMPARE(rig.view.log.filter(QStringLiteral("応答コード")).value(0), codeLine);

    // The model read takes its text by the same rule.
    RwRig model;
    QVERIFY(model.open());
    for (int i = 0; i < 3; ++i)
        model.peer->expect(modelRequest.size(), answer);
    char name[10] = "OLD      ";
    QCOMPARE(model.module->rw().readModelName(true, name), taken);
    model.peer->pause(3000);
    QCOMPARE(model.peer->received(), modelRequest.repeated(requests));
    QCOMPARE(QByteArray(name), taken ? kText : QByteArray("OLD      "));
    QCOMPARE(model.view.has(QStringLiteral("Module : VER2.00  ")), taken);
}

ZP4_TEST_GUILESS_MAIN(TestRwTextReplies)
#include "tst_rwtextreplies.moc"
