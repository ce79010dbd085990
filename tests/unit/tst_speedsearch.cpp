// The X-Port speed change, the start-up search's speed order and the model
// check on the in-memory link and X-Port, on fake time: no sockets, and the
// time-outs of the speeds nobody answers at take no real time.

#include "core/appcore.h"
#include "fakemodule.h"
#include "core/module/modulecontext.h"
#include "testview.h"
#include "core/xport/datagramport.h"
#include "core/xport/xportexchange.h"
#include "core/xport/xportidentity.h"

#include <QtTest>

#include <memory>
#include "testmain.h"

namespace {

// Compared as a whole with the search's error message and the text of the message box.
const char kUnsupported[] = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";

// The codes do not rise with the speed, so they have to be looked up and cannot be calculated. Any
// other code gives -1, which makes an unexpected write show up in a list of speeds.
int BitRateOfCode(std::uint8_t code)
{
    switch (code) {
    case 0x2: return 9600;
    case 0x1: return 19200;
    case 0x0: return 38400;
    case 0x9: return 57600;
    case 0x8: return 115200;
    default: return -1;
    }
}

// Goes through the known codes and asks BitRateOfCode, so both directions rest on one table. An
// unknown speed gives F, which maps back to -1.
std::uint8_t CodeOfBitRate(int bitRate)
{
    for (std::uint8_t code : {0x2, 0x1, 0x0, 0x9, 0x8})
        if (BitRateOfCode(code) == bitRate)
            return code;
    return 0xF;
}

// A core whose module answers at `bitRate` with `model`.
struct SearchRig {
    // The order of these members matters: the clock is used to build the X-Port, and the core
    // comes after the things it refers to, so it is destroyed before them.
    FakeClock clock;
    std::shared_ptr<MemoryXPort> xport = std::make_shared<MemoryXPort>(clock);
    TestView view;
    // Not owned: the core holds the link, and this pointer is valid as long as the core is.
    FakeModuleLink *link;
    std::unique_ptr<AppCore> core;
    int logLinesAtBox = -1;

    SearchRig(int bitRate, const QByteArray &model = "B460     ")
    {
        auto owned = std::make_unique<FakeModuleLink>(clock, *xport);
        link = owned.get();
        link->appSpeedCode = CodeOfBitRate(bitRate);
        link->model = model;
        core = std::make_unique<AppCore>(&view, std::move(owned));
        core->module().setXPortPort(xport, xport.get());
        core->setDisplay(DisplayFlags{true, false, false});
        view.onTcpIpSettings = [](TcpIpParams &para, bool &rewrite) {
            para.ipMode = 0;
            para.ipAddress = QStringLiteral("127.0.0.2");
            para.clientPort = 10001;
            rewrite = false;
            return true;
        };
        view.onMessage = [this](MessageKind, const QString &) { logLinesAtBox = view.log.size(); };
    }
    // The speeds written to the X-Port, in bit/s.
    QList<int> speedsWritten() const
    {
        QList<int> speeds;
        for (const MemoryXPort::Sent &s : xport->received())
            if (s.bytes.size() >= 4 + 18 && std::uint8_t(s.bytes.at(3)) == 0xFD)
                speeds << BitRateOfCode(std::uint8_t(s.bytes.at(4 + 17)) & 0x0F);
        return speeds;
    }
};

// Somebody who answers for the X-Port from its own address and port: the
// in-memory X-Port's port with a forged reply to every setup and identity
// query (`forgeries` of them, `atMs` after the query), as the same ones
// each time or new ones each time. The X-Port's own replies come `xportAtMs`
// after the query; it answers the identity query too.
struct ForgingPort : DatagramPort {
    std::shared_ptr<MemoryXPort> xport;
    int forgeries = 1;
    bool sameEachTime = false;
    int atMs = 0;
    int forgedQueries = 0; // queries forged, from the first; 0: every one
    int queries = 0;
    QByteArray identity = QByteArray(30, '\0');
    explicit ForgingPort(std::shared_ptr<MemoryXPort> x) : xport(std::move(x))
    {
        identity[3] = char(0xF7);
        identity.replace(24, 6, QByteArray::fromHex("025A50340002"));
    }
    bool bind() override { return true; }
    bool send(const QByteArray &datagram, const QHostAddress &to, std::uint16_t toPort) override
    {
        xport->send(datagram, to, toPort);
        const std::uint8_t code = datagram.size() == 4 ? std::uint8_t(datagram.at(3)) : 0;
        if (code != 0xF8 && code != 0xF6)
            return true;
        ++queries;
        if (code == 0xF6)
            xport->sendLater(to, toPort, identity, xport->replyDelayMs);
        if (forgedQueries > 0 && queries > forgedQueries)
            return true;
        for (int i = 0; i < forgeries; ++i) {
            const char fill = char(sameEachTime ? 0x5A + i : 0x40 * queries + i); // up to 64 new ones a query
            QByteArray forged = code == 0xF8 ? QByteArray::fromHex("000000F9") + QByteArray(120, fill) : identity;
            if (code == 0xF6)
                forged[29] = fill;
            xport->sendLater(to, toPort, forged, atMs);
        }
        return true;
    }
    int attach(QObject *c, const QHostAddress &p, std::uint16_t pp, Handler h) override
    {
        return xport->attach(c, p, pp, std::move(h));
    }
    void detach(int route) override { xport->detach(route); }
};

} // namespace

