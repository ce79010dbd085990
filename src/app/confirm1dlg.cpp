/*
 * Shows the update's result and lets the caller block until the user confirms. Waiting holds the
 * state: showing the dialog or starting a wait sets it, while the button, a close or Escape clears
 * it and emits confirmed, which wakes the event loop in WaitForConfirmation.
 */
#include "confirm1dlg.h"

#include "widgetutil.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

TConfirm1Dlg::TConfirm1Dlg(QWidget *owner)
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
    Label1->setGeometry(8, 40, 297, 97);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(WidgetUtil::monoGothicFont(96));
    QPalette p1 = Label1->palette();
    p1.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(p1);

    Label2 = new QLabel(QStringLiteral("Label2"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(16, 12);
    Label2->setFont(WidgetUtil::uiFont(16));
    QPalette p2 = Label2->palette();
    p2.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00)); // maroon
    Label2->setPalette(p2);
    Label2->resize(297 - 8, 24);

    OKBtn = new QPushButton(QStringLiteral("確認"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(119, 156, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TConfirm1Dlg::OKBtnClick);

    WidgetUtil::centerOnScreen(this);
}

// Leaves the dialog visible; hiding or destroying it is up to the caller.
void TConfirm1Dlg::OKBtnClick()
{
    Waiting = 0;
    emit confirmed();
}

void TConfirm1Dlg::showEvent(QShowEvent *event)
{
    Waiting = 1;
    QDialog::showEvent(event);
}

void TConfirm1Dlg::closeEvent(QCloseEvent *event)
{
    Waiting = 0;
    emit confirmed();
    // On a visible dialog the base class calls reject(), so one close can emit confirmed twice;
    // receivers must bear that.
    QDialog::closeEvent(event);
}

void TConfirm1Dlg::reject()
{
    // Escape counts as a close request; while the update runs the dialog is
    // disabled and never sees it.
    Waiting = 0;
    emit confirmed();
    QDialog::reject();
}

// The dialog must not be destroyed during the wait, as Waiting is read again afterwards.
void TConfirm1Dlg::WaitForConfirmation()
{
    if (!isVisible())
        show();
    // A confirmation given before this call does not count.
    Waiting = 1;
    QEventLoop loop;
    connect(this, &TConfirm1Dlg::confirmed, &loop, &QEventLoop::quit);
    // The signal only ends exec(); the wait is over once Waiting is 0.
    while (Waiting)
        loop.exec();
}
