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

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 281, 129);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(24 - 8, 16 - 8, 41, 41);
    ProgramIcon->setPixmap(AppIcons::programIcon().pixmap(41, 41));

    ProductName = new QLabel(QStringLiteral("ZP4ファームウェアアップデートツール"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->move(81 - 8, 16 - 8);
    QPalette black = ProductName->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ProductName->setPalette(black);

    Version = new QLabel(Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Version->move(104 - 8, 40 - 8);

    QFont underlined = font();
    underlined.setUnderline(true);
    Comments = new QLabel(QStringLiteral("ZP4 R/Wモジュール専用の更新ツールです"), Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->move(48 - 8, 94 - 8);
    Comments->setFont(underlined);

    Copyright = new QLabel(Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->move(58 - 8, 112 - 8);
    Copyright->setFont(underlined);
    Copyright->setWordWrap(true);
    Copyright->hide();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(118, 146, 65, 26);
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();

    // The places are the layout's; a face wider than the layout's is made
    // smaller until the text ends inside the panel.
    for (QLabel *label : {ProductName, Version, Comments})
        WidgetUtil::fitLabel(label, label->font(), Panel1->contentsRect().right() - 2 - label->x());
}

void AboutBox::FormCreate()
{
    Version->setText(QStringLiteral("ZP4Update   Version ") + GetProductVersion());
    Version->adjustSize();
}
