// Every pause and time-out of a module's conversation, on the fake clock:
// with the production record each is exactly as long as its field says, a
// changed field changes it by as much, and every field of the record has a
// row here. Also the --timing overrides.

#include "core/appcore.h"
#include "fakemodule.h"
#include "core/module/modulecontext.h"
#include "testview.h"

#include <QtTest>

#include <functional>
#include <memory>
#include "testmain.h"

namespace {

// A module context on the in-memory link and X-Port.
struct Rig {
    FakeClock clock;
    std::shared_ptr<MemoryXPort> xport = std::make_shared<MemoryXPort>(clock);
    TestView view;
    EnvironmentSettings settings;
    DisplayFlags flags{true, false, false};
    MemoryLink *link; // owned by the context
    std::unique_ptr<ModuleContext> module;

    explicit Rig(const ModuleTiming &timing)
    {
        auto owned = std::make_unique<MemoryLink>(clock);
        link = owned.get();
        module = std::make_unique<ModuleContext>(nullptr, &view, settings, flags, std::move(owned));
        module->setTiming(timing);
        module->setXPortPort(xport, xport.get());
        TcpIpParams where;
        where.ipAddress = QStringLiteral("127.0.0.2");
        where.clientPort = 10001;
        module->setTcpIp(where);
        module->openLink();
    }
    std::uint32_t now() const { return clock.now(); }
};

// An update of a module whose firmware answers at 19,200 bit/s, through the
// core, on the in-memory link and X-Port.
struct UpdateRig {
    FakeClock clock;
    std::shared_ptr<MemoryXPort> xport = std::make_shared<MemoryXPort>(clock);
    TestView view;
    FakeModuleLink *link;
    std::unique_ptr<AppCore> core;

    explicit UpdateRig(const ModuleTiming &timing)
    {
        auto owned = std::make_unique<FakeModuleLink>(clock, *xport);
        link = owned.get();
        core = std::make_unique<AppCore>(&view, std::move(owned));
        ModuleContext &m = core->module();
        m.setTiming(timing);
        m.setXPortPort(xport, xport.get());
        TcpIpParams where;
        where.ipAddress = QStringLiteral("127.0.0.2");
        where.clientPort = 10001;
        m.setTcpIp(where);
        // The wait after program mode and the restart is the user's setting;
        // the record follows it.
        CoreSettings s = core->settings();
        s.resWaitTime = timing.resWaitTime;
        core->applySettings(s);
        link->crc = core->image().crc();
        m.setSpeedIndex(Speed19200);
        m.openLink();
        core->search().setVerdict(true, QString());
    }
    bool update()
    {
        core->startUpdate();
        return core->lastUpdateSucceeded();
    }
    // The first datagram the X-Port got after `ms`.
    std::uint32_t firstDatagramAfter(std::uint32_t ms) const
    {
        for (const MemoryXPort::Sent &s : xport->received())
            if (s.at > ms)
                return s.at;
        return 0;
    }
};

// What a row measures, in fake milliseconds, under a record.
using Measure = std::function<std::int64_t(const ModuleTiming &)>;

struct Row {
    const char *name; // a field of the record; a second row of a field adds " (...)"
    int production;   // the production value, written out
    Measure measure;
};

std::int64_t linkTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    rig.link->setRefuseConnect(true);
    const std::uint32_t start = rig.now();
    if (rig.module->openLink())
        return -1;
    return rig.now() - start;
}

std::int64_t bootCommandTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    const std::uint32_t start = rig.now();
    if (rig.module->boot().selectErase())
        return -1;
    return rig.now() - start;
}

std::int64_t bootEraseTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    const std::uint32_t start = rig.now();
    if (rig.module->boot().eraseBlockAt(0xFFFC0000u))
        return -1;
    return rig.now() - start;
}

std::int64_t bootMemoryReadTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    int length = 0;
    const std::uint32_t start = rig.now();
    if (rig.module->boot().readMemory(0x01, 0xFFFC0000u, 256, length, false))
        return -1;
    return rig.now() - start;
}

// Matching that nobody answers: the settle before the first 0x00, the
// interval between two.
std::int64_t bootMatchSettle(const ModuleTiming &t)
{
    Rig rig(t);
    const std::uint32_t start = rig.link->elapsed();
    rig.module->boot().matchBitRate();
    return rig.link->arrivals().isEmpty() ? -1 : std::int64_t(rig.link->arrivals().first()) - start;
}

std::int64_t bootMatchSettleAfterFailure(const ModuleTiming &t)
{
    Rig rig(t);
    rig.module->boot().matchBitRate();
    return rig.link->arrivals().size() != 30 ? -1
                                             : std::int64_t(rig.link->elapsed()) - rig.link->arrivals().last()
                                                   - t.bootMatchInterval;
}