class TestSpeedSearch : public QObject {
    Q_OBJECT
private slots:
    void speedChangeWritesTheCode_data();
    void speedChangeWritesTheCode();
    void speedChangeOutcomes_data();
    void speedChangeOutcomes();
    void forgedReplies_data();
    void forgedReplies();
    void forgedIdentity_data();
    void forgedIdentity();
    void searchMeetsAnotherSender();
    void searchOrder_data();
    void searchOrder();
    void modelCheck_data();
    void modelCheck();
};

void TestSpeedSearch::speedChangeWritesTheCode_data()
{
    QTest::addColumn<int>("speedIndex");
    QTest::addColumn<int>("code");
    QTest::newRow("9,600") << 0 << 0x2;
    QTest::newRow("19,200") << 1 << 0x1;
    QTest::newRow("38,400") << 2 << 0x0;
    QTest::newRow("57,600") << 3 << 0x9;
    QTest::newRow("115,200") << 4 << 0x8;
    // An index outside the speed table does not fail; the code for 19,200 is written.
    QTest::newRow("9 out of range") << 9 << 0x1;
}

// Only the speed nibble of byte 17 changes; the rest of the record goes
// back as the X-Port sent it.
void TestSpeedSearch::speedChangeWritesTheCode()
{
    QFETCH(int, speedIndex);
    QFETCH(int, code);
    SearchRig rig(19200);
    // The record gets a varied pattern so that a moved or cleared byte shows. Byte 17 starts as
    // A2: the A must survive, and index 4 turns it into A8. For index 0 the record ends up
    // unchanged, yet it is still written once.
    QByteArray before(120, '\0');
    for (int i = 0; i < before.size(); ++i)
        before[i] = char(i * 7 + 3);
    before[17] = char(0xA2);
    rig.xport->record = before;
    QVERIFY(rig.core->module().setXPortSerialSpeed(speedIndex, QStringLiteral("127.0.0.2")));
    QByteArray expected = before;
    expected[17] = char(0xA0 | code);
    QCOMPARE(rig.xport->writes(), 1);
    QCOMPARE(rig.xport->record.toHex(' '), expected.toHex(' '));
    QVERIFY(!rig.xport->attached()); // the exchange left the endpoint
}

void TestSpeedSearch::speedChangeOutcomes_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("acknowledge");
    QTest::addColumn<QByteArray>("other");   // a datagram during the write pause
    QTest::addColumn<bool>("otherFromXPort"); // ... from the X-Port's address and port
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("timeOvers");
    QByteArray junk = QByteArray::fromHex("000000F9") + QByteArray(120, '\x5A');
    QTest::newRow("answered and acknowledged") << true << true << QByteArray() << false << true << 1 << 0;
    // The write went out; a lost acknowledgement is logged, not a failure.
    QTest::newRow("acknowledgement lost") << true << false << QByteArray() << false << true << 1 << 1;
    QTest::newRow("no answer") << false << true << QByteArray() << false << false << 0 << 1;
    // Asked again, and the X-Port's record, which both queries gave, is written.
    QTest::newRow("another record from the X-Port, once") << true << true << junk << true << true << 1 << 0;
    QTest::newRow("a record from a stranger is ignored") << true << true << junk << false << true << 1 << 0;
}

