#include "gui/settings/rewritedialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

RewriteDialog::RewriteDialog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TConfErrDlg"));
    setWindowTitle(QStringLiteral("書き込みエラー時の設定"));
    auto *column = new QVBoxLayout(this);

    CBReWrite = new QCheckBox(QStringLiteral("再書き込みを行う"), this);
    CBReWrite->setObjectName(QStringLiteral("CBReWrite"));
    QPalette blue = CBReWrite->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    CBReWrite->setPalette(blue);
    column->addWidget(CBReWrite);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(InstructionLines().join(QLatin1Char('\n')));
    Memo1->setMinimumSize(340, 170);
    column->addWidget(Memo1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("設定"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    column->addLayout(buttons);
}

QStringList RewriteDialog::InstructionLines()
{
    const QString indent = QStringLiteral("\u3000");
    return {
        QStringLiteral("書き込みに失敗した場合"),
        indent + QStringLiteral("・上のチェックボックスにチェックをいれる"),
        indent + QStringLiteral("・R/Wの電源を入れ直す"),
        indent + QStringLiteral("・再度書き込みを行う"),
        QString(),
        QStringLiteral("ベリファイに失敗した場合"),
        indent + QStringLiteral("・上のチェックボックスにチェックをいれない"),
        indent + QStringLiteral("・R/Wの電源を入れ直す"),
        indent + QStringLiteral("・再度書き込みを行う"),
    };
}
