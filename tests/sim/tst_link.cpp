// The module's TCP link against a scripted peer over loopback.

#include "shorttiming.h"
#include "core/appcore.h"
#include "linkpeers.h"
#include "core/module/modulecontext.h"
#include "testview.h"

#include <QtTest>
#include "testsystem.h"
#include "testmain.h"

using namespace linkpeers;

// Drives a ModuleContext's link over real loopback TCP against an in-process peer, and checks what
// lands in the receive ring, what is logged and how connections end. init() builds a new context
// and peer for each test; most tests then call open(), which points the context at the peer's port
// and waits until both ends see the connection. The context works with the fixture's own view and
// flags, so a test steers logging by changing flags while the link is up and reads the outcome
// from view.log.
class TestLink : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }

private:

    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags; // the dumps on, shown once the debug lines are
    ModuleContext *cont = nullptr;
    TcpPeer *peer = nullptr;

    bool open()
    {
        TcpIpParams where;
        where.ipAddress = "127.0.0.1";
        where.clientPort = peer->port();
        cont->setTcpIp(where);
        // openLink() reports only the client's side; the peer accepts in the event loop, so the
        // spin is needed before a test may use peer->last().
        return cont->openLink() && spinUntil([this] { return peer->last() != nullptr; });
    }
    // Does not check the count itself: wait for at least n bytes before calling.
    QByteArray take(int n)
    {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out.append(char(cont->link().ring().take()));
        return out;
    }
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : view.log)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

