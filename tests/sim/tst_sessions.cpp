// Sessions: each module's core on a thread of its own, commands in and
// events out. Two sessions update two simulated modules at the same time in
// one process, each front end seeing only its own module; the events of one
// update arrive in the sequence's order; an interrupt fails the row it lands
// in; a request is declined when nobody listens and cancelled when the
// session goes.

#include "shorttiming.h"
#include "devsim.h"
#include "eventwait.h"
#include "core/session/session.h"
#include "simfixture.h"
#include "testview.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include "testmain.h"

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
            para.ipMode = 0;
            para.ipAddress = config.address.toString();
            para.clientPort = sim->tcpPort();
            return true;
        };
        view.onLogLine = [this, &clock](const QString &) {
            if (firstLineMs < 0)
                firstLineMs = clock.elapsed();
        };
        session = std::make_unique<Session>();
        view.record(session->events());
        QObject::connect(session.get(), &Session::jobFinished, [this, &clock] { finishedMs = clock.elapsed(); });
        return true;
    }

    void findAndUpdate()
    {
        const std::uint16_t udpPort = sim->udpPort();
        session->setUdpPorts(udpPort, 0);
        session->findModule([this](const CoreStatus &found) {
            if (found.updateEnabled)
                session->startUpdate(UpdateOrder(), [this](const CoreStatus &s) { updated = s.lastUpdateOk; });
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
    void eventsOfOneUpdate();
    void interruptedUpdate();
    void requestWithoutListenerIsDeclined();
    void requestCancelledWhenTheSessionGoes();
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
    QVERIFY(WaitUntil([&] { return !a.session->busy() && !b.session->busy(); }, 120000));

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

namespace {

const char *PhaseName(UpdatePhaseId id)
{
    switch (id) {
    case UpdatePhaseId::ProgramMode: return "program-mode";
    case UpdatePhaseId::Setup: return "setup";
    case UpdatePhaseId::IdCheck: return "id-check";
    case UpdatePhaseId::Erase: return "erase";
    case UpdatePhaseId::Write: return "write";
    case UpdatePhaseId::Check: return "check";
    case UpdatePhaseId::Restart: return "restart";
    }
    return "?";
}

// The update's events in the order they arrived, one entry each; a run of
// progress events of one phase is one entry.
struct UpdateTrace {
    QStringList entries;
    QObject context;

    explicit UpdateTrace(const CoreEvents &events)
    {
        QObject::connect(&events, &CoreEvents::updateEvent, &context, [this](const UpdateEvent &e) {
            entries << (e.stage == UpdateEvent::Started ? "started" : "finished");
        });
        QObject::connect(&events, &CoreEvents::phaseEvent, &context, [this](const PhaseEvent &e) {
            entries << QStringLiteral("%1 %2").arg(PhaseName(e.phase), e.started ? "begins" : e.ok ? "ok" : "NG");
        });
        QObject::connect(&events, &CoreEvents::progress, &context, [this](const ProgressEvent &e) {
            const QString entry = QStringLiteral("%1 progress").arg(PhaseName(e.phase));
            if (entries.isEmpty() || entries.last() != entry)
                entries << entry;
        });
        QObject::connect(&events, &CoreEvents::verdict, &context, [this](const Verdict &v) {
            entries << QStringLiteral("verdict %1%2").arg(v.ok ? "OK" : "NG", v.flashProved ? " proved" : "");
        });
    }
};

} // namespace

void TestSessions::eventsOfOneUpdate()
{
    QElapsedTimer clock;
    clock.start();
    Module m;
    QVERIFY(m.start(0, clock));
    UpdateTrace trace(m.session->events());
    m.findAndUpdate();
    QVERIFY(WaitUntil([&] { return !m.session->busy(); }, 120000));
    QVERIFY2(m.updated, qPrintable(m.view.log.join('\n')));

    // Every row begins and passes in the table's order, the engine's rows
    // with their progress inside them, then the verdict, then the end.
    const QStringList expected{"started",
                               "program-mode begins", "program-mode ok",
                               "setup begins", "setup ok",
                               "id-check begins", "id-check ok",
                               "erase begins", "erase progress", "erase ok",
                               "write begins", "write progress", "write ok",
                               "check begins", "check ok",
                               "restart begins", "restart ok",
                               "verdict OK proved", "finished"};
    QCOMPARE(trace.entries, expected);
    QCOMPARE(m.view.verdicts.size(), 1);
    QCOMPARE(m.view.verdicts.first().failedStep, UpdateStep::None);
    QVERIFY(m.view.verdicts.first().advice.isEmpty());
}

void TestSessions::interruptedUpdate()
{
    QElapsedTimer clock;
    clock.start();
    Module m;
    QVERIFY(m.start(0, clock));
    UpdateTrace updateTrace(m.session->events());
    QObject context;
    // As the batch front end does on Ctrl+C, once the erasure has begun.
    std::optional<Session::AbortOutcome> outcome;
    QObject::connect(&m.session->events(), &CoreEvents::phaseEvent, &context, [&](const PhaseEvent &e) {
        if (e.started && e.phase == UpdatePhaseId::Erase && !outcome)
            m.session->abort([&outcome](Session::AbortOutcome o) { outcome = o; });
    });
    m.findAndUpdate();
    QVERIFY(WaitUntil([&] { return !m.session->busy() && outcome; }, 120000));
    QCOMPARE(*outcome, Session::AbortOutcome::Aborting);
    QVERIFY(!m.updated);

    // The row the interrupt landed in failed, no row began after it, and the
    // verdict names it without claiming the flash.
    const QStringList &trace = updateTrace.entries;
    const int failed = int(trace.indexOf(QRegularExpression(QStringLiteral("[a-z-]+ NG"))));
    QVERIFY2(failed > 0, qPrintable(trace.join(", ")));
    QCOMPARE(trace.mid(failed + 1), (QStringList{"verdict NG", "finished"}));
    const Verdict v = m.view.verdicts.value(0);
    QVERIFY(!v.ok);
    QVERIFY(!v.flashProved);
    QVERIFY(v.failedStep == UpdateStep::Erase || v.failedStep == UpdateStep::Write
            || v.failedStep == UpdateStep::Check);
    QCOMPARE(trace.at(failed).section(' ', 0, 0), QString::fromLatin1(PhaseName(UpdatePhaseId(int(v.failedStep) - 1))));
    QVERIFY(!v.advice.isEmpty());
    QCOMPARE(m.view.log.count(QStringLiteral("NG: 中断されました")), 1);
    // Once the verdict is out an interrupt changes nothing.
    outcome.reset();
    m.session->abort([&outcome](Session::AbortOutcome o) { outcome = o; });
    QVERIFY(WaitUntil([&] { return outcome.has_value(); }, 10000));
    QCOMPARE(*outcome, Session::AbortOutcome::NotStarted);
}

void TestSessions::requestWithoutListenerIsDeclined()
{
    // Nobody answers the TCP/IP step: it is declined as a Cancel, and the
    // command still ends.
    Session session;
    QList<SearchEvent::Stage> stages;
    QObject::connect(&session.events(), &CoreEvents::searchEvent, &session,
                     [&stages](const SearchEvent &e) { stages << e.stage; });
    std::optional<CoreStatus> found;
    session.findModule([&found](const CoreStatus &s) { found = s; });
    QVERIFY(WaitUntil([&] { return found.has_value(); }, 10000));
    QVERIFY(!found->updateEnabled);
    QVERIFY(stages.contains(SearchEvent::Cancelled));
}

void TestSessions::requestCancelledWhenTheSessionGoes()
{
    // The front end holds the TCP/IP step and never answers it; closing the
    // session must not wait for it.
    auto session = std::make_unique<Session>();
    std::optional<CoreRequest> held;
    QObject context;
    QObject::connect(&session->events(), &CoreEvents::request, &context,
                     [&held](const CoreRequest &r) { held = r; });
    bool done = false;
    session->findModule([&done](const CoreStatus &) { done = true; });
    QVERIFY(WaitUntil([&] { return held.has_value(); }, 10000));
    QCOMPARE(held->kind, CoreRequest::TcpIpSettings);
    QElapsedTimer closing;
    closing.start();
    session.reset();
    QVERIFY(closing.elapsed() < 5000);
    QCoreApplication::processEvents();
    QVERIFY(!done); // what was queued went with the session
    QVERIFY(!held->answered());
    // A late answer reaches nobody and harms nothing.
    held->acknowledge();
}

ZP4_TEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
