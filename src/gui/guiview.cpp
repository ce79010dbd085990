#include "gui/guiview.h"

#include "gui/resultdialog.h"
#include "gui/pleasewaitdialog.h"
#include "gui/settings/tcpipdialog.h"
#include "gui/viewwindow.h"
#include "gui/widgetutil.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kRecentLines = 3; // the verdict's lines: the flash line, the verdict, a blank

// Escape and the close box of a please-wait dialog stop the search it
// belongs to; the dialog itself goes when the search ends.
class SearchStopFilter : public QObject {
public:
    explicit SearchStopFilter(ViewWindow *window) : QObject(window->widget()), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            window_->stopSearch();
            return true;
        }
        if (event->type() == QEvent::Close) {
            window_->stopSearch();
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ViewWindow *window_;
};

} // namespace

GuiView::GuiView(ViewWindow *window, NetworkAccess network) : window_(window), network_(std::move(network)) {}

GuiView::~GuiView()
{
    delete searchGauge_.data();
    delete speedGauge_.data();
    delete result_.data();
}

QWidget *GuiView::dialogParent() const
{
    // A dialog owned by a disabled window would be disabled with it.
    QWidget *window = window_->widget();
    return window->isEnabled() ? window : nullptr;
}

bool GuiView::stayOnTopShown() const
{
    for (const QWidget *w : {static_cast<QWidget *>(speedGauge_.data()), static_cast<QWidget *>(result_.data())})
        if (w && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

void GuiView::attach(const CoreEvents &events)
{
    QObject *form = window_->widget();
    QObject::connect(&events, &CoreEvents::logLine, form, [this](const LogLine &l) { appendLogLine(l.text); });
    QObject::connect(&events, &CoreEvents::statusText, form, [this](const QString &t) { setStatusText(t); });
    QObject::connect(&events, &CoreEvents::searchEvent, form, [this](const SearchEvent &e) { onSearch(e); });
    QObject::connect(&events, &CoreEvents::updateEvent, form, [this](const UpdateEvent &e) { onUpdate(e); });
    QObject::connect(&events, &CoreEvents::phaseEvent, form, [this](const PhaseEvent &e) { onPhase(e); });
    QObject::connect(&events, &CoreEvents::progress, form, [this](const ProgressEvent &e) { onProgress(e); });
    QObject::connect(&events, &CoreEvents::verdict, form, [this](const Verdict &v) { onVerdict(v); });
    QObject::connect(&events, &CoreEvents::request, form, [this](const CoreRequest &r) { answer(r); });
}

void GuiView::onSearch(const SearchEvent &e)
{
    switch (e.stage) {
    case SearchEvent::Started:
        searchUnderWay_ = true;
        // A new search gives a new verdict: the update commands that a
        // failure took away come back (a reconnect).
        setUpdateCommandsEnabled(true);
        // A close that came before the search got here stops it now.
        if (window_->closePending())
            window_->stopSearch();
        setStatusText(e.text);
        showPleaseWait(PleaseWaitId::Search, e.caption, e.text, false);
        // Rewrite mode tries no speed, so nothing else clears the status.
        if (e.rewriteMode)
            setStatusText(QString());
        break;
    case SearchEvent::Cancelled:
        // The user chose not to look for a module: at start-up the program
        // ends; a later search leaves the window as it was, unless the
        // line view was asked for.
        if (!window_->reconnecting() || lineRequested_)
            window_->requestClose();
        break;
    case SearchEvent::SpeedSearch:
        if (e.shown) {
            showPleaseWait(PleaseWaitId::Speed, e.caption, e.text, true);
            setStatusText(e.text);
        }
        break;
    case SearchEvent::TryingSpeed:
        showSearchSpeed(e.text);
        break;
    case SearchEvent::SpeedSearchEnded:
        setStatusText(QString());
        if (e.shown)
            closePleaseWait(PleaseWaitId::Speed);
        break;
    case SearchEvent::Ended:
        searchUnderWay_ = false;
        if (e.shown)
            closePleaseWait(PleaseWaitId::Search);
        break;
    case SearchEvent::Found:
    case SearchEvent::NotFound:
    case SearchEvent::Refused:
        break; // the log and the error box say it
    }
}

void GuiView::onUpdate(const UpdateEvent &e)
{
    if (e.stage == UpdateEvent::Started) {
        // This update's verdict will be the one kept in the log.
        kept_.clear();
        keeping_ = false;
        // Nothing else may be started while the module is written.
        setMainWindowEnabled(false);
        resultOpen();
        bringToFront();
        resultSetMessage(QStringLiteral("書き込み中は、電源を切らないでください"));
        resultSetStatus(QStringLiteral("書き込み開始..."));
        return;
    }
    keeping_ = false;
    setPhaseTitle(QString());
    setGauge(0);
    setMainWindowEnabled(true);
}

void GuiView::onPhase(const PhaseEvent &e)
{
    if (!e.started)
        return;
    if (!e.label.isEmpty())
        resultSetStatus(e.label);
    // A row without a title of its own leaves the title as it is.
    if (e.hasTitle) {
        setPhaseTitle(e.title);
        setAddressDisplay(QString());
    }
}

void GuiView::onProgress(const ProgressEvent &e)
{
    if (e.hasAddress)
        setAddressDisplay(QStringLiteral("%1").arg(e.address, 8, 16, QLatin1Char('0')).toUpper());
    else
        setGauge(e.total > 0 ? e.done * 100 / e.total : 0);
}

void GuiView::onVerdict(const Verdict &v)
{
    // The verdict's lines have just been logged, with the line that the
    // image is in the flash first when the flash was proved but the update
    // failed; they and the advice that follows stay in the memo.
    const int verdictLines = !v.ok && v.flashProved ? 3 : 2;
    kept_ = recent_.mid(std::max(0, int(recent_.size()) - verdictLines));
    keeping_ = true;
    if (memo_.lines() < kept_.size()) {
        // The bound emptied the memo amid them: put them back.
        window_->clearLogView();
        memo_.cleared();
        for (const QString &line : kept_)
            insertMemoLine(line);
    }
    setPhaseTitle(QString());
    if (v.ok) {
        resultSetMessage(QStringLiteral("アップデートが正常に終了しました"));
        resultSetVerdict(true);
        resultSetStatus(QStringLiteral("OK"));
        playSound(SoundKind::Success);
        // A module updated in rewrite mode is not updated twice.
        if (v.rewriteMode)
            setUpdateCommandsEnabled(false);
    } else {
        resultSetMessage(QStringLiteral("アップデートに失敗しました"));
        resultSetVerdict(false);
        resultSetStatus(QStringLiteral("NG"));
        playSound(SoundKind::Failure);
        // The advice follows in the log: the window is usable again, but
        // not for another update of this module before a new start.
        setMainWindowEnabled(true);
        setUpdateCommandsEnabled(false);
    }
}

void GuiView::answer(const CoreRequest &request)
{
    switch (request.kind) {
    case CoreRequest::TcpIpSettings: {
        RequestAnswer a;
        a.params = request.params;
        a.rewriteMode = request.rewriteMode;
        a.accepted = runTcpIpSettings(a.params, a.rewriteMode);
        request.answer(a);
        return;
    }
    case CoreRequest::Message:
        showMessage(request.messageKind, request.text);
        break;
    case CoreRequest::VerdictShown:
        bringToFront();
        resultFinish();
        break;
    }
    request.acknowledge();
}

void GuiView::clearLog()
{
    // The user's own clear takes the kept verdict with it.
    kept_.clear();
    keeping_ = false;
    window_->clearLogView();
    memo_.cleared();
}

void GuiView::appendLogLine(const QString &line)
{
    fullLog_ += line.toUtf8();
    fullLog_ += '\n';
    recent_.append(line);
    if (recent_.size() > kRecentLines)
        recent_.removeFirst();
    // The bound's clear keeps the last verdict and its advice at the top.
    if (memo_.lines() >= LogMemoBound::MaxLines && kept_.size() < LogMemoBound::MaxLines) {
        window_->clearLogView();
        memo_.cleared();
        for (const QString &keptLine : kept_)
            insertMemoLine(keptLine);
    }
    insertMemoLine(line);
    if (keeping_)
        kept_.append(line);
}

void GuiView::insertMemoLine(const QString &line)
{
    // Lines are counted here: an empty first line leaves the document
    // "empty", which its own block count cannot tell apart from no line.
    if (memo_.add())
        window_->clearLogView();
    window_->appendLogView(line, memo_.lines() <= 1);
}

void GuiView::setStatusText(const QString &text)
{
    window_->setStatusText(text);
}

void GuiView::setPhaseTitle(const QString &text)
{
    window_->setPhaseTitle(text);
}

void GuiView::setGauge(int percent)
{
    window_->setGauge(percent);
}

void GuiView::setAddressDisplay(const QString &text)
{
    window_->setAddressDisplay(text);
}

void GuiView::setMainWindowEnabled(bool enabled)
{
    window_->widget()->setEnabled(enabled);
}

void GuiView::setUpdateCommandsEnabled(bool enabled)
{
    // The update's own item (with its Ctrl+U) goes, the menu stays: its
    // 更新履歴... is wanted most after a failure.
    window_->setUpdateCommandsEnabled(enabled);
}

void GuiView::bringToFront()
{
    window_->bringToFront();
}

void GuiView::showMessage(MessageKind kind, const QString &text)
{
    // Once the window is going, the program ends: no more questions.
    if (window_->closePending())
        return;
    QMessageBox box(dialogParent());
    box.setObjectName(QStringLiteral("MessageBox"));
    // A box behind a stay-on-top dialog would hold everything up unseen.
    if (stayOnTopShown())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setText(text);
    switch (kind) {
    case MessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("エラー"));
        box.setStandardButtons(QMessageBox::Yes);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("警告"));
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("情報"));
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    box.exec();
}

