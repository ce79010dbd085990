// Sessions: each module's core on a thread of its own. Two sessions update
// two simulated modules at the same time in one process, each front end
// seeing only its own module; a session closed during a modal step does not
// hang.

#include "shorttiming.h"
#include "appcore.h"
#include "devsim.h"
#include "session/session.h"
#include "simfixture.h"
#include "testview.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

struct Module {
    std::unique_ptr<devsim::DeviceSimulator> sim;
    TestView view;
    std::unique_ptr<Session> session;
    std::atomic<bool> updated{false};
    qint64 firstLineMs = -1;
    qint64 finishedMs = -1;

    bool start(int index, const QElapsedTimer &clock)
    {
        devsim::SimConfig config;
        config.timeScale = 0;
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        config.address =
            QHostAddress(QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg(pid / 100 % 250 + 1).arg(10 + index));
        config.udpPort = 0;
        sim = std::make_unique<devsim::DeviceSimulator>(config);
        QString error;
        if (!sim->start(&error)) {
            qWarning("simulator: %s", qPrintable(error));
            return false;
        }
        view.onTcpIpSettings = [config, this](TcpIpParams &para, bool &) {
            para.IPMode = 0;
            para.IPAddress = config.address.toString();
            para.ClientPort = sim->tcpPort();
            return true;
        };
        view.onLogLine = [this, &clock](const QString &) {
            if (firstLineMs < 0)
                firstLineMs = clock.elapsed();
        };
        session = std::make_unique<Session>(&view);
        QObject::connect(session.get(), &Session::jobFinished, [this, &clock] { finishedMs = clock.elapsed(); });
        return true;
    }

    void findAndUpdate()
    {
        const std::uint16_t udpPort = sim->udpPort();
        session->post([this, udpPort](AppCore &core) {
            core.module().setUdpPorts(udpPort, 0);
            if (core.search().find())
                core.startUpdate();
            updated = core.lastUpdateSucceeded();
        });
    }
};

} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void twoModulesAtTheSameTime();
    void closingDuringAModalStep();
};

void TestSessions::twoModulesAtTheSameTime()
{
    QElapsedTimer clock;
    clock.start();
    Module a, b;
    QVERIFY(a.start(0, clock));
    QVERIFY(b.start(1, clock));
    a.findAndUpdate();
    b.findAndUpdate();
    // This thread only serves the simulators and the two front ends.
    QTRY_VERIFY_WITH_TIMEOUT(!a.session->busy() && !b.session->busy(), 120000);

    for (Module *m : {&a, &b}) {
        QVERIFY2(m->updated, qPrintable(m->view.log.join('\n')));
        QCOMPARE(m->view.resultStatus, QStringLiteral("OK"));
        QCOMPARE(m->view.resultEvents.last(), QStringLiteral("finish"));
        QVERIFY(m->view.has(QStringLiteral("ROM Verision : VER2.00  ")));
        QCOMPARE(m->view.tcpIpDialogCount, 1);
        QVERIFY(!m->sim->inBootProgram());
        QCOMPARE(m->sim->flash().left(0x3C000), StandInImage().left(0x3C000));
    }
    // Each ran while the other did: neither waited for the other to end.
    QVERIFY(a.firstLineMs < b.finishedMs);
    QVERIFY(b.firstLineMs < a.finishedMs);
}

void TestSessions::closingDuringAModalStep()
{
    TestView view;
    int shown = 0;
    view.onMessage = [&](MessageKind, const QString &) { ++shown; };
    auto session = std::make_unique<Session>(&view);
    std::atomic<bool> returned{false};
    session->post([&](AppCore &core) {
        core.view()->appendLogLine(QStringLiteral("before"));
        core.view()->showMessage(MessageKind::Error, QStringLiteral("never answered"));
        returned = true;
    });
    // Give the job time to reach its message box, then close the session
    // without ever letting this thread answer it.
    QThread::msleep(200);
    session.reset();
    QVERIFY(returned);
    QCoreApplication::processEvents();
    QCOMPARE(shown, 0);
    QVERIFY(view.log.isEmpty()); // what was queued went with the session
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
