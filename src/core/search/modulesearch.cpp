// The search for the R/W module at start-up: ask for the X-Port's address,
// find the serial speed the module answers at, check its model.

#include "modulesearch.h"

#include "../module/modulecontext.h"
#include "../view.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstring>

namespace {

const char kPleaseWaitCaption[] = "しばらくお待ちください";
const char kPleaseWaitLabel[] = "------- Check ZP4 R/W ----------";
const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";
const char kCheckConnection[] = "R/Wの接続を確認してください。";
const char kUnsupported[] = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";
const char kRewriteMode[] = "再書き込みモードで、ファームのアップデートを実行します。";
const char kSupportedModel[] = "B460"; // the reply pads it with blanks (or zero bytes) to nine

// Order in which the speeds are tried: the firmware's usual speed first.
// 57,600 bit/s is never used by the module and is not tried.
constexpr int kSearchOrder[] = {Speed19200, Speed38400, Speed9600, Speed115200};

// How a try is shown: the please-wait text followed by the speed.
QString SpeedLabel(int speedIndex)
{
    const SerialSpeed *s = SerialSpeedAt(speedIndex);
    return QString::fromLatin1(s ? s->label : SerialSpeedAt(Speed115200)->label);
}

// Clears the running flag however the search ends, so a deferred close of
// the main window can go ahead.
struct RunningFlag {
    explicit RunningFlag(bool &flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    bool &flag_;
};

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace

// The whole text counts: comparing only up to the first zero byte let "B",
// "B4" or "B46" pass as this model, and another model's module would get
// the program-mode guard and this model's firmware. No text at all is no
// model we know.
bool IsSupportedModel(const char *model, int length)
{
    if (!model || length < 0)
        return false;
    while (length > 0 && (model[length - 1] == ' ' || model[length - 1] == '\0'))
        --length;
    return std::size_t(length) == std::strlen(kSupportedModel) && std::memcmp(model, kSupportedModel, length) == 0;
}

bool ModuleSearch::find()
{
    RunningFlag running(running_);
    IView *view = view_;
    const QString caption = QString::fromUtf8(kPleaseWaitCaption);
    const QString label = QString::fromUtf8(kPleaseWaitLabel);

    bool found = false;
    bool searchGaugeShown = false;
    bool cancelled = false;
    TcpIpParams para = module_.tcpIp();
    bool rewrite = rewriteMode_;
    if (view && view->runTcpIpSettings(para, rewrite)) {
        rewriteMode_ = rewrite;
        module_.setTcpIp(para);
        // Another copy of the program on this machine owns the X-Port's
        // UDP port: searching would only disturb its work.
        QString why;
        if (!module_.claimUdpPort(&why)) {
            log(QStringLiteral("接続エラー"), true);
            errorMessage_ = why;
            log(errorMessage_, true);
            updateEnabled_ = false;
            showErrorMessage();
            log(QString(), true);
            return false;
        }
        view->setStatusText(label);
        processEvents();
        view->showPleaseWait(PleaseWaitId::Search, caption, label, false);
        searchGaugeShown = true;
        found = rewriteMode_ ? true : searchSpeed(true, false);
        // The search empties the status bar when it ends; rewrite mode
        // skips it, so the text must not outlive the step here.
        if (rewriteMode_)
            view->setStatusText(QString());
    } else {
        rewriteMode_ = rewrite;
        cancelled = true;
        if (view)
            view->closeMainWindow();
    }

    if (found) {
        checkModule();
    } else {
        errorMessage_ = QString::fromUtf8(kNotFound);
        log(errorMessage_, true);
        log(QString::fromUtf8(kCheckConnection), true);
        // A module that a failed update left in its boot program does not
        // answer the search; the front end says how to recover it.
        if (!cancelled && view) {
            const QString hint = view->searchNotFoundHint();
            if (!hint.isEmpty())
                log(hint, true);
        }
        updateEnabled_ = false;
        // After a cancel the program is on its way out: no box to click away.
        if (!cancelled)
            showErrorMessage();
    }
    log(QString(), true);

    if (searchGaugeShown && view)
        view->closePleaseWait(PleaseWaitId::Search);
    return found;
}

bool ModuleSearch::searchSpeed(bool show, bool quiet)
{
    IView *view = view_;
    const QString label = QString::fromUtf8(kPleaseWaitLabel);
    bool found = false;
    if (show && view) {
        view->showPleaseWait(PleaseWaitId::Speed, QString::fromUtf8(kPleaseWaitCaption), label, true);
        view->setStatusText(label);
        processEvents();
    }
    processEvents();

    int answered = -1;
    for (const int speed : kSearchOrder) {
        processEvents();
        if (view)
            view->showSearchSpeed(label + SpeedLabel(speed));
        module_.setLinkSpeed(speed);
        module_.openLink();
        found = module_.probeRw();
        if (found) {
            answered = speed;
            break;
        }
    }

    if (found) {
        log(QStringLiteral("Find ZP4 R/W "), true);
        if (!quiet)
            log(QStringLiteral("Speed  : %1").arg(SpeedIndexToBitRate(answered)), false);
        module_.setSpeedIndex(answered);
    }
    if (view) {
        view->setStatusText(QString());
        if (show)
            view->closePleaseWait(PleaseWaitId::Speed);
    }
    return found;
}

void ModuleSearch::checkModule()
{
    if (rewriteMode_) {
        log(QString::fromUtf8(kRewriteMode), true);
        updateEnabled_ = true;
        errorMessage_.clear();
        return;
    }
    if (module_.readRomVersion(false)) {
        if (checkModelName(true)) {
            updateEnabled_ = true;
        } else {
            errorMessage_ = QString::fromUtf8(kUnsupported);
            updateEnabled_ = false;
            showErrorMessage();
        }
        return;
    }
    updateEnabled_ = false;
    errorMessage_ = QString::fromUtf8(kNotFound);
    log(errorMessage_, true);
    log(QString::fromUtf8(kCheckConnection), true);
}

bool ModuleSearch::checkModelName(bool show)
{
    if (!module_.readModelName(show))
        return false;
    return IsSupportedModel(module_.modelName(), RwProtocol::TextLength);
}

void ModuleSearch::showErrorMessage()
{
    if (view_)
        view_->showMessage(MessageKind::Error, errorMessage_);
}

void ModuleSearch::setVerdict(bool updateEnabled, const QString &errorMessage)
{
    updateEnabled_ = updateEnabled;
    errorMessage_ = errorMessage;
}

void ModuleSearch::log(const QString &text, bool force) { module_.addLog(text, force); }