void TestSpeedSearch::speedChangeOutcomes()
{
    QFETCH(bool, answer);
    QFETCH(bool, acknowledge);
    QFETCH(QByteArray, other);
    QFETCH(bool, otherFromXPort);
    QFETCH(bool, ok);
    QFETCH(int, writes);
    QFETCH(int, timeOvers);
    SearchRig rig(19200);
    rig.xport->answerQuery = answer;
    rig.xport->acknowledge = acknowledge;
    if (!other.isEmpty()) {
        // Into the write pause: the join pause, then 50 ms after the query.
        const QHostAddress from(otherFromXPort ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.3"));
        rig.xport->sendLater(from, 30718, other, ModuleTiming().xportJoinPause + 50);
    }
    QCOMPARE(rig.core->module().setXPortSerialSpeed(Speed115200, QStringLiteral("127.0.0.2")), ok);
    QCOMPARE(rig.xport->writes(), writes);
    QCOMPARE(rig.view.log.count(QStringLiteral("レスポンス待ち　タイムオーバー")), timeOvers);
    if (!other.isEmpty() && otherFromXPort) {
        QVERIFY(rig.view.has(QStringLiteral("UDP: setup replies from 127.0.0.2 differ; asking again")));
        QVERIFY(rig.xport->record.startsWith(QByteArray(17, '\0'))); // the X-Port's own, not the junk
    }
    if (!other.isEmpty() && !otherFromXPort)
        QVERIFY(rig.view.has(QStringLiteral("UDP: datagram from 127.0.0.3:30718 ignored")));
}

// Setup replies from the X-Port's address and port that differ for one
// query: asked again, the record two queries agree on is written, the
// X-Port's; when none or two do, nothing is written. A query that nothing
// contradicts costs what it always did: one query, no more time.
void TestSpeedSearch::forgedReplies_data()
{
    QTest::addColumn<int>("forgeries");      // per query; 0: nobody forges
    QTest::addColumn<bool>("sameEachTime");
    QTest::addColumn<int>("atMs");           // after the query; the X-Port answers after 5 ms
    QTest::addColumn<int>("forgedQueries");  // how many queries are forged; 0: all
    QTest::addColumn<int>("queries");
    QTest::addColumn<bool>("written");
    QTest::newRow("nobody forges") << 0 << false << 0 << 0 << 1 << true;
    QTest::newRow("one forgery before the reply, once") << 1 << false << 0 << 1 << 2 << true;
    QTest::newRow("one forgery in the pause, once") << 1 << false << 50 << 1 << 2 << true;
    QTest::newRow("a new forgery with every query") << 1 << false << 0 << 0 << 2 << true;
    QTest::newRow("a flood of new forgeries with every query") << 40 << false << 0 << 0 << 2 << true;
    QTest::newRow("the same forgery with every query") << 1 << true << 0 << 0 << 2 << false;
    QTest::newRow("a forgery after the pause is too late to count") << 1 << false << 150 << 0 << 1 << true;
}

void TestSpeedSearch::forgedReplies()
{
    QFETCH(int, forgeries);
    QFETCH(bool, sameEachTime);
    QFETCH(int, atMs);
    QFETCH(int, forgedQueries);
    QFETCH(int, queries);
    QFETCH(bool, written);
    SearchRig rig(19200);
    auto forger = std::make_shared<ForgingPort>(rig.xport);
    forger->forgeries = forgeries;
    forger->sameEachTime = sameEachTime;
    forger->atMs = atMs;
    forger->forgedQueries = forgedQueries;
    rig.xport->replyDelayMs = 5;
    for (int i = 0; i < 120; ++i)
        rig.xport->record[i] = char(i * 3 + 1);
    rig.xport->record[17] = char(0x41);
    const QByteArray before = rig.xport->record;
    rig.core->module().setXPortPort(forger, rig.xport.get());
    const std::uint32_t start = rig.xport->elapsed();
    QCOMPARE(rig.core->module().setXPortSerialSpeed(Speed115200, QStringLiteral("127.0.0.2")), written);
    const std::uint32_t took = rig.xport->elapsed() - start;
    QCOMPARE(forger->queries, queries);
    QCOMPARE(rig.core->module().xportAnswerDisputed(), !written);
    QCOMPARE(rig.xport->writes(), written ? 1 : 0);
    if (written) {
        // The X-Port's own record went back, with the new speed code.
        QByteArray expected = before;
        expected[17] = char(0x48);
        QCOMPARE(rig.xport->record.toHex(' '), expected.toHex(' '));
    }
    const ModuleTiming t = ModuleTiming::production();
    if (queries == 1) {
        // Joined, the reply after 5 ms, the pause, the write acknowledged
        // after 5 ms, the restart pause and its tail: as with nobody there.
        QCOMPARE(took, std::uint32_t(t.xportJoinPause + 5 + t.xportWritePause + 5 + t.xportRestartPause
                                     + t.xportRestartTail));
    }
    QCOMPARE(rig.view.has(QStringLiteral("UDP: setup replies from 127.0.0.2 differ; asking again")), queries > 1);
    QCOMPARE(rig.view.has(QStringLiteral("UDP: setup replies from 127.0.0.2 disagree; record not written")),
             !written);
}

// The identity reply is agreed on the same way; the MAC taken is the
// X-Port's, or none when nobody can tell.
void TestSpeedSearch::forgedIdentity_data()
{
    QTest::addColumn<int>("forgeries");
    QTest::addColumn<bool>("sameEachTime");
    QTest::addColumn<int>("queries");
    QTest::addColumn<QString>("mac");
    QTest::newRow("nobody forges") << 0 << false << 1 << "02-5A-50-34-00-02";
    QTest::newRow("a new forgery with every query") << 1 << false << 2 << "02-5A-50-34-00-02";
    QTest::newRow("the same forgery with every query") << 1 << true << 2 << "";
}

void TestSpeedSearch::forgedIdentity()
{
    QFETCH(int, forgeries);
    QFETCH(bool, sameEachTime);
    QFETCH(int, queries);
    QFETCH(QString, mac);
    FakeClock clock;
    auto xport = std::make_shared<MemoryXPort>(clock);
    auto forger = std::make_shared<ForgingPort>(xport);
    forger->forgeries = forgeries;
    forger->sameEachTime = sameEachTime;
    QStringList log;
    XPortExchange udp(nullptr, [&log](const QString &text, bool) { log << text; }, QStringLiteral("127.0.0.2"));
    udp.setPort(forger, xport.get());
    const XPortExchange::Answer a =
        udp.ask(QStringLiteral("127.0.0.2"), 0xF6, XPortExchange::ReplyKind::Identity, 0);
    QCOMPARE(a.queries, queries);
    QCOMPARE(forger->queries, queries);
    QCOMPARE(a.outcome, mac.isEmpty() ? XPortExchange::Answer::Disputed : XPortExchange::Answer::Taken);
    if (!mac.isEmpty()) {
        const std::optional<XPortIdentity> id =
            parseXPortIdentity(reinterpret_cast<const std::uint8_t *>(a.reply.constData()), int(a.reply.size()));
        QVERIFY(id);
        QCOMPARE(id->mac, mac);
    }
}

// The search meets another sender answering for the X-Port: it stops at
// the first speed and says so, not that no module was found.
void TestSpeedSearch::searchMeetsAnotherSender()
{
    SearchRig rig(38400);
    auto forger = std::make_shared<ForgingPort>(rig.xport);
    forger->sameEachTime = true;
    rig.core->module().setXPortPort(forger, rig.xport.get());
    QVERIFY(!rig.core->search().find());
    QVERIFY(!rig.core->search().updateEnabled());
    const QString text = QStringLiteral("127.0.0.2のX-Portに代わって、別の送信元が応答しています。"
                                        "ネットワークを確認してから、もう一度実行してください。");
    QCOMPARE(rig.core->search().errorMessage(), text);
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages.first().second, text);
    QVERIFY(rig.view.has(text));
    QVERIFY(!rig.view.has(QStringLiteral("R/Wモジュールが見つかりませんでした。")));
    QCOMPARE(forger->queries, 2); // one speed tried, asked twice
    QCOMPARE(rig.link->connections(), 0);
    QCOMPARE(rig.xport->writes(), 0);
}

