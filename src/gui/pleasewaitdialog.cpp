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

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, 333, 125);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 19, 313, 25);
    Label1->setAlignment(Qt::AlignCenter);
    messageFont_ = font();

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(2);
    Panel2->setGeometry(8, 54, 318, 20);
    ProgressBar1 = new QProgressBar(Panel2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(2, 2, 314, 16);

    Button1 = new QPushButton(QStringLiteral("&Cancel"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(129, 87, 75, 25);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &PleaseWaitDialog::Button1Click);

    WidgetUtil::centerOnScreen(this);
}

void PleaseWaitDialog::SetMessage(const QString &text)
{
    Label1->setText(text);
    Label1->setFont(WidgetUtil::fittedFont(messageFont_, text, Label1->width()));
}

void PleaseWaitDialog::Button1Click()
{
    Running = 0;
}

void PleaseWaitDialog::showEvent(QShowEvent *event)
{
    Running = 1;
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
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
