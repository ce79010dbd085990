#include "gui/aboutbox.h"

#include "gui/appicons.h"
#include "gui/productversion.h"
#include "gui/widgetutil.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

AboutBox::AboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setFixedSize(298, 176);
    setFont(WidgetUtil::uiFont(12));

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->setGeometry(8, 8, 281, 129);

    programIcon_ = new QLabel(panel_);
    programIcon_->setObjectName(QStringLiteral("ProgramIcon"));
    programIcon_->setGeometry(24 - 8, 16 - 8, 41, 41);
    programIcon_->setPixmap(AppIcons::programIcon().pixmap(41, 41));

    productName_ = new QLabel(QStringLiteral("ZP4ファームウェアアップデートツール"), panel_);
    productName_->setObjectName(QStringLiteral("ProductName"));
    productName_->move(81 - 8, 16 - 8);
    QPalette black = productName_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    productName_->setPalette(black);

    version_ = new QLabel(panel_);
    version_->setObjectName(QStringLiteral("Version"));
    version_->move(104 - 8, 40 - 8);

    QFont underlined = font();
    underlined.setUnderline(true);
    comments_ = new QLabel(QStringLiteral("ZP4 R/Wモジュール専用の更新ツールです"), panel_);
    comments_->setObjectName(QStringLiteral("Comments"));
    comments_->move(48 - 8, 94 - 8);
    comments_->setFont(underlined);

    copyright_ = new QLabel(panel_);
    copyright_->setObjectName(QStringLiteral("Copyright"));
    copyright_->move(58 - 8, 112 - 8);
    copyright_->setFont(underlined);
    copyright_->setWordWrap(true);
    copyright_->hide();

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setGeometry(118, 146, 65, 26);
    okButton_->setDefault(true);
    okButton_->setFocus();
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

    showVersion();

    // The places are the layout's; a face wider than the layout's is made
    // smaller until the text ends inside the panel.
    for (QLabel *label : {productName_, version_, comments_})
        WidgetUtil::fitLabel(label, label->font(), panel_->contentsRect().right() - 2 - label->x());
}

void AboutBox::showVersion()
{
    version_->setText(QStringLiteral("ZP4Update   Version ") + productVersion());
    version_->adjustSize();
}