std::int64_t bootMatchInterval(const ModuleTiming &t)
{
    Rig rig(t);
    rig.module->boot().matchBitRate();
    const auto &at = rig.link->arrivals();
    return at.size() < 2 ? -1 : std::int64_t(at[1]) - at[0];
}

// From the acknowledgement of the new bit rate to the speed switch.
std::int64_t bootUartSwitch(const ModuleTiming &t)
{
    Rig rig(t);
    rig.link->expect(10, QByteArray(1, char(Boot::Ack)));
    std::int64_t switchedAt = -1;
    rig.module->boot().setSpeedSwitch([&](int) { switchedAt = rig.link->elapsed(); });
    if (!rig.module->boot().selectNewBitRate(1152, 0, 2, 1) || rig.link->arrivals().size() < 10)
        return -1;
    return switchedAt - rig.link->arrivals().at(9); // acknowledged as its last byte came
}

std::int64_t rwCommandTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    const std::uint32_t start = rig.now();
    if (rig.module->readRomVersion(false))
        return -1;
    return rig.now() - start;
}

std::int64_t rwProgModeTimeout(const ModuleTiming &t)
{
    Rig rig(t);
    const std::uint32_t start = rig.now();
    if (rig.module->rw().setProgMode())
        return -1;
    return rig.now() - start;
}

// One speed change: `at` gets when the query and the write reached the
// X-Port, `end` when the change returned.
struct SpeedChange {
    bool ok = false;
    QList<std::uint32_t> at;
    std::uint32_t end = 0;
};
SpeedChange speedChange(const ModuleTiming &t, bool answer)
{
    Rig rig(t);
    rig.xport->answerQuery = answer;
    SpeedChange c;
    const std::uint32_t start = rig.xport->elapsed();
    c.ok = rig.module->setXPortSerialSpeed(Speed115200, QStringLiteral("127.0.0.2"));
    for (const MemoryXPort::Sent &s : rig.xport->received())
        c.at.append(s.at - start);
    c.end = rig.xport->elapsed() - start;
    return c;
}

std::int64_t xportJoinPause(const ModuleTiming &t)
{
    const SpeedChange c = speedChange(t, true);
    return c.ok && c.at.size() == 2 ? c.at[0] : -1;
}

std::int64_t xportWritePause(const ModuleTiming &t)
{
    const SpeedChange c = speedChange(t, true);
    return c.ok && c.at.size() == 2 ? c.at[1] - c.at[0] : -1;
}

std::int64_t xportRestartPause(const ModuleTiming &t)
{
    const SpeedChange c = speedChange(t, true);
    return c.ok && c.at.size() == 2 ? std::int64_t(c.end) - c.at[1] - t.xportRestartTail : -1;
}

std::int64_t xportReplyTimeout(const ModuleTiming &t)
{
    const SpeedChange c = speedChange(t, false);
    return !c.ok && c.at.size() == 1 ? std::int64_t(c.end) - c.at[0] - t.xportRestartTail : -1;
}

std::int64_t xportRestartTail(const ModuleTiming &t)
{
    const SpeedChange c = speedChange(t, false);
    return !c.ok && c.at.size() == 1 ? std::int64_t(c.end) - c.at[0] - t.xportReplyTimeout : -1;
}

// From the program mode's reply to the first 0x00 of the matching.
std::int64_t resWaitAfterProgramMode(const ModuleTiming &t)
{
    UpdateRig rig(t);
    if (!rig.update() || rig.link->progModeAt.isEmpty() || rig.link->matchAt.isEmpty())
        return -1;
    return std::int64_t(rig.link->matchAt.first()) - rig.link->progModeAt.first() - t.bootMatchSettle;
}

// From the restart's reply to the speed change back to the firmware's.
std::int64_t resWaitAfterRestart(const ModuleTiming &t)
{
    UpdateRig rig(t);
    if (!rig.update() || rig.link->restartAt.isEmpty())
        return -1;
    const std::uint32_t restart = rig.link->restartAt.first() + (rig.xport->elapsed() - rig.link->elapsed());
    return std::int64_t(rig.firstDatagramAfter(restart)) - restart - t.xportJoinPause;
}

const QList<Row> &rows()
{
    static const QList<Row> table{
        {"linkTimeout", 10000, linkTimeout},
        {"bootCommandTimeout", 1000, bootCommandTimeout},
        {"bootCommandTimeout (erasure)", 1000, bootEraseTimeout},
        {"bootMemoryReadTimeout", 3000, bootMemoryReadTimeout},
        {"bootMatchSettle", 100, bootMatchSettle},
        {"bootMatchSettle (after a failed matching)", 100, bootMatchSettleAfterFailure},
        {"bootMatchInterval", 50, bootMatchInterval},
        {"bootUartSwitch", 100, bootUartSwitch},
        {"rwCommandTimeout", 1000, rwCommandTimeout},
        {"rwProgModeTimeout", 1500, rwProgModeTimeout},
        {"xportReplyTimeout", 1000, xportReplyTimeout},
        {"xportJoinPause", 200, xportJoinPause},
        {"xportWritePause", 100, xportWritePause},
        {"xportRestartPause", 1000, xportRestartPause},
        {"xportRestartTail", 200, xportRestartTail},
        {"resWaitTime (after program mode)", 1000, resWaitAfterProgramMode},
        {"resWaitTime (after the restart)", 1000, resWaitAfterRestart},
    };
    return table;
}

