/*
 * Builds a small fixed-size progress window at hand-placed coordinates and keeps the user from
 * dismissing it: close requests are ignored and Escape is swallowed, so it goes away only when
 * code hides or destroys it. Cancel closes nothing; it only clears running_, and a caller learns
 * of it by asking running(). Showing the dialog sets the flag again.
 */
#include "gui/pleasewaitdialog.h"

#include "gui/widgetutil.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

PleaseWaitDialog::PleaseWaitDialog(QWidget *owner, bool stayOnTop)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint
                         | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()))
{
    setObjectName(QStringLiteral("TGuage1Dlg"));
    setWindowTitle(QStringLiteral("変換実行中"));
    setFixedSize(333, 125);
    setFont(WidgetUtil::uiFont(12));

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setGeometry(0, 0, 333, 125);

    messageLabel_ = new QLabel(panel_);
    messageLabel_->setObjectName(QStringLiteral("Label1"));
    messageLabel_->setGeometry(10, 19, 313, 25);
    messageLabel_->setAlignment(Qt::AlignCenter);
    // Kept unfitted as the starting point of every setMessage call, so that the fit made for one
    // text does not carry over to the next.
    messageFont_ = font();

    progressPanel_ = new QFrame(panel_);
    progressPanel_->setObjectName(QStringLiteral("Panel2"));
    progressPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    progressPanel_->setLineWidth(2);
    progressPanel_->setGeometry(8, 54, 318, 20);
    progressBar_ = new QProgressBar(progressPanel_);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    // Fills the panel inside its 2-pixel frame line: 318 - 4 = 314 wide, 20 - 4 = 16 high.
    progressBar_->setGeometry(2, 2, 314, 16);

    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), panel_);
    cancelButton_->setObjectName(QStringLiteral("Button1"));
    cancelButton_->setGeometry(129, 87, 75, 25);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter would
    // press Cancel.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { running_ = false; });

    WidgetUtil::centerOnScreen(this);
}

void PleaseWaitDialog::setMessage(const QString &text)
{
    messageLabel_->setText(text);
    messageLabel_->setFont(WidgetUtil::fittedFont(messageFont_, text, messageLabel_->width()));
}

void PleaseWaitDialog::showMessageOnly()
{
    // Explicitly hidden children stay hidden when the dialog is shown later, so this may be called
    // before show().
    cancelButton_->hide();
    progressPanel_->hide();
    progressBar_->hide();
}

void PleaseWaitDialog::showEvent(QShowEvent *event)
{
    // Drops a cancel left from an earlier showing.
    running_ = true;
    QDialog::showEvent(event);
}

void PleaseWaitDialog::closeEvent(QCloseEvent *event)
{
    // Only the operation that opened it may take it down.
    event->ignore();
}

void PleaseWaitDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape would otherwise close a dialog that has no close box.
    if (event->key() == Qt::Key_Escape) {
        // Returning before the base class is what matters here: QDialog answers Escape with
        // reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
