#include "core/session/session.h"

#include "core/appcore.h"
#include "core/engineering/bootcommandmenu.h"
#include "core/threadhandover.h"

#include <QMetaObject>

namespace {

// `signal` of `from` re-emitted by `to` on `to`'s thread. Posted from the
// emitting thread as an explicit hand-over rather than through a queued
// connection, so that a thread sanitizer sees the value pass (see
// threadhandover.h); all of them go through the one queue, in the order
// they were made.
template <typename Value>
void forward(CoreEvents *from, void (CoreEvents::*signal)(const Value &), CoreEvents *to)
{
    QObject::connect(from, signal, from, [to, signal](const Value &value) {
        ThreadHandover::post(to, [to, signal, value] { emit (to->*signal)(value); });
    }, Qt::DirectConnection);
}

// Every signal of `from` re-emitted by `to`, on `to`'s thread in the order
// they were made.
void relay(CoreEvents *from, CoreEvents *to)
{
    forward(from, &CoreEvents::logLine, to);
    forward(from, &CoreEvents::statusText, to);
    forward(from, &CoreEvents::searchEvent, to);
    forward(from, &CoreEvents::updateEvent, to);
    forward(from, &CoreEvents::phaseEvent, to);
    forward(from, &CoreEvents::progress, to);
    forward(from, &CoreEvents::verdict, to);
    // A request nobody here listens to gets no answer: it is declined, as
    // a cancelled one is, rather than holding the core for ever.
    QObject::connect(from, &CoreEvents::request, from, [to](const CoreRequest &request) {
        ThreadHandover::post(to, [to, req = request] {
            if (to->hasRequestReceivers() && !to->requestsCancelled())
                emit to->request(req);
            if (!to->hasRequestReceivers() || to->requestsCancelled()) {
                RequestAnswer declined;
                declined.params = req.params;
                declined.rewriteMode = req.rewriteMode;
                req.answer(declined);
            }
        });
    }, Qt::DirectConnection);
}

} // namespace

Session::Session(QObject *parent) : QObject(parent)
{
    CoreEvents::registerTypes();
    thread_.setObjectName(QStringLiteral("session"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The thread's last writes are seen once wait() has returned.
    connect(&thread_, &QThread::finished, &thread_, [this] { ThreadHandover::release(&thread_); },
            Qt::DirectConnection);
    thread_.start();
    ThreadHandover::callBlocking(worker_, [this] {
        back_ = new CoreEvents;
        back_->setWaitsForAnswers(true);
        relay(back_, &front_);
        core_ = new AppCore(back_);
    });
}

Session::~Session()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.clear();
    }
    // Requests waiting now or later are declined; what is still queued to
    // this thread goes with the session.
    back_->cancelRequests();
    front_.cancelRequests();
    // Runs in the session's thread at the running job's next wait (or at
    // once when idle): the job ends at its next step. As with abort(), the
    // link is cut too, so a running step (the whole image's programming)
    // fails at its next wait instead of being carried on to its end.
    ThreadHandover::post(worker_, [this] {
        if (core_ && core_->requestAbort())
            core_->module().link().abort();
    });
    // Once no job runs: the core goes, then the thread.
    post([this](AppCore &) {
        delete core_;
        core_ = nullptr;
        delete back_;
        back_ = nullptr;
        thread_.quit();
    }, {});
    thread_.wait();
    ThreadHandover::acquire(&thread_);
}

void Session::post(Job job, Done done)
{
    ++pending_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The state goes back queued behind everything the job told.
        jobs_.enqueue([this, job = std::move(job), done = std::move(done)](AppCore &core) {
            job(core);
            ThreadHandover::post(this, [this, done, status = core_ ? core.status() : CoreStatus()] {
                --pending_;
                if (done)
                    done(status);
                emit jobFinished();
            });
        });
    }
    ThreadHandover::post(worker_, [this] { runJobs(); });
}

void Session::runJobs()
{
    // Called again from a wait inside a running job, it leaves the new job
    // queued for the loop below.
    if (running_)
        return;
    running_ = true;
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.isEmpty())
                break;
            job = jobs_.dequeue();
        }
        if (core_)
            job(*core_);
    }
    running_ = false;
}

void Session::findModule(Done done)
{
    post([](AppCore &core) { core.findModule(); }, std::move(done));
}

void Session::findModuleAgain(Done done)
{
    post([](AppCore &core) { core.search().find(ModuleSearch::Occasion::Again); }, std::move(done));
}

void Session::stopSearch()
{
    ThreadHandover::post(worker_, [this] {
        if (core_)
            core_->search().stop();
    });
}

