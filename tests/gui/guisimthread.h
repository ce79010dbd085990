#pragma once
// A device simulator on a thread of its own, for the window tests.
//
// An in-process simulator on the test's thread answers only when that
// thread runs its event loop: while a test waits in QTest::qWaitFor (which
// sleeps between its looks), paints a window or is held back by a loaded
// machine, every reply comes late, and a pause of the program that is also
// a window (the matching's zeros, the X-Port's restart) may close before the
// module has answered. On a thread of its own the module answers as soon as
// the bytes arrive, whatever the window's thread is doing, so the tests can
// run short pauses (shorttiming.h).
//
// Every call goes to the simulator's thread and waits there for its answer
// (ThreadHandover::callBlocking), so the test reads the module's state as
// the module itself sees it, between two of its steps.

#include "devsim.h"
#include "core/threadhandover.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

namespace GuiTest {

class SimThread {
public:
    explicit SimThread(const devsim::SimConfig &config)
    {
        thread_.setObjectName(QStringLiteral("simulator"));
        thread_.start();
        anchor_.moveToThread(&thread_);
        run([this, config] { sim_ = std::make_unique<devsim::DeviceSimulator>(config); });
    }
    ~SimThread()
    {
        QThread *home = QCoreApplication::instance()->thread();
        run([this, home] {
            sim_.reset();
            anchor_.moveToThread(home); // an object is moved from its own thread
        });
        thread_.quit();
        thread_.wait();
    }
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    // Runs f(simulator) on the simulator's thread and returns its result.
    template <typename F>
    auto call(F f) -> std::invoke_result_t<F, devsim::DeviceSimulator &>
    {
        using R = std::invoke_result_t<F, devsim::DeviceSimulator &>;
        if constexpr (std::is_void_v<R>) {
            run([this, f] { f(*sim_); });
        } else {
            R result{};
            R *out = &result;
            run([this, f, out] { *out = f(*sim_); });
            return result;
        }
    }

    // The simulator's own calls that the tests make.
    bool start(QString *error = nullptr)
    {
        return call([error](devsim::DeviceSimulator &s) { return s.start(error); });
    }
    void addFault(const devsim::FaultRule &rule)
    {
        call([rule](devsim::DeviceSimulator &s) { s.addFault(rule); });
    }
    void clearFaults() { call([](devsim::DeviceSimulator &s) { s.clearFaults(); }); }
    void powerCycle() { call([](devsim::DeviceSimulator &s) { s.powerCycle(); }); }
    QByteArray flash() { return call([](devsim::DeviceSimulator &s) { return s.flash(); }); }
    devsim::ModuleState moduleState() { return call([](devsim::DeviceSimulator &s) { return s.moduleState(); }); }
    devsim::Counters counters() { return call([](devsim::DeviceSimulator &s) { return s.counters(); }); }
    int tcpConnections() { return call([](devsim::DeviceSimulator &s) { return s.tcpConnections(); }); }
    int udpDatagrams() { return call([](devsim::DeviceSimulator &s) { return s.udpDatagrams(); }); }
    std::uint16_t tcpPort() { return call([](devsim::DeviceSimulator &s) { return s.tcpPort(); }); }
    std::uint16_t udpPort() { return call([](devsim::DeviceSimulator &s) { return s.udpPort(); }); }

private:
    template <typename F>
    void run(F f)
    {
        ThreadHandover::callBlocking(&anchor_, std::move(f));
    }

    QThread thread_;
    QObject anchor_; // the simulator's thread's context for the calls
    std::unique_ptr<devsim::DeviceSimulator> sim_;
};

} // namespace GuiTest