// The record's field a row is about.
int ModuleTiming::*memberOf(const QString &rowName)
{
    std::size_t count = 0;
    const ModuleTiming::Field *fields = ModuleTiming::fields(&count);
    const QString field = rowName.section(QLatin1Char(' '), 0, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (field == QLatin1String(fields[i].name))
            return fields[i].member;
    return nullptr;
}

} // namespace

class TestTiming : public QObject {
    Q_OBJECT
private slots:
    void everyFieldHasARow();
    void eachWaitIsAsLongAsItsField_data();
    void eachWaitIsAsLongAsItsField();
    void overrides_data();
    void overrides();
};

void TestTiming::everyFieldHasARow()
{
    std::size_t count = 0;
    const ModuleTiming::Field *fields = ModuleTiming::fields(&count);
    QCOMPARE(int(count), 14);
    for (std::size_t i = 0; i < count; ++i) {
        bool found = false;
        for (const Row &row : rows())
            found = found || memberOf(QLatin1String(row.name)) == fields[i].member;
        QVERIFY2(found, fields[i].name);
    }
}

void TestTiming::eachWaitIsAsLongAsItsField_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << i;
}

void TestTiming::eachWaitIsAsLongAsItsField()
{
    QFETCH(int, row);
    const Row &r = rows()[row];
    int ModuleTiming::*member = memberOf(QLatin1String(r.name));
    QVERIFY(member);

    // The production record: the value users get, written out above.
    const ModuleTiming production;
    QCOMPARE(production.*member, r.production);
    QCOMPARE(r.measure(production), std::int64_t(r.production));

    // The wait reads its field: another value, another wait.
    for (int changed : {r.production * 2, 30}) {
        ModuleTiming t;
        t.*member = changed;
        QCOMPARE(r.measure(t), std::int64_t(changed));
    }
}

void TestTiming::overrides_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("linkTimeout");
    QTest::addColumn<int>("resWaitTime");
    QTest::addColumn<QString>("error");
    QTest::newRow("one") << "resWaitTime=20" << true << 10000 << 20 << "";
    QTest::newRow("two, zero allowed") << "linkTimeout=0,resWaitTime=600000" << true << 0 << 600000 << "";
    QTest::newRow("unknown name") << "resWait=20" << false << 10000 << 1000 << "unknown timing \"resWait\"";
    QTest::newRow("name given twice") << "resWaitTime=20,resWaitTime=30" << false << 10000 << 1000
                                      << "timing \"resWaitTime\" given twice";
    QTest::newRow("negative") << "linkTimeout=-1" << false << 10000 << 1000
                              << "bad value \"-1\" for timing \"linkTimeout\" (0 to 600000 ms)";
    QTest::newRow("too long") << "linkTimeout=600001" << false << 10000 << 1000
                              << "bad value \"600001\" for timing \"linkTimeout\" (0 to 600000 ms)";
    QTest::newRow("not a number") << "linkTimeout=1e3" << false << 10000 << 1000
                                  << "bad value \"1e3\" for timing \"linkTimeout\" (0 to 600000 ms)";
    QTest::newRow("blank") << "linkTimeout= 5" << false << 10000 << 1000
                           << "bad value \" 5\" for timing \"linkTimeout\" (0 to 600000 ms)";
    QTest::newRow("no value") << "linkTimeout" << false << 10000 << 1000 << "expected name=ms, got \"linkTimeout\"";
    QTest::newRow("empty") << "" << false << 10000 << 1000 << "expected name=ms, got \"\"";
    // A bad item leaves the record as it was, even after good ones.
    QTest::newRow("good then bad") << "resWaitTime=20,x=1" << false << 10000 << 1000 << "unknown timing \"x\"";
}

void TestTiming::overrides()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, linkTimeout);
    QFETCH(int, resWaitTime);
    QFETCH(QString, error);
    ModuleTiming t;
    QString why;
    QCOMPARE(ModuleTiming::applyOverrides(text, t, &why), ok);
    QCOMPARE(t.linkTimeout, linkTimeout);
    QCOMPARE(t.resWaitTime, resWaitTime);
    QCOMPARE(why, error);
    // Untouched fields keep their production values.
    QCOMPARE(t.bootCommandTimeout, 1000);
}

ZP4_TEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
