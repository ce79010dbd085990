#include "gui/resultdialog.h"

#include "gui/widgetutil.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

namespace {
// Label1 spans the dialog with 8 pixels either side; Label2 starts at 16
// and may run to the same right margin.
constexpr int kStatusWidth = 297;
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

    Label1 = new QLabel(QStringLiteral("OK"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 40, kStatusWidth, 97);
    Label1->setAlignment(Qt::AlignCenter);
    statusFont_ = WidgetUtil::monoGothicFont(96);
    Label1->setFont(statusFont_);
    QPalette p1 = Label1->palette();
    p1.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(p1);

    Label2 = new QLabel(QStringLiteral("Label2"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 12, kMessageWidth, 24);
    messageFont_ = WidgetUtil::uiFont(16);
    Label2->setFont(messageFont_);
    QPalette p2 = Label2->palette();
    p2.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00)); // maroon
    Label2->setPalette(p2);

    OKBtn = new QPushButton(QStringLiteral("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(119, 156, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &ResultDialog::OKBtnClick);

    WidgetUtil::centerOnScreen(this);
}

void ResultDialog::SetMessage(const QString &text)
{
    Label2->setText(text);
    WidgetUtil::fitLabel(Label2, messageFont_, kMessageWidth);
}

void ResultDialog::SetStatus(const QString &text)
{
    Label1->setText(text);
    fitStatus();
}

void ResultDialog::SetStatusPointSize(int size)
{
    statusFont_.setPointSize(size);
    fitStatus();
}

void ResultDialog::fitStatus()
{
    Label1->setFont(WidgetUtil::fittedFont(statusFont_, Label1->text(), kStatusWidth));
}

void ResultDialog::OKBtnClick()
{
    Waiting = 0;
    emit confirmed();
}

bool ResultDialog::closable() const
{
    return isEnabled() && OKBtn->isEnabled();
}

void ResultDialog::showEvent(QShowEvent *event)
{
    Waiting = 1;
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
    Waiting = 0;
    emit confirmed();
    QDialog::closeEvent(event);
}

void ResultDialog::reject()
{
    // Escape counts as a close request, under the same rule.
    if (!closable())
        return;
    Waiting = 0;
    emit confirmed();
    QDialog::reject();
}

void ResultDialog::WaitForConfirmation()
{
    if (!isVisible())
        show();
    Waiting = 1;
    QEventLoop loop;
    connect(this, &ResultDialog::confirmed, &loop, &QEventLoop::quit);
    while (Waiting)
        loop.exec();
}
