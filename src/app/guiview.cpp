#include "guiview.h"

#include "resultdialog.h"
#include "pleasewaitdialog.h"
#include "mainwindow.h"
#include "tcpipdialog.h"
#include "widgetutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

GuiView::GuiView(MainWindow *form) : form_(form) {}

GuiView::~GuiView()
{
    delete searchGauge_.data();
    delete speedGauge_.data();
    delete result_.data();
}

QWidget *GuiView::dialogParent() const
{
    // A dialog owned by a disabled window would be disabled with it.
    return form_->isEnabled() ? static_cast<QWidget *>(form_) : nullptr;
}

bool GuiView::stayOnTopShown() const
{
    for (const QWidget *w : {static_cast<QWidget *>(speedGauge_.data()), static_cast<QWidget *>(result_.data())})
        if (w && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

void GuiView::clearLog()
{
    form_->SPTMemo->clear();
    logLines_ = 0;
}

void GuiView::appendLogLine(const QString &line)
{
    // Lines are counted here: an empty first line leaves the document
    // "empty", which its own block count cannot tell apart from no line.
    QPlainTextEdit *memo = form_->SPTMemo;
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    if (logLines_ > 0)
        cursor.insertBlock();
    cursor.insertText(line);
    ++logLines_;
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void GuiView::setStatusText(const QString &text)
{
    if (text.isEmpty())
        form_->StatusBar->clearMessage();
    else
        form_->StatusBar->showMessage(text);
}

void GuiView::setPhaseTitle(const QString &text)
{
    form_->STTitle->setText(text);
}

void GuiView::setGauge(int percent)
{
    form_->CGauge1->setValue(qBound(0, percent, 100));
}

void GuiView::setAddressDisplay(const QString &text)
{
    form_->STAddr->setText(text);
}

void GuiView::setMainWindowEnabled(bool enabled)
{
    form_->setEnabled(enabled);
}

void GuiView::setUpdateCommandsEnabled(bool enabled)
{
    form_->TB_Write->setEnabled(enabled);
    form_->MnFirm->menuAction()->setEnabled(enabled);
    form_->MnFirm->setEnabled(enabled);
    // Its item carries Ctrl+U on the window; it goes with the menu.
    form_->N2->setEnabled(enabled);
}

void GuiView::bringToFront()
{
    form_->bringToFront();
}

void GuiView::closeMainWindow()
{
    form_->requestClose();
}

void GuiView::showMessage(MessageKind kind, const QString &text)
{
    // Once the window is going, the program ends: no more questions.
    if (form_->closePending())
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
    const QList<AdapterEntry> adapters = Adapters ? Adapters() : TcpIpModel::ListAdapters();
    TcpIpDialog dlg(para, rewriteMode, adapters, dialogParent());
    if (OpenNetworkSettings)
        dlg.OpenNetworkSettings = OpenNetworkSettings;
    dlg.ApplyPresets();
    // The main window may not be placed by the window manager yet: open
    // where a first dialog belongs, not over its corner.
    dlg.adjustSize();
    WidgetUtil::centerOnScreen(&dlg);
    const bool ok = dlg.exec() == QDialog::Accepted;
    rewriteMode = dlg.RewriteMode;
    if (ok)
        para = dlg.Result();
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
    dlg->Button1->hide();
    dlg->Panel2->hide();
    dlg->ProgressBar1->hide();
    dlg->setWindowTitle(caption);
    dlg->SetMessage(label);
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
            dlg->SetMessage(text);
}

QString GuiView::searchNotFoundHint() const
{
    return QStringLiteral("書き込みに失敗したR/Wはブートプログラムのまま待機していて、この検索には応答しません。"
                          "その場合はソフトを再起動し、「ＰＣ側のＴＣＰ／ＩＰの設定」の［再書込み設定...］で"
                          "「再書き込みを行う」にチェックを入れて接続してください。");
}

void GuiView::resultOpen()
{
    delete result_.data();
    // No owner: the window is disabled during the update and a child
    // dialog would be disabled with it when the verdict needs its button.
    auto *dlg = new ResultDialog(nullptr);
    dlg->setObjectName(QStringLiteral("ResultDialog"));
    dlg->OKBtn->setEnabled(false);
    dlg->SetStatus(QString());
    dlg->SetMessage(QString());
    dlg->setEnabled(false);
    dlg->SetStatusPointSize(18);
    result_ = dlg;
    // The phase title and the gauge of the main window stay in sight.
    const QRect header(form_->STTitle->mapToGlobal(QPoint(0, 0)),
                       form_->Panel4->mapToGlobal(QPoint(form_->Panel4->width(), form_->Panel4->height())));
    WidgetUtil::placeClearOf(dlg, form_, header);
    dlg->show();
    dlg->raise();
    QApplication::processEvents();
}

void GuiView::resultSetMessage(const QString &text)
{
    if (result_)
        result_->SetMessage(text);
}

void GuiView::resultSetStatus(const QString &text)
{
    if (result_)
        result_->SetStatus(text);
}

// The verdict in large letters: blue for OK, red for NG.
void GuiView::resultSetVerdict(bool ok)
{
    if (!result_)
        return;
    result_->SetStatusPointSize(72);
    QPalette p = result_->Label1->palette();
    p.setColor(QPalette::WindowText, ok ? QColor(Qt::blue) : QColor(Qt::red));
    result_->Label1->setPalette(p);
}

void GuiView::resultFinish()
{
    if (!result_)
        return;
    QPointer<ResultDialog> dlg = result_;
    dlg->raise();
    QApplication::processEvents();
    if (!dlg)
        return;
    dlg->setEnabled(true);
    dlg->OKBtn->setEnabled(true);
    dlg->OKBtn->setFocus();
    dlg->activateWindow();
    // The verdict stays on screen until the user has read it.
    dlg->WaitForConfirmation();
    if (dlg) {
        dlg->hide();
        delete dlg.data();
    }
    result_ = nullptr;
}

void GuiView::playSound(SoundKind kind)
{
    if (kind == SoundKind::Success)
        form_->playSuccessSound();
    else
        form_->playFailureSound();
}

ResultDialog *GuiView::resultDialog() const
{
    return result_.data();
}