bool GuiView::runTcpIpSettings(TcpIpParams &para, bool &rewriteMode)
{
    TcpIpDialog dlg(para, rewriteMode, network_.listAdapters(), dialogParent(), network_);
    // A later search starts from the target the user gave last time.
    if (window_->reconnecting() && !para.ipAddress.isEmpty())
        dlg.keepTarget();
    else
        dlg.applyPresets();
    // The main window may not be placed by the window manager yet: open
    // where a first dialog belongs, not over its corner.
    dlg.adjustSize();
    WidgetUtil::centerOnScreen(&dlg);
    const bool ok = dlg.exec() == QDialog::Accepted;
    rewriteMode = dlg.rewriteMode();
    lineRequested_ = !ok && dlg.lineRequested();
    if (ok)
        para = dlg.params();
    else if (lineRequested_)
        window_->openLineView();
    return ok;
}

PleaseWaitDialog *GuiView::pleaseWait(PleaseWaitId id) const
{
    return id == PleaseWaitId::Search ? searchGauge_.data() : speedGauge_.data();
}

void GuiView::showPleaseWait(PleaseWaitId id, const QString &caption, const QString &label, bool stayOnTop)
{
    QPointer<PleaseWaitDialog> &slot = id == PleaseWaitId::Search ? searchGauge_ : speedGauge_;
    delete slot.data();
    // Owned by the operation, not the window: it must not block the window.
    auto *dlg = new PleaseWaitDialog(nullptr, stayOnTop);
    dlg->setObjectName(id == PleaseWaitId::Search ? QStringLiteral("SearchGauge") : QStringLiteral("SpeedGauge"));
    dlg->showMessageOnly();
    dlg->setWindowTitle(caption);
    dlg->setMessage(label);
    if (!stopFilter_)
        stopFilter_ = new SearchStopFilter(window_);
    dlg->installEventFilter(stopFilter_);
    slot = dlg;
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

void GuiView::closePleaseWait(PleaseWaitId id)
{
    QPointer<PleaseWaitDialog> &slot = id == PleaseWaitId::Search ? searchGauge_ : speedGauge_;
    if (slot) {
        slot->hide();
        slot->deleteLater();
    }
    slot = nullptr;
}

void GuiView::showSearchSpeed(const QString &text)
{
    for (PleaseWaitDialog *dlg : {searchGauge_.data(), speedGauge_.data()})
        if (dlg)
            dlg->setMessage(text);
}

QString GuiView::searchNotFoundHint()
{
    return QStringLiteral("書き込みに失敗したR/Wはブートプログラムのまま待機していて、この検索には応答しません。"
                          "その場合は［ファイル］→［再接続...］の「ＰＣ側のＴＣＰ／ＩＰの設定」で［再書込み設定...］の"
                          "「再書き込みを行う」にチェックを入れて接続してください。");
}

void GuiView::resultOpen()
{
    delete result_.data();
    // No owner: the window is disabled during the update and a child
    // dialog would be disabled with it when the verdict needs its button.
    auto *dlg = new ResultDialog(nullptr);
    dlg->setObjectName(QStringLiteral("ResultDialog"));
    dlg->setConfirmable(false);
    dlg->setStatus(QString());
    dlg->setMessage(QString());
    dlg->setStatusPointSize(18);
    result_ = dlg;
    // The phase title and the gauge of the main window stay in sight.
    WidgetUtil::placeClearOf(dlg, window_->widget(), window_->progressArea());
    dlg->show();
    dlg->raise();
}

void GuiView::resultSetMessage(const QString &text)
{
    if (result_)
        result_->setMessage(text);
}

void GuiView::resultSetStatus(const QString &text)
{
    if (result_)
        result_->setStatus(text);
}

// The verdict in large letters: blue for OK, red for NG.
void GuiView::resultSetVerdict(bool ok)
{
    if (!result_)
        return;
    result_->setStatusPointSize(72);
    result_->setStatusColor(ok ? QColor(Qt::blue) : QColor(Qt::red));
}

void GuiView::resultFinish()
{
    if (!result_)
        return;
    QPointer<ResultDialog> dlg = result_;
    dlg->raise();
    dlg->setConfirmable(true);
    dlg->activateWindow();
    // The verdict stays on screen until the user has read it.
    dlg->waitForConfirmation();
    if (dlg) {
        dlg->hide();
        delete dlg.data();
    }
    result_ = nullptr;
}

void GuiView::playSound(SoundKind kind)
{
    if (kind == SoundKind::Success)
        window_->playSuccessSound();
    else
        window_->playFailureSound();
}

ResultDialog *GuiView::resultDialog() const
{
    return result_.data();
}