void TestSpeedSearch::searchOrder_data()
{
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("speedIndex"); // -1: not found
    // The speeds are tried in the order 19,200, 38,400, 9,600, 115,200, and the search stops at
    // the first that answers. A module at 9,600 therefore costs three writes.
    QTest::newRow("19,200") << 19200 << QList<int>{19200} << 1;
    QTest::newRow("38,400") << 38400 << QList<int>{19200, 38400} << 2;
    QTest::newRow("9,600") << 9600 << QList<int>{19200, 38400, 9600} << 0;
    QTest::newRow("115,200") << 115200 << QList<int>{19200, 38400, 9600, 115200} << 4;
    QTest::newRow("57,600 is never tried") << 57600 << QList<int>{19200, 38400, 9600, 115200} << -1;
}

void TestSpeedSearch::searchOrder()
{
    QFETCH(int, bitRate);
    QFETCH(QList<int>, tried);
    QFETCH(int, speedIndex);
    SearchRig rig(bitRate);
    QCOMPARE(rig.core->search().find(), speedIndex >= 0);
    // Only one speed is right for the module, so the list of writes shows the order and also where
    // the search stopped.
    QCOMPARE(rig.speedsWritten(), tried);
    QCOMPARE(rig.link->connections(), tried.size()); // one connection per speed tried
    // After a search without success the index is 0, the same as for 9,600; the result of find()
    // is what tells the two apart.
    QCOMPARE(rig.core->module().speedIndex(), speedIndex >= 0 ? speedIndex : 0);
    QCOMPARE(rig.core->search().updateEnabled(), speedIndex >= 0);
    if (speedIndex >= 0)
        QVERIFY(rig.view.has(QStringLiteral("Speed  : %1").arg(bitRate)));
}

