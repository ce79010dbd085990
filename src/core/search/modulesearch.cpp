// The search for the R/W module at start-up: ask for the X-Port's address,
// find the serial speed the module answers at, check its model.

#include "core/search/modulesearch.h"

#include "core/module/modulecontext.h"
#include "core/xport/xportexchange.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstring>

namespace {

const char kPleaseWaitCaption[] = "しばらくお待ちください";
const char kPleaseWaitLabel[] = "------- Check ZP4 R/W ----------";
const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";
const char kCheckConnection[] = "R/Wの接続を確認してください。";
const char kUnsupported[] = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";
const char kStopped[] = "中断しました。";
const char kRewriteMode[] = "再書き込みモードで、ファームのアップデートを実行します。";
const char kSupportedModel[] = "B460"; // the reply pads it with blanks (or zero bytes) to nine

// Order in which the speeds are tried: the firmware's usual speed first.
// 57,600 bit/s is never used by the module and is not tried.
constexpr int kSearchOrder[] = {Speed19200, Speed38400, Speed9600, Speed115200};

// How a try is shown: the please-wait text followed by the speed.
QString speedLabel(int speedIndex)
{
    const SerialSpeed *s = serialSpeedAt(speedIndex);
    return QString::fromLatin1(s ? s->label : serialSpeedAt(Speed115200)->label);
}

// Clears the running flag however the search ends, so a deferred close of
// a front end can go ahead.
class RunningFlag {
public:
    explicit RunningFlag(bool &flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }

private:
    bool &flag_;
};

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace

// The whole text counts: comparing only up to the first zero byte let "B",
// "B4" or "B46" pass as this model, and another model's module would get
// the program-mode guard and this model's firmware. No text at all is no
// model we know.
bool isSupportedModel(const char *model, int length)
{
    if (!model || length < 0)
        return false;
    while (length > 0 && (model[length - 1] == ' ' || model[length - 1] == '\0'))
        --length;
    return std::size_t(length) == std::strlen(kSupportedModel) && std::memcmp(model, kSupportedModel, length) == 0;
}

bool ModuleSearch::find(Occasion occasion)
{
    RunningFlag running(running_);
    stopped_ = false;
    module_.clearStop();
    CoreEvents *events = module_.events();
    const QString caption = QString::fromUtf8(kPleaseWaitCaption);
    const QString label = QString::fromUtf8(kPleaseWaitLabel);
    auto emitStage = [&](SearchEvent::Stage stage, bool shown = false, const QString &reason = QString()) {
        if (!events)
            return;
        SearchEvent e;
        e.stage = stage;
        e.caption = caption;
        e.text = label;
        e.shown = shown;
        e.rewriteMode = rewriteMode_;
        e.reason = reason;
        emit events->searchEvent(e);
    };

    bool found = false;
    bool searchShown = false;
    bool cancelled = false;
    CoreRequest step(CoreRequest::TcpIpSettings);
    step.params = module_.tcpIp();
    step.rewriteMode = rewriteMode_;
    const RequestAnswer answer = events ? events->ask(step) : RequestAnswer{};
    if (answer.accepted) {
        rewriteMode_ = answer.rewriteMode;
        module_.setTcpIp(answer.params);
        // Another copy of the program on this machine owns the X-Port's
        // UDP port: searching would only disturb its work.
        QString why;
        if (!module_.claimUdpPort(&why)) {
            log(QStringLiteral("接続エラー"), true);
            errorMessage_ = why;
            log(errorMessage_, true);
            updateEnabled_ = false;
            emitStage(SearchEvent::Refused, false, errorMessage_);
            showErrorMessage();
            log(QString(), true);
            return false;
        }
        underWay_ = true;
        processEvents();
        emitStage(SearchEvent::Started, true);
        searchShown = true;
        found = rewriteMode_ ? true : searchSpeed(true, false);
    } else if (occasion == Occasion::Again) {
        // The user thought better of it: the module, the verdict and the
        // rewrite mode stay as they were.
        emitStage(SearchEvent::Cancelled);
        return false;
    } else {
        if (events)
            rewriteMode_ = answer.rewriteMode;
        cancelled = true;
        emitStage(SearchEvent::Cancelled);
    }

    if (found && !stopped_)
        checkModule();
    underWay_ = false;
    if (stopped_) {
        // Nothing was written; the link is down and the front end may ask
        // for another search.
        found = false;
        updateEnabled_ = false;
        errorMessage_ = QString::fromUtf8(kNotFound);
        log(QString::fromUtf8(kStopped), true);
        emitStage(SearchEvent::NotFound, false, QString::fromUtf8(kStopped));
    } else if (!found && module_.xportAnswerDisputed()) {
        // Not that no module is there: whether one is cannot be told.
        errorMessage_ = xportImpersonatedText(module_.tcpIp().ipAddress);
        log(errorMessage_, true);
        updateEnabled_ = false;
        emitStage(SearchEvent::Refused, false, errorMessage_);
        showErrorMessage();
    } else if (!found) {
        errorMessage_ = QString::fromUtf8(kNotFound);
        log(errorMessage_, true);
        log(QString::fromUtf8(kCheckConnection), true);
        // A module that a failed update left in its boot program does not
        // answer the search; the front end says how to recover it.
        if (!cancelled && !notFoundHint_.isEmpty())
            log(notFoundHint_, true);
        updateEnabled_ = false;
        emitStage(SearchEvent::NotFound, false, errorMessage_);
        // After a cancel the program is on its way out: no box to click away.
        if (!cancelled)
            showErrorMessage();
    }
    log(QString(), true);
    module_.clearStop();

    emitStage(SearchEvent::Ended, searchShown);
    return found;
}

void ModuleSearch::stop()
{
    if (!underWay_ || stopped_)
        return;
    stopped_ = true;
    module_.stopWaits();
}

bool ModuleSearch::searchSpeed(bool show, bool quiet)
{
    CoreEvents *events = module_.events();
    const QString label = QString::fromUtf8(kPleaseWaitLabel);
    auto emitStage = [&](SearchEvent::Stage stage, int speed, bool found) {
        if (!events)
            return;
        SearchEvent e;
        e.stage = stage;
        e.caption = QString::fromUtf8(kPleaseWaitCaption);
        e.text = speed >= 0 ? label + speedLabel(speed) : label;
        e.speedIndex = speed;
        e.shown = show;
        e.found = found;
        e.rewriteMode = rewriteMode_;
        emit events->searchEvent(e);
    };
    bool found = false;
    emitStage(SearchEvent::SpeedSearch, -1, false);
    processEvents();

    int answered = -1;
    for (const int speed : kSearchOrder) {
        processEvents();
        if (stopped_)
            break;
        emitStage(SearchEvent::TryingSpeed, speed, false);
        module_.setLinkSpeed(speed);
        // Somebody else answers for the X-Port: every speed would meet
        // him again, and no module found behind it could be updated.
        if (module_.xportAnswerDisputed())
            break;
        module_.openLink();
        found = module_.probeRw() && !stopped_;
        if (found) {
            answered = speed;
            break;
        }
    }

    if (found) {
        log(QStringLiteral("Find ZP4 R/W "), true);
        if (!quiet)
            log(QStringLiteral("Speed  : %1").arg(speedIndexToBitRate(answered)), false);
        module_.setSpeedIndex(answered);
    }
    emitStage(SearchEvent::SpeedSearchEnded, answered, found);
    return found;
}

void ModuleSearch::checkModule()
{
    CoreEvents *events = module_.events();
    auto emitStage = [&](SearchEvent::Stage stage) {
        if (!events)
            return;
        SearchEvent e;
        e.stage = stage;
        e.found = stage == SearchEvent::Found;
        e.rewriteMode = rewriteMode_;
        e.reason = errorMessage_;
        emit events->searchEvent(e);
    };
    if (rewriteMode_) {
        // Nothing was asked of the X-Port, so the speed of its line is not
        // known (a failed update leaves it at the boot program's): the
        // update moves it, as after start-up, where the index is 0.
        module_.setSpeedIndex(Speed9600);
        log(QString::fromUtf8(kRewriteMode), true);
        updateEnabled_ = true;
        errorMessage_.clear();
        emitStage(SearchEvent::Found);
        return;
    }
    const bool answered = module_.readRomVersion(false);
    // A stop ends the reads as failures; the caller says what happened.
    if (stopped_)
        return;
    if (answered) {
        const bool supported = checkModelName(true);
        if (stopped_)
            return;
        if (supported) {
            updateEnabled_ = true;
            emitStage(SearchEvent::Found);
        } else {
            errorMessage_ = QString::fromUtf8(kUnsupported);
            updateEnabled_ = false;
            emitStage(SearchEvent::Refused);
            showErrorMessage();
        }
        return;
    }
    updateEnabled_ = false;
    errorMessage_ = QString::fromUtf8(kNotFound);
    log(errorMessage_, true);
    log(QString::fromUtf8(kCheckConnection), true);
    emitStage(SearchEvent::NotFound);
}

bool ModuleSearch::checkModelName(bool show)
{
    if (!module_.readModelName(show))
        return false;
    return isSupportedModel(module_.modelName(), RwProtocol::TextLength);
}

void ModuleSearch::showErrorMessage()
{
    if (CoreEvents *events = module_.events())
        events->showMessage(MessageKind::Error, errorMessage_);
}

void ModuleSearch::setVerdict(bool updateEnabled, const QString &errorMessage)
{
    updateEnabled_ = updateEnabled;
    errorMessage_ = errorMessage;
}

void ModuleSearch::log(const QString &text, bool force) { module_.addLog(text, force); }
