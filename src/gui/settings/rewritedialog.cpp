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

    rewriteCheck_ = new QCheckBox(QStringLiteral("再書き込みを行う"), this);
    rewriteCheck_->setObjectName(QStringLiteral("CBReWrite"));
    QPalette blue = rewriteCheck_->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    rewriteCheck_->setPalette(blue);
    column->addWidget(rewriteCheck_);

    instructions_ = new QPlainTextEdit(this);
    instructions_->setObjectName(QStringLiteral("Memo1"));
    instructions_->setReadOnly(true);
    instructions_->setPlainText(instructionLines().join(QLatin1Char('\n')));
    instructions_->setMinimumSize(340, 170);
    column->addWidget(instructions_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton_ = new QPushButton(QStringLiteral("設定"), this);
    okButton_->setObjectName(QStringLiteral("OKBtn"));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelBtn"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    column->addLayout(buttons);
}

bool RewriteDialog::rewrite() const
{
    return rewriteCheck_->isChecked();
}

void RewriteDialog::setRewrite(bool rewrite)
{
    rewriteCheck_->setChecked(rewrite);
}

QStringList RewriteDialog::instructionLines()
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
