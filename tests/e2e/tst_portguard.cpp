// Who may use the X-Port's UDP port 30718 beside the program: no other user,
// on any address, whatever sharing they ask for; a second copy of the same
// user is refused and told who holds the port. In the test's own network,
// with processes of another user where the system lets a test make them
// (otheruser.h: root on POSIX; Windows has no account a test could become).

#include "batchrun.h"
#include "otheruser.h"
#include "testsystem.h"
#include "core/xport/xportendpoint.h"

#include <QtTest>
#include "testmain.h"

using namespace e2e;

namespace {

constexpr std::uint16_t kPort = 30718;

} // namespace

class PortGuardTest : public QObject {
    Q_OBJECT
private slots:
    void otherUserCannotShareThePort_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reuseAddress");
        QTest::addColumn<bool>("reusePort");
        QTest::newRow("0.0.0.0, SO_REUSEADDR") << "0.0.0.0" << true << false;
        QTest::newRow("0.0.0.0, SO_REUSEPORT") << "0.0.0.0" << false << true;
        QTest::newRow("0.0.0.0, both") << "0.0.0.0" << true << true;
        QTest::newRow("0.0.0.0, neither") << "0.0.0.0" << false << false;
        QTest::newRow("127.0.0.1, SO_REUSEADDR") << "127.0.0.1" << true << false;
        QTest::newRow("127.0.0.2, both") << "127.0.0.2" << true << true;
        QTest::newRow(":: dual-stack, SO_REUSEADDR") << "::" << true << false;
        QTest::newRow(":: dual-stack, both") << "::" << true << true;
    }
    void otherUserCannotShareThePort()
    {
        QFETCH(QString, address);
        QFETCH(bool, reuseAddress);
        QFETCH(bool, reusePort);
        QString why;
        auto endpoint = XPortEndpoint::claim(kPort, &why);
        QVERIFY2(endpoint, qPrintable(why));
        QVERIFY(endpoint->bind());

        const OtherUser::Result result = OtherUser::tryBind({address, kPort, reuseAddress, reusePort}, &why);
        if (result == OtherUser::Result::Unsupported || result == OtherUser::Result::NoIpv6)
            QSKIP(qPrintable(why));
        QVERIFY2(result != OtherUser::Result::Failed, qPrintable(why));
        QVERIFY(result == OtherUser::Result::Refused); // the port is ours alone
    }

    // The program binds beside another user's socket on the port as little
    // as beside another copy's, and says whose it is.
    void anotherUsersHolderIsNamed()
    {
        OtherUser::Holder other;
        QString why;
        const OtherUser::Result held = other.start({"0.0.0.0", kPort, true, true}, &why);
        if (held == OtherUser::Result::Unsupported)
            QSKIP(qPrintable(why));
        QVERIFY2(held == OtherUser::Result::Bound, qPrintable(why));
        const qint64 child = other.pid();

        auto endpoint = XPortEndpoint::claim(kPort, &why);
        other.release(); // the other user's process ends
        QVERIFY(!endpoint);
        QVERIFY2(why.startsWith(QStringLiteral("UDPポート30718は、このPCで動いている別の")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral(" (pid %1 ").arg(child)), qPrintable(why));

        // Once it is gone the port is ours.
        endpoint = XPortEndpoint::claim(kPort, &why);
        QVERIFY2(endpoint, qPrintable(why));
    }

    // A copy of the program started while this process holds the port never
    // contacts a module and names this process, whichever X-Ports it is for
    // (on Windows a copy for simulated ones binds 127.0.0.1 alone, which the
    // wildcard held here keeps out all the same).
    void sameUsersSecondCopyIsRefused_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("a simulated X-Port") << "127.0.0.2";
        QTest::newRow("an X-Port on the network") << "192.0.2.10";
    }
    void sameUsersSecondCopyIsRefused()
    {
        QFETCH(QString, module);
        QString why;
        auto endpoint = XPortEndpoint::claim(kPort, &why);
        QVERIFY2(endpoint, qPrintable(why));
        const QString self =
            QStringLiteral(" (pid %1 %2)").arg(QCoreApplication::applicationPid()).arg(TestSystem::OwnProcessName());

        const BatchResult second = runBatch({"--address", module}, 60000);
        QCOMPARE(second.exitCode, 2);
        QVERIFY(second.out.contains(QStringLiteral("接続エラー")));
        // This process is not the program, so it is "another program".
        QVERIFY2(second.err.contains(QStringLiteral("UDPポート30718は、このPCで動いている別のプログラムが使用しています。"
                                                    "そちらを終了してから、もう一度実行してください。")
                                     + self),
                 qPrintable(second.err));
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    PortGuardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portguard.moc"
