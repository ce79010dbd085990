// The X-Port speed change, the start-up search's speed order and the model
// check on the in-memory link and X-Port, on fake time: no sockets, and the
// time-outs of the speeds nobody answers at take no real time.

#include "core/appcore.h"
#include "fakemodule.h"
#include "core/module/modulecontext.h"
#include "testview.h"

#include <QtTest>

#include <memory>
#include "testmain.h"

namespace {

const char kUnsupported[] = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";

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

std::uint8_t CodeOfBitRate(int bitRate)
{
    for (std::uint8_t code : {0x2, 0x1, 0x0, 0x9, 0x8})
        if (BitRateOfCode(code) == bitRate)
            return code;
    return 0xF;
}

// A core whose module answers at `bitRate` with `model`.
struct SearchRig {
    FakeClock clock;
    std::shared_ptr<MemoryXPort> xport = std::make_shared<MemoryXPort>(clock);
    TestView view;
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
            para.IPMode = 0;
            para.IPAddress = QStringLiteral("127.0.0.2");
            para.ClientPort = 10001;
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

} // namespace

class TestSpeedSearch : public QObject {
    Q_OBJECT
private slots:
    void speedChangeWritesTheCode_data();
    void speedChangeWritesTheCode();
    void speedChangeOutcomes_data();
    void speedChangeOutcomes();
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
    QTest::newRow("9 out of range") << 9 << 0x1;
}

// Only the speed nibble of byte 17 changes; the rest of the record goes
// back as the X-Port sent it.
void TestSpeedSearch::speedChangeWritesTheCode()
{
    QFETCH(int, speedIndex);
    QFETCH(int, code);
    SearchRig rig(19200);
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
    QTest::newRow("another record from the X-Port: nothing written")
        << true << true << junk << true << false << 0 << 0;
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
    if (!other.isEmpty() && otherFromXPort)
        QVERIFY(rig.view.has(QStringLiteral("UDP: setup replies from 127.0.0.2 disagree; record not written")));
    if (!other.isEmpty() && !otherFromXPort)
        QVERIFY(rig.view.has(QStringLiteral("UDP: datagram from 127.0.0.3:30718 ignored")));
}

void TestSpeedSearch::searchOrder_data()
{
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("speedIndex"); // -1: not found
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
    QCOMPARE(rig.speedsWritten(), tried);
    QCOMPARE(rig.link->connections(), tried.size()); // one connection per speed tried
    QCOMPARE(rig.core->module().speedIndex(), speedIndex >= 0 ? speedIndex : 0);
    QCOMPARE(rig.core->search().updateEnabled(), speedIndex >= 0);
    if (speedIndex >= 0)
        QVERIFY(rig.view.has(QStringLiteral("Speed  : %1").arg(bitRate)));
}

void TestSpeedSearch::modelCheck_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("accepted");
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
    QCOMPARE(rig.core->search().updateEnabled(), accepted);
    if (accepted) {
        QVERIFY(rig.view.messages.isEmpty());
        return;
    }
    const QString unsupported = QString::fromUtf8(kUnsupported);
    QCOMPARE(rig.core->search().errorMessage(), unsupported);
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages.first().first, MessageKind::Error);
    QCOMPARE(rig.view.messages.first().second, unsupported);
    QCOMPARE(rig.logLinesAtBox, rig.view.log.size() - 1); // box before the closing empty line
    QVERIFY(rig.view.log.at(rig.view.log.size() - 2).startsWith("Module : "));
    QCOMPARE(rig.view.log.last(), QString());
}

ZP4_TEST_GUILESS_MAIN(TestSpeedSearch)
#include "tst_speedsearch.moc"