private slots:
    void init()
    {
        view.reset();
        // Must stay one object that is changed in place: the context is built on it, and tests
        // switch fields later to affect the open link.
        flags = DisplayFlags{false, true, true};
        cont = new ModuleContext(nullptr, &view, settings, flags);
        peer = new TcpPeer;
    }
    void cleanup()
    {
        // The context goes first, so its link closes while the peer still exists.
        delete cont;
        delete peer;
    }

    void openSendReceive()
    {
        peer->onData = [](QTcpSocket *s, const QByteArray &b) { s->write(b + "!"); };
        QVERIFY(open());
        QVERIFY(cont->link().isOpen());
        const std::uint8_t cmd[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
        QCOMPARE(cont->link().send(cmd, 9), 9);
        QVERIFY(cont->link().waitForBytes(10, 1000));
        QCOMPARE(take(10), QByteArray::fromHex("02004F02900003E60D") + "!");
        QCOMPARE(cont->link().ring().count(), 0);
        // Taking bytes moves the read index but leaves the cells as they were, so the tenth byte
        // can still be looked at here.
        QCOMPARE(cont->link().ring().cell(9), std::uint8_t('!')); // the reply starts in cell 0
    }

    // The debug flag gates both dumps: with it off, tx and rec at 1 still give no line.
    void traceLines_data()
    {
        QTest::addColumn<int>("debug");
        QTest::addColumn<int>("tx");
        QTest::addColumn<int>("rec");
        QTest::addColumn<QStringList>("lines");
        const QString tx = "TX: 02 00 ", rx = "RX: 06 ";
        QTest::newRow("all on") << 1 << 1 << 1 << QStringList{tx, rx};
        QTest::newRow("debug off") << 0 << 1 << 1 << QStringList{};
        QTest::newRow("tx off") << 1 << 0 << 1 << QStringList{rx};
        QTest::newRow("rx off") << 1 << 1 << 0 << QStringList{tx};
    }
    void traceLines()
    {
        QFETCH(int, debug);
        QFETCH(int, tx);
        QFETCH(int, rec);
        QFETCH(QStringList, lines);
        peer->onData = [](QTcpSocket *s, const QByteArray &) { s->write("\x06"); };
        QVERIFY(open());
        flags.debug = debug;
        flags.transmit = tx;
        flags.receive = rec;
        // Drops whatever opening logged, because the whole log is compared below.
        view.log.clear();
        const std::uint8_t cmd[] = {0x02, 0x00};
        cont->link().send(cmd, 2);
        QVERIFY(cont->link().waitForBytes(1, 1000));
        QCOMPARE(view.log, lines);
    }

    void sendDropsUnreadBytes()
    {
        QVERIFY(open());
        peer->send("stale");
        QVERIFY(cont->link().waitForBytes(5, 1000));
        const std::uint8_t cmd[] = {0x55};
        QCOMPARE(cont->link().send(cmd, 1), 1);
        QCOMPARE(cont->link().ring().count(), 0);
        // Index 0, not 5, shows that send() resets the ring rather than just moving the read index
        // up to the write index.
        QCOMPARE(cont->link().ring().writeIndex(), 0);
    }

    void readEventTakes1024AndFetchesTheRest()
    {
        QVERIFY(open());
        flags.debug = true;
        view.log.clear();
        // Records the ring's count as each RX line is logged, which shows that a block is stored
        // before its dump is written.
        QList<int> countAtRxLine;
        view.onLogLine = [&](const QString &l) {
            if (l.startsWith("RX: "))
                countAtRxLine << cont->link().ring().count();
        };
        QByteArray block(1500, '\0');
        // The pattern repeats only after 256 bytes, so most shifted, lost or swapped bytes would
        // show in the final comparison.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        peer->send(block); // all 1,500 bytes are waiting before the first read event
        QVERIFY(cont->link().waitForBytes(1500, 2000));
        QCOMPARE(countAtRxLine, (QList<int>{1024, 1500}));
        const QStringList rx = linesStarting("RX: ");
        QCOMPARE(rx.size(), 2);
        // Four characters of prefix, then two hex digits and a space per byte: 4 + 1024 * 3 =
        // 3076.
        QCOMPARE(rx[0].size(), 4 + 1024 * 3);
        QCOMPARE(rx[1].size(), 4 + 476 * 3);
        QCOMPARE(take(1500), block);
    }

    void writeIndexWrapsAndFullRingKeepsUnreadBytes()
    {
        QVERIFY(open());
        flags.debug = true;
        ReceiveRing &ring = cont->link().ring();
        const std::vector<std::uint8_t> filler(16383, 0xEE);
        // Storing and taking 16380 bytes leaves the ring empty with both indexes four cells before
        // the end of its 16384.
        ring.store(filler.data(), 16380);
        for (int i = 0; i < 16380; ++i)
            ring.take();
        peer->send("0123456789");
        QVERIFY(cont->link().waitForBytes(10, 1000));
        // '0' to '3' fill cells 16380 to 16383, '4' to '9' go to cells 0 to 5, so the next write
        // is at 6.
        QCOMPARE(ring.writeIndex(), 6);
        QCOMPARE(take(10), QByteArray("0123456789"));
        QCOMPARE(ring.readIndex(), 6);

        // Three cells free: three bytes stored, two dropped, nothing unread overwritten.
        ring.clear();
        ring.store(filler.data(), 16380);
        view.log.clear();
        peer->send("ABCDE");
        QVERIFY(spinUntil([this] { return view.has("Receive ring full: 2 bytes dropped"); }));
        // One cell always stays free, so a full ring holds 16383 bytes and equal indexes can only
        // mean empty.
        QCOMPARE(cont->link().ring().count(), 16383);
        QCOMPARE(ring.writeIndex(), 16383);
        QCOMPARE(ring.cell(16380), std::uint8_t('A'));
        QCOMPARE(ring.cell(16382), std::uint8_t('C'));
        QCOMPARE(ring.cell(16383), std::uint8_t('3')); // left from before, never overwritten
        QCOMPARE(ring.cell(0), std::uint8_t(0xEE));
    }

    void openWhileOpenReconnects()
    {
        QVERIFY(open());
        // A QPointer, because the peer may delete the old socket once it disconnects; the last
        // check accepts either a null pointer or a closed socket.
        QPointer<QTcpSocket> first = peer->last();
        QVERIFY(cont->openLink());
        QVERIFY(spinUntil([this] { return peer->connections.size() == 2 && peer->disconnects == 1; }));
        QVERIFY(cont->link().isOpen());
        // The new connection carries the traffic.
        const std::uint8_t cmd[] = {0x01};
        cont->link().send(cmd, 1);
        QVERIFY(spinUntil([this] { return peer->received.size() == 1; }));
        QVERIFY(first.isNull() || first->state() != QAbstractSocket::ConnectedState);
    }

    void waitLinkStateAlreadyThere()
    {
        QVERIFY(open());
        view.setStatus("idle");
        QVERIFY(cont->link().waitOpenState(true, cont->linkTimeout()));
        // The wanted state already holds, so the wait returns without replacing the status text.
        QCOMPARE(view.status, QString("idle"));
        QCOMPARE(view.statusTexts.size(), 1);
    }

    void closeCommandKeepsTheConnection()
    {
        // Has a module of its own, so cont stays unconnected here and the peer sees only this
        // core's connection.
        AppCore core(&view);
        TcpIpParams where;
        where.ipAddress = "127.0.0.1";
        where.clientPort = peer->port();
        core.module().setTcpIp(where);
        QVERIFY(core.module().openLink() && spinUntil([this] { return peer->last() != nullptr; }));
        core.closeLink();
        // A disconnect that should not happen cannot be waited for, so this gives one time to show
        // up.
        QTest::qWait(50);
        QVERIFY(core.module().link().isOpen());
        QCOMPARE(peer->disconnects, 0);
    }

    void peerCloseEndsTheLink()
    {
        QVERIFY(open());
        flags.debug = true;
        view.log.clear();
        peer->last()->disconnectFromHost();
        // Without this wait send() could run before the link has noticed the hang-up and still
        // accept the byte.
        QVERIFY(cont->link().waitOpenState(false, cont->linkTimeout()));
        const std::uint8_t cmd[] = {0x01};
        QCOMPARE(cont->link().send(cmd, 1), 0);
        QVERIFY(!cont->link().waitForBytes(1, 100));
        // A peer that hangs up is a disconnect, not an error.
        QVERIFY(linesStarting("ClientSocket Error").isEmpty());
        QVERIFY(linesStarting("TX: ").isEmpty());
    }

    void openToNothingFailsAfterTheLinkTimeout()
    {
        flags.debug = true;
        TcpIpParams where;
        where.ipAddress = "127.0.0.1";
        where.clientPort = freeTcpPort(QHostAddress("127.0.0.1"));
        cont->setTcpIp(where);
        // The production time-out is pinned on the fake clock (tst_timing);
        // here a short one of the context's own, which the link must keep
        // trying for, and give up after.
        ModuleTiming timing = cont->timing();
        timing.linkTimeout = 1000;
        cont->setTiming(timing);
        QElapsedTimer t;
        t.start();
        QVERIFY(!cont->openLink());
        const qint64 ms = t.elapsed();
        // A refusal on loopback can come almost at once, so the lower bound shows that the link
        // kept trying; 990 leaves 10 ms for timer rounding.
        QVERIFY2(ms >= 990, qPrintable(QString::number(ms)));
        // Not the production ten seconds: the context's record counts.
        QVERIFY2(ms < ModuleTiming::production().linkTimeout, qPrintable(QString::number(ms)));
        QVERIFY(!cont->link().isOpen());
        QCOMPARE(view.status, QString("ソケット処理中..."));
        // The system's number for a refused connection (ECONNREFUSED, WSAECONNREFUSED).
        QVERIFY(view.has(QStringLiteral("ClientSocket Error : %1").arg(TestSystem::ConnectionRefusedNumber())));
    }
};

ZP4_TEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
