#pragma once
// Session: one module's program core (its settings, link, protocols, search
// and update) on a worker thread of its own, with its own event loop. A
// front end gives it commands and sees what the core tells through
// events(): the core's events arrive there as queued signals, on the
// session's owner thread, in the order they were made. A request (the
// TCP/IP step, a message box, the verdict to be read) holds the core until
// the front end has answered it; a request nobody listens to is declined.
// The front end's thread therefore never runs a protocol wait, and several
// sessions run side by side in one process.

#include "core/corestatus.h"
#include "core/engineering/bootcommandmenu.h"
#include "core/events/coreevents.h"
#include "core/image/firmwareimage.h"

#include <QObject>
#include <QQueue>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AppCore;

// The image a user agreed to write after a refused drop: the update runs
// only if the image is still that one.
struct KeptImage {
    QString name; // the file's name; empty = the built-in image
    std::uint16_t crc = 0;
};
// How an update command is to treat an image kept after a refused drop.
struct UpdateOrder {
    // Hold the update (nothing written, status().updateHeld) when the
    // last drop was refused, so that the front end can ask first.
    bool holdKeptImage = false;
    std::optional<KeptImage> agreed;
};

class Session : public QObject {
    Q_OBJECT
public:
    // What the core's state is once a command has run, on the caller's
    // thread, queued behind everything the command told.
    using Done = std::function<void(const CoreStatus &)>;

    // An interrupt's fate, decided on the session's thread.
    enum class AbortOutcome {
        Aborting,   // an update runs: it ends as a failure at its next step
        NotStarted, // no update has begun: nothing was written
        TooLate,    // the verdict has been given
    };

    explicit Session(QObject *parent = nullptr);
    // Ends a running command as a failure at its next step (a request it
    // waits in is declined), drops the commands not started, and destroys
    // the core on its own thread.
    ~Session() override;

    // The core's events, re-emitted on this object's thread.
    const CoreEvents &events() const { return front_; }

    // ---- Commands: each runs on the session's thread after the ones before
    // it, never inside another's wait; `done` follows here.
    void findModule(Done done = {});
    // The search once more, at the same or another address (a reconnect):
    // the TCP/IP step starts from the module's present target, and its
    // Cancel changes nothing.
    void findModuleAgain(Done done = {});
    // Stops a search under way at once, inside its running wait: nothing is
    // written, the search logs "中断しました。" and no module counts as
    // found. Nothing happens when no search is past its TCP/IP step.
    void stopSearch();
    void startUpdate(const UpdateOrder &order = UpdateOrder(), Done done = {});
    // A dropped file or --image: the image if the whole file is good; logs
    // what it found.
    void loadImageFile(const QString &path, Done done = {});
    // Hands the core an image read elsewhere (its bytes shared); `logLine`
    // non-empty is logged as the image's line.
    void setImage(const FirmwareImage &image, const QString &logLine, Done done = {});
    // A copy of the image an update would write (its bytes shared).
    void readImage(std::function<void(const FirmwareImage &)> done);
    void readRomVersion(Done done = {});
    void enterBootMode(Done done = {});
    void closeLink(Done done = {});
    void readSettings(std::function<void(const CoreSettings &)> done);
    void applySettings(const CoreSettings &settings, Done done = {});
    // The log options alone (batch options, the debug toggle).
    void setDisplay(const DisplayFlags &flags, Done done = {});
    // The line the search logs when it finds nothing (see ModuleSearch).
    void setSearchNotFoundHint(const QString &hint);
    // The X-Port's configuration port and our local one (tests use others).
    void setUdpPorts(std::uint16_t xportPort, std::uint16_t localPort, Done done = {});
    void runBootCommand(BootCommand command, Done done = {});
    // The X-Port's MAC address from its identity reply (status().xportMac).
    void queryXPortMac(const QString &address, Done done = {});
    // A line of the front end's own, under the core's log rule.
    void addLog(const QString &text, bool force, Done done = {});
    // Sets the search's verdict as a search would have left it, without one
    // (tests, and a front end that knows better).
    void setSearchVerdict(bool updateEnabled, const QString &errorMessage, Done done = {});
    // Nothing but the state, behind the commands before it.
    void status(Done done);

    // An interrupt: runs at once on the session's thread, inside the
    // running command's next wait (or straight away when none runs). An
    // update running is ended as a failure at its next step and its link
    // dropped; with none begun, no later update command writes anything.
    // `done` follows here behind what the core told before.
    void abort(std::function<void(AbortOutcome)> done = {});

    bool busy() const { return pending_.load() > 0; }

signals:
    // After every command, once its `done` has run.
    void jobFinished();

private:
    using Job = std::function<void(AppCore &)>;
    void post(Job job, Done done);
    void runJobs(); // on the session's thread

    CoreEvents front_;           // this thread: what the front end connects to
    CoreEvents *back_ = nullptr; // the session's thread: what the core emits into
    QThread thread_;
    QObject *worker_ = nullptr;  // lives on thread_
    AppCore *core_ = nullptr;    // made, used and destroyed on thread_
    std::mutex mutex_;           // a lock the thread sanitizer sees
    QQueue<Job> jobs_;           // under mutex_
    bool running_ = false;       // session's thread only
    std::atomic<int> pending_{0};
};