void Session::startUpdate(const UpdateOrder &order, Done done)
{
    post([order](AppCore &core) {
        core.setUpdateHeld(false);
        core.clearUpdateRan();
        if (order.agreed) {
            // Only the image the user agreed to, should anything have
            // replaced it meanwhile.
            if (!core.lastLoadFailed() || core.image().fileName() != order.agreed->name
                || core.image().crc() != order.agreed->crc) {
                core.addLog(QStringLiteral("アップデートを中止しました。"), true);
                return;
            }
            core.acceptKeptImage();
        } else if (order.holdKeptImage && core.updateEnabled() && core.lastLoadFailed() && core.image().loaded()) {
            core.setUpdateHeld(true);
            return;
        }
        core.startUpdate();
    }, std::move(done));
}

void Session::loadImageFile(const QString &path, Done done)
{
    post([path](AppCore &core) { core.loadDroppedFile(path); }, std::move(done));
}

void Session::setImage(const FirmwareImage &image, const QString &logLine, Done done)
{
    post([image, logLine](AppCore &core) {
        core.image() = image;
        if (!logLine.isEmpty())
            core.addLog(logLine, true);
    }, std::move(done));
}

void Session::readImage(std::function<void(const FirmwareImage &)> done)
{
    auto image = std::make_shared<std::optional<FirmwareImage>>();
    post([image](AppCore &core) { image->emplace(core.image()); },
         [image, done = std::move(done)](const CoreStatus &) {
             if (done && image->has_value())
                 done(**image);
         });
}

void Session::readRomVersion(Done done)
{
    post([](AppCore &core) { core.readRomVersion(); }, std::move(done));
}

void Session::enterBootMode(Done done)
{
    post([](AppCore &core) { core.enterBootMode(); }, std::move(done));
}

void Session::closeLink(Done done)
{
    post([](AppCore &core) { core.closeLink(); }, std::move(done));
}

void Session::readSettings(std::function<void(const CoreSettings &)> done)
{
    auto settings = std::make_shared<CoreSettings>();
    post([settings](AppCore &core) { *settings = core.settings(); },
         [settings, done = std::move(done)](const CoreStatus &) {
             if (done)
                 done(*settings);
         });
}

void Session::applySettings(const CoreSettings &settings, Done done)
{
    post([settings](AppCore &core) { core.applySettings(settings); }, std::move(done));
}

void Session::setDisplay(const DisplayFlags &flags, Done done)
{
    post([flags](AppCore &core) { core.setDisplay(flags); }, std::move(done));
}

void Session::setSearchNotFoundHint(const QString &hint)
{
    post([hint](AppCore &core) { core.search().setNotFoundHint(hint); }, {});
}

void Session::setUdpPorts(std::uint16_t xportPort, std::uint16_t localPort, Done done)
{
    post([xportPort, localPort](AppCore &core) { core.module().setUdpPorts(xportPort, localPort); },
         std::move(done));
}

void Session::runBootCommand(BootCommand command, Done done)
{
    post([command](AppCore &core) {
        if (!command)
            return;
        BootCommandMenu commands(core.module(), core.settings().cpuProgram);
        (commands.*command)();
    }, std::move(done));
}

void Session::queryXPortMac(const QString &address, Done done)
{
    post([address](AppCore &core) { core.setXPortMac(core.module().queryXPortMac(address)); }, std::move(done));
}

void Session::addLog(const QString &text, bool force, Done done)
{
    post([text, force](AppCore &core) { core.addLog(text, force); }, std::move(done));
}

void Session::setSearchVerdict(bool updateEnabled, const QString &errorMessage, Done done)
{
    post([updateEnabled, errorMessage](AppCore &core) { core.search().setVerdict(updateEnabled, errorMessage); },
         std::move(done));
}

void Session::status(Done done)
{
    post([](AppCore &) {}, std::move(done));
}

void Session::abort(std::function<void(AbortOutcome)> done)
{
    ThreadHandover::post(worker_, [this, done] {
        if (!core_)
            return;
        AbortOutcome outcome = AbortOutcome::TooLate;
        if (core_->requestAbort()) {
            core_->module().link().abort();
            outcome = AbortOutcome::Aborting;
        } else if (!core_->updateRunning()) {
            // Nothing was written, and nothing will be: an update command
            // still queued behind the running one is refused.
            core_->refuseUpdates();
            outcome = AbortOutcome::NotStarted;
        }
        if (done)
            ThreadHandover::post(this, [done, outcome] { done(outcome); });
    });
}
