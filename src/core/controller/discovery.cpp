// The search for the R/W module at start-up: ask for the X-Port's address,
// find the serial speed the module answers at, check its model.

#include "flashwrrxcont.h"
#include "../eventpump.h"
#include "../view.h"

#include <cstring>

namespace {

const char kPleaseWaitCaption[] = "しばらくお待ちください";
const char kPleaseWaitLabel[] = "------- Check ZP4 R/W ----------";
const char kNotFound[] = "R/Wモジュールが見つかりませんでした。";
const char kCheckConnection[] = "R/Wの接続を確認してください。";
const char kUnsupported[] = "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";
const char kRewriteMode[] = "再書き込みモードで、ファームのアップデートを実行します。";
const char kSupportedModel[] = "B460     "; // nine characters: the model and five blanks

// Order in which the speeds are tried: the firmware's usual speed first.
// 57,600 bit/s is never used by the module and is not tried.
constexpr int kSearchOrder[] = {Speed19200, Speed38400, Speed9600, Speed115200};

// How a try is shown: the please-wait text followed by the speed.
QString SpeedLabel(int speedIndex)
{
    switch (speedIndex) {
    case Speed9600:
        return QStringLiteral(" 9600bps");
    case Speed19200:
        return QStringLiteral(" 19.2kbps");
    case Speed38400:
        return QStringLiteral(" 38.4kbps");
    case Speed57600:
        return QStringLiteral(" 57.6kbps");
    default:
        return QStringLiteral(" 115.2kbps");
    }
}

// Clears the running flag however the search ends, so a deferred close of
// the main window can go ahead.
struct RunningFlag {
    explicit RunningFlag(bool &flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    bool &flag_;
};

} // namespace

bool TFlashWrRXCont::FindRwModule()
{
    RunningFlag running(searchRunning_);
    IView *view = View();
    const QString caption = QString::fromUtf8(kPleaseWaitCaption);
    const QString label = QString::fromUtf8(kPleaseWaitLabel);

    bool found = false;
    bool searchGaugeShown = false;
    bool cancelled = false;
    tagTCPIPPara para = TCPIPPara;
    bool rewrite = RewriteMode;
    if (view && view->runTcpIpSettings(para, rewrite)) {
        RewriteMode = rewrite;
        TCPIPPara = para;
        // Another copy of the program on this machine owns the X-Port's
        // UDP port: searching would only disturb its work.
        QString why;
        if (!ClaimUdpPort(&why)) {
            AddLog(QStringLiteral("接続エラー"), true);
            ErrorMessage = why;
            AddLog(ErrorMessage, true);
            UpdateEnabled = false;
            ShowErrorMessage();
            AddLog(QString(), true);
            return false;
        }
        view->setStatusText(label);
        EventPump::ProcessEvents();
        view->showPleaseWait(PleaseWaitId::Search, caption, label, false);
        searchGaugeShown = true;
        found = RewriteMode ? true : SearchRwSpeed(true, false);
        // The search empties the status bar when it ends; rewrite mode
        // skips it, so the text must not outlive the step here.
        if (RewriteMode)
            view->setStatusText(QString());
    } else {
        RewriteMode = rewrite;
        cancelled = true;
        if (view)
            view->closeMainWindow();
    }

    if (found) {
        CheckRwModule();
    } else {
        ErrorMessage = QString::fromUtf8(kNotFound);
        AddLog(ErrorMessage, true);
        AddLog(QString::fromUtf8(kCheckConnection), true);
        // A module that a failed update left in its boot program does not
        // answer the search; the front end says how to recover it.
        if (!cancelled && view) {
            const QString hint = view->searchNotFoundHint();
            if (!hint.isEmpty())
                AddLog(hint, true);
        }
        UpdateEnabled = false;
        // After a cancel the program is on its way out: no box to click away.
        if (!cancelled)
            ShowErrorMessage();
    }
    AddLog(QString(), true);

    if (searchGaugeShown && view)
        view->closePleaseWait(PleaseWaitId::Search);
    return found;
}

bool TFlashWrRXCont::SearchRwSpeed(bool show, bool quiet)
{
    IView *view = View();
    const QString label = QString::fromUtf8(kPleaseWaitLabel);
    bool found = false;
    if (show && view) {
        view->showPleaseWait(PleaseWaitId::Speed, QString::fromUtf8(kPleaseWaitCaption), label, true);
        view->setStatusText(label);
        EventPump::ProcessEvents();
    }
    EventPump::ProcessEvents();

    int answered = -1;
    for (const int speed : kSearchOrder) {
        EventPump::ProcessEvents();
        if (view)
            view->showSearchSpeed(label + SpeedLabel(speed));
        SetLinkSpeed(speed);
        OpenLink();
        found = ProbeRw();
        if (found) {
            answered = speed;
            break;
        }
    }

    if (found) {
        AddLog(QStringLiteral("Find ZP4 R/W "), true);
        if (!quiet)
            AddLog(QStringLiteral("Speed  : %1").arg(SpeedIndexToBitRate(answered)), false);
        SpeedIndex = answered;
    }
    if (view) {
        view->setStatusText(QString());
        if (show)
            view->closePleaseWait(PleaseWaitId::Speed);
    }
    return found;
}

void TFlashWrRXCont::CheckRwModule()
{
    if (RewriteMode) {
        AddLog(QString::fromUtf8(kRewriteMode), true);
        UpdateEnabled = true;
        ErrorMessage.clear();
        return;
    }
    if (GetRomVersion(false)) {
        if (CheckModelName(true)) {
            UpdateEnabled = true;
        } else {
            ErrorMessage = QString::fromUtf8(kUnsupported);
            UpdateEnabled = false;
            ShowErrorMessage();
        }
        return;
    }
    UpdateEnabled = false;
    ErrorMessage = QString::fromUtf8(kNotFound);
    AddLog(ErrorMessage, true);
    AddLog(QString::fromUtf8(kCheckConnection), true);
}

bool TFlashWrRXCont::CheckModelName(bool show)
{
    if (!GetModelName(show))
        return false;
    const std::size_t length = strnlen(ModelName, 9);
    // A module answering with no model at all is not one we know.
    if (length == 0)
        return false;
    return std::memcmp(ModelName, kSupportedModel, length) == 0;
}

void TFlashWrRXCont::ShowErrorMessage()
{
    if (IView *view = View())
        view->showMessage(MessageKind::Error, ErrorMessage);
}
