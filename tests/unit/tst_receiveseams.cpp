// The seams through which tests and the fuzzers hand in received bytes and
// datagrams without a network: they must behave as the socket read events.

#include "core/module/modulecontext.h"
#include "testview.h"
#include "core/ticktimer.h"
#include "core/xport/xportexchange.h"

#include <QHostAddress>
#include <QTimer>
#include <QtTest>

#include <vector>
#include "testmain.h"

class TestReceiveSeams : public QObject {
    Q_OBJECT

    TestView view;
    EnvironmentSettings settings;
    const DisplayFlags flags{true, false, true}; // debug lines and the receive dump
    ModuleContext *cont = nullptr;

private slots:
    void init()
    {
        view.reset();
        cont = new ModuleContext(nullptr, &view, settings, flags);
    }
    void cleanup()
    {
        delete cont;
        cont = nullptr;
        setTickSource({});
    }

    void injectStoresInReadEventsOfAtMost1024Bytes()
    {
        std::vector<std::uint8_t> bytes(1500);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i);
        // Start near the end of the storage, so the store wraps.
        std::vector<std::uint8_t> filler(16000);
        ReceiveRing &ring = cont->link().ring();
        ring.store(filler.data(), int(filler.size()));
        for (int i = 0; i < 16000; ++i)
            ring.take();
        cont->link().deliver(bytes.data(), int(bytes.size()));

        QCOMPARE(cont->link().ring().count(), 1500);
        QCOMPARE(ring.writeIndex(), (16000 + 1500) % 16384);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            QCOMPARE(cont->link().ring().take(), bytes[i]);
        QCOMPARE(view.log.size(), 2);
        QCOMPARE(view.log[0].size(), 4 + 3 * 1024);
        QCOMPARE(view.log[1].size(), 4 + 3 * 476);
        QVERIFY(view.log[0].startsWith("RX: 00 01 02 "));
    }

    void injectDropsWhatTheRingCannotHold()
    {
        std::vector<std::uint8_t> bytes(16384 + 10, 0x5A);
        cont->link().deliver(bytes.data(), int(bytes.size()));
        QCOMPARE(cont->link().ring().count(), 16383);
        QVERIFY(view.has("Receive ring full: 1 bytes dropped"));
        QVERIFY(view.has("Receive ring full: 10 bytes dropped"));
    }

    void replyInjectedDuringTheWaitIsTheCommandsReply()
    {
        // The command's SendBytes empties the ring; a reply injected from the
        // event loop inside its wait arrives after that, as from the socket.
        QByteArray reply = QByteArray::fromHex("0200300A90") + "VER2.00  " + QByteArray::fromHex("03");
        unsigned sum = 0;
        for (const char ch : reply)
            sum += static_cast<std::uint8_t>(ch);
        reply += char(sum & 0xFF);
        reply += char(0x0D);
        QTimer::singleShot(0, [&] {
            cont->link().deliver(reinterpret_cast<const std::uint8_t *>(reply.constData()), int(reply.size()));
        });
        QVERIFY(cont->readRomVersion(false));
        QCOMPARE(QByteArray(cont->romVersion()), QByteArray("VER2.00  "));

        // Injected before the command, the bytes are dropped by its send.
        cont->link().deliver(reinterpret_cast<const std::uint8_t *>(reply.constData()), int(reply.size()));
        std::uint32_t tick = 1000;
        setTickSource([&] { return tick += 100; });
        QVERIFY(!cont->readRomVersion(false));
    }

    void datagramsCountOnlyFromTheXPort()
    {
        // Lines go through the context, as it wires its own exchanges.
        XPortExchange udp(cont, [this](const QString &text, bool force) { cont->addLog(text, force); }, "127.0.0.2",
                          30718, 30718);
        QByteArray setupReply(124, '\x11');
        setupReply[3] = char(0xF9);

        QVERIFY(!udp.datagramReceived(QHostAddress("127.0.0.3"), 30718, setupReply));
        QVERIFY(!udp.datagramReceived(QHostAddress("127.0.0.2"), 30719, setupReply));
        QCOMPARE(udp.replyCount(), 0);
        QVERIFY(view.has("UDP: datagram from 127.0.0.3:30718 ignored"));

        QVERIFY(udp.datagramReceived(QHostAddress("::ffff:127.0.0.2"), 30718, setupReply));
        QCOMPARE(udp.replyCount(), 124);
        QCOMPARE(udp.replyData()[3], std::uint8_t(0xF9));

        // Longer than the buffer: what fits is kept.
        QByteArray huge(1500, '\x22');
        QVERIFY(udp.datagramReceived(QHostAddress("127.0.0.2"), 30718, huge));
        QCOMPARE(udp.replyCount(), XPortExchange::ReplyBufferSize);
        QCOMPARE(udp.replyData()[XPortExchange::ReplyBufferSize - 1], std::uint8_t(0x22));

        // An identity reply is decoded on arrival.
        QByteArray identity(30, '\0');
        identity[3] = char(0xF7);
        identity[24] = char(0xAB);
        QVERIFY(udp.datagramReceived(QHostAddress("127.0.0.2"), 30718, identity));
        QCOMPARE(udp.macAddress(), QString("AB-00-00-00-00-00"));
    }
};

ZP4_TEST_GUILESS_MAIN(TestReceiveSeams)
#include "tst_receiveseams.moc"
