// Who may use the X-Port's UDP port 30718 beside the program: no other user,
// on any address, whatever sharing they ask for; a second copy of the same
// user is refused and told who holds the port. In the test's own network
// namespace, with processes of another user made by fork and setuid.

#include "batchrun.h"
#include "xport/xportendpoint.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/wait.h>
#include "testmain.h"

using namespace e2e;

namespace {

constexpr std::uint16_t kPort = 30718;
constexpr uid_t kNobody = 65534;

// In a child process: becomes user nobody and binds `address`:30718 with
// the given options. 0: the system refused (address in use); 1: bound;
// 2: the child could not even try; 3: the system has no IPv6.
int bindAsNobody(const char *address, bool reuseAddress, bool reusePort, int heldFd = -1, int releaseFd = -1)
{
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return 2;
    const bool v6 = std::strchr(address, ':') != nullptr;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return v6 && errno == EAFNOSUPPORT ? 3 : 2;
    const int one = 1, zero = 0;
    if (reuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (reusePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    int bound;
    if (v6) { // dual-stack: it would receive IPv4 datagrams too
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(kPort);
        ::inet_pton(AF_INET6, address, &a.sin6_addr);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    }
    if (bound != 0)
        return errno == EADDRINUSE ? 0 : 2;
    if (heldFd >= 0) { // tell the parent, and hold the port until it lets go
        char c = 1;
        (void)!::write(heldFd, &c, 1);
        (void)!::read(releaseFd, &c, 1);
    }
    return 1;
}

} // namespace

class PortGuardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: a network namespace of its own and a process of another user");
    }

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

        const QByteArray a = address.toLatin1();
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(bindAsNobody(a.constData(), reuseAddress, reusePort));
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            QSKIP("no IPv6 on this system");
        QCOMPARE(WEXITSTATUS(status), 0); // refused: the port is ours alone
    }

    // The program binds beside another user's socket on the port as little
    // as beside another copy's, and says whose it is.
    void anotherUsersHolderIsNamed()
    {
        int held[2], release[2];
        QVERIFY(::pipe(held) == 0 && ::pipe(release) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(held[0]);
            ::close(release[1]);
            ::_exit(bindAsNobody("0.0.0.0", true, true, held[1], release[0]));
        }
        ::close(held[1]);
        ::close(release[0]);
        char c = 0;
        QCOMPARE(::read(held[0], &c, 1), ssize_t(1));

        QString why;
        auto endpoint = XPortEndpoint::claim(kPort, &why);
        ::close(release[1]); // the other user's process ends
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(held[0]);
        QVERIFY(!endpoint);
        QVERIFY2(why.startsWith(QStringLiteral("UDPポート30718は、このPCで動いている別の")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral(" (pid %1 ").arg(child)), qPrintable(why));

        // Once it is gone the port is ours.
        endpoint = XPortEndpoint::claim(kPort, &why);
        QVERIFY2(endpoint, qPrintable(why));
    }

    // A copy of the program started while this process holds the port never
    // contacts a module and names this process.
    void sameUsersSecondCopyIsRefused()
    {
        QString why;
        auto endpoint = XPortEndpoint::claim(kPort, &why);
        QVERIFY2(endpoint, qPrintable(why));
        QFile comm("/proc/self/comm");
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString self = QStringLiteral(" (pid %1 %2)").arg(::getpid()).arg(QString(comm.readAll().trimmed()));

        const BatchResult second = runBatch({"--address", "127.0.0.2"}, 60000);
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