void TestSpeedSearch::modelCheck_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("accepted");
    // The check is run through the whole search here, with the model as the module reports it, and
    // decides whether the update is enabled.
    QTest::newRow("exact") << QByteArray("B460     ") << true;
    QTest::newRow("B460 then zero bytes") << QByteArray("B460\0\0\0\0\0", 9) << true;
    QTest::newRow("B460, blanks, zero bytes") << QByteArray("B460  \0\0\0", 9) << true;
    // A shorter text is another model, not a prefix of ours.
    QTest::newRow("B46 then zero bytes") << QByteArray("B46\0\0\0\0\0\0", 9) << false;
    QTest::newRow("B4 then zero bytes") << QByteArray("B4\0\0\0\0\0\0\0", 9) << false;
    QTest::newRow("last character differs") << QByteArray("B460    X") << false;
    QTest::newRow("another model") << QByteArray("G480WT   ") << false;
    QTest::newRow("lower case") << QByteArray("b460     ") << false;
    QTest::newRow("empty model") << QByteArray(9, '\0') << false;
}

void TestSpeedSearch::modelCheck()
{
    QFETCH(QByteArray, model);
    QFETCH(bool, accepted);
    SearchRig rig(19200, model);
    QVERIFY(rig.core->search().find()); // found either way: the module answered
    // Being found and being accepted are separate: an unsupported module leaves the search
    // successful but the update locked.
    QCOMPARE(rig.core->search().updateEnabled(), accepted);
    if (accepted) {
        QVERIFY(rig.view.messages.isEmpty());
        return;
    }
    const QString unsupported = QString::fromUtf8(kUnsupported);
    QCOMPARE(rig.core->search().errorMessage(), unsupported);
    // Exactly one box, so the user is not told twice about the same module.
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages.first().first, MessageKind::Error);
    QCOMPARE(rig.view.messages.first().second, unsupported);
    // The log has one more line at the end than when the box came up. The order is the model line,
    // the box, then the empty line.
    QCOMPARE(rig.logLinesAtBox, rig.view.log.size() - 1); // box before the closing empty line
    QVERIFY(rig.view.log.at(rig.view.log.size() - 2).startsWith("Module : "));
    QCOMPARE(rig.view.log.last(), QString());
}

ZP4_TEST_GUILESS_MAIN(TestSpeedSearch)
#include "tst_speedsearch.moc"
