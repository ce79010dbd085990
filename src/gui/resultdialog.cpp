/*
 * Shows a large status and a message line, and can hold its caller in a local event loop until the
 * user confirms. The button, the close box and Escape all end the same way: waiting_ is cleared,
 * then confirmed is emitted, which ends the loop in waitForConfirmation. The last two are refused
 * while setConfirmable(false) is in force. Texts are always fitted from stored base fonts, not
 * from the font a label currently has.
 */
#include "gui/resultdialog.h"

#include "gui/widgetutil.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

namespace {
// The status spans the dialog with 8 pixels either side; the message starts at 16
// and may run to the same right margin.
constexpr int kStatusWidth = 297;
// Comes to 289, so the message ends at 16 + 289 = 305, as the status does at 8 + 297.
constexpr int kMessageWidth = 313 - 16 - 8;
} // namespace

ResultDialog::ResultDialog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TConfirm1Dlg"));
    setWindowTitle(QStringLiteral("マイコンへの書き込み"));
    setFixedSize(313, 190);
    setFont(WidgetUtil::uiFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    setPalette(pal);

    statusLabel_ = new QLabel(QStringLiteral("OK"), this);
    statusLabel_->setObjectName(QStringLiteral("Label1"));
    statusLabel_->setGeometry(8, 40, kStatusWidth, 97);
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusFont_ = WidgetUtil::monoGothicFont(96);
    statusLabel_->setFont(statusFont_);
    QPalette p1 = statusLabel_->palette();
    p1.setColor(QPalette::WindowText, Qt::blue);
    statusLabel_->setPalette(p1);

    messageLabel_ = new QLabel(QStringLiteral("Label2"), this);
    messageLabel_->setObjectName(QStringLiteral("Label2"));
    messageLabel_->setGeometry(16, 12, kMessageWidth, 24);
    messageFont_ = WidgetUtil::uiFont(16);
    messageLabel_->setFont(messageFont_);
    QPalette p2 = messageLabel_->palette();
    p2.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00)); // maroon
    messageLabel_->setPalette(p2);

    okButton_ = new QPushButton(QStringLiteral("確認"), this);
    okButton_->setObjectName(QStringLiteral("OKBtn"));
    okButton_->setGeometry(119, 156, 75, 25);
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &ResultDialog::confirm);

    WidgetUtil::centerOnScreen(this);
}

void ResultDialog::setMessage(const QString &text)
{
    messageLabel_->setText(text);
    WidgetUtil::fitLabel(messageLabel_, messageFont_, kMessageWidth);
}

void ResultDialog::setStatus(const QString &text)
{
    statusLabel_->setText(text);
    fitStatus();
}

void ResultDialog::setStatusPointSize(int size)
{
    statusFont_.setPointSize(size);
    fitStatus();
}

// Starts from statusFont_ each time, so text and size can be set in either order and a short text
// after a long one gets its full size back.
void ResultDialog::fitStatus()
{
    statusLabel_->setFont(WidgetUtil::fittedFont(statusFont_, statusLabel_->text(), kStatusWidth));
}

void ResultDialog::setStatusColor(const QColor &color)
{
    QPalette p = statusLabel_->palette();
    p.setColor(QPalette::WindowText, color);
    statusLabel_->setPalette(p);
}

void ResultDialog::setConfirmable(bool confirmable)
{
    // The button has its own enabled flag besides the dialog's, and both must be on before
    // setFocus, which a disabled widget ignores.
    setEnabled(confirmable);
    okButton_->setEnabled(confirmable);
    if (confirmable)
        okButton_->setFocus();
}

// Leaves the dialog on screen; hiding or destroying it is up to the caller.
void ResultDialog::confirm()
{
    waiting_ = false;
    emit confirmed();
}

bool ResultDialog::closable() const
{
    return isEnabled() && okButton_->isEnabled();
}

void ResultDialog::showEvent(QShowEvent *event)
{
    waiting_ = true;
    QDialog::showEvent(event);
}

void ResultDialog::closeEvent(QCloseEvent *event)
{
    // The close box and the window manager's close still reach a disabled
    // dialog; until "確認" is enabled they are refused.
    if (!closable()) {
        event->ignore();
        return;
    }
    waiting_ = false;
    emit confirmed();
    // For a visible dialog the base handler goes on to reject(), where the same check is made
    // again.
    QDialog::closeEvent(event);
}

void ResultDialog::reject()
{
    // Escape counts as a close request, under the same rule.
    if (!closable())
        return;
    // Cleared before the signal, so that the wait loop finds its condition already false when it
    // is told to quit.
    waiting_ = false;
    emit confirmed();
    QDialog::reject();
}

// If the dialog was disabled, call setConfirmable(true) first: until it is enabled, no user action
// can clear waiting_ and the wait goes on.
void ResultDialog::waitForConfirmation()
{
    if (!isVisible())
        show();
    // showEvent sets this only for a dialog just shown; one that was already visible may still
    // carry the false of an earlier confirmation.
    waiting_ = true;
    QEventLoop loop;
    // The connection ends with the local loop, so repeated waits do not pile up connections.
    connect(this, &ResultDialog::confirmed, &loop, &QEventLoop::quit);
    while (waiting_)
        loop.exec();
}
