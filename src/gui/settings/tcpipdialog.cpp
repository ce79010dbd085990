#include "gui/settings/tcpipdialog.h"

#include "buildconfig.h"
#include "gui/settings/rewritedialog.h"
#include "gui/settings/lansearchdlg.h"
#include "gui/settings/numberedit.h"
#include "platform/system.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kGridAdapterRows = 4;
const QColor kSelectedRowColor(0x00, 0xFF, 0xFF); // aqua

NumberEdit *numberEdit(const char *name, int max, QWidget *parent)
{
    auto *e = new NumberEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setRange(0, max);
    e->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return e;
}
} // namespace

TcpIpDialog::TcpIpDialog(const TcpIpParams &para, bool rewriteMode, const QList<AdapterEntry> &adapters,
                               QWidget *owner)
    : QDialog(owner), RewriteMode(rewriteMode), model_(para, adapters)
{
    setObjectName(QStringLiteral("TSetIPAddr1Dlg"));
    setWindowTitle(TcpIpModel::Caption(false));
    buildControls();
    fillGrid();
    showModel();
}

void TcpIpDialog::buildControls()
{
    auto *column = new QVBoxLayout(this);

    RGIPMode = new QGroupBox(QStringLiteral("TCP/IP動作モード（PC側）"), this);
    RGIPMode->setObjectName(QStringLiteral("RGIPMode"));
    auto *modeRow = new QHBoxLayout(RGIPMode);
    RGIPModeClient = new QRadioButton(QStringLiteral("クライアント"), RGIPMode);
    RGIPModeClient->setObjectName(QStringLiteral("RGIPModeClient"));
    RGIPModeServer = new QRadioButton(QStringLiteral("サーバー"), RGIPMode);
    RGIPModeServer->setObjectName(QStringLiteral("RGIPModeServer"));
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->addButton(RGIPModeClient, 0);
    modeGroup_->addButton(RGIPModeServer, 1);
    modeRow->addWidget(RGIPModeClient);
    modeRow->addWidget(RGIPModeServer);
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this] { RGIPModeClick(); });
    column->addWidget(RGIPMode);

    GroupBox1 = new QGroupBox(QStringLiteral("接続先"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *target = new QGridLayout(GroupBox1);
    target->addWidget(new QLabel(QStringLiteral("IPアドレス"), GroupBox1), 0, 0);
    Ed_CIP1 = numberEdit("Ed_CIP1", 255, GroupBox1);
    Ed_CIP2 = numberEdit("Ed_CIP2", 255, GroupBox1);
    Ed_CIP3 = numberEdit("Ed_CIP3", 255, GroupBox1);
    Ed_CIP4 = numberEdit("Ed_CIP4", 255, GroupBox1);
    NumberEdit *octets[4] = {Ed_CIP1, Ed_CIP2, Ed_CIP3, Ed_CIP4};
    for (int i = 0; i < 4; ++i) {
        watchRange(octets[i], QStringLiteral("IPアドレス"));
        target->addWidget(octets[i], 0, 1 + 2 * i);
        if (i < 3)
            target->addWidget(new QLabel(QStringLiteral(":"), GroupBox1), 0, 2 + 2 * i);
        connect(octets[i], &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    }
    target->addWidget(new QLabel(QStringLiteral("ポート番号"), GroupBox1), 1, 0);
    Ed_CPortNum = numberEdit("Ed_CPortNum", 64000, GroupBox1);
    target->addWidget(Ed_CPortNum, 1, 1, 1, 3);
    watchRange(Ed_CPortNum, QStringLiteral("ポート番号"));
    connect(Ed_CPortNum, &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    // The search fills this group's fields, so it sits in the group, in the
    // free room right of the port. The button row below has no room left:
    // there it would widen the dialog and move the other buttons. As high
    // as the port field, so that the row keeps its height.
    LanSearchButton = new QPushButton(QStringLiteral("LAN検索..."), GroupBox1);
    LanSearchButton->setObjectName(QStringLiteral("LanSearchButton"));
    LanSearchButton->setAutoDefault(false);
    LanSearchButton->setFixedHeight(Ed_CPortNum->sizeHint().height());
    connect(LanSearchButton, &QPushButton::clicked, this, &TcpIpDialog::LanSearchClick);
    // Beside it the way to the line view: many modules instead of one.
    BtnLine = new QPushButton(QStringLiteral("ライン一括..."), GroupBox1);
    BtnLine->setObjectName(QStringLiteral("BtnLine"));
    BtnLine->setAutoDefault(false);
    BtnLine->setFixedHeight(Ed_CPortNum->sizeHint().height());
    BtnLine->setToolTip(QStringLiteral("複数のモジュールを一括でアップデートします"));
    connect(BtnLine, &QPushButton::clicked, this, &TcpIpDialog::LineClick);
    auto *searchButtons = new QHBoxLayout;
    searchButtons->setSpacing(4);
    searchButtons->addWidget(LanSearchButton);
    searchButtons->addWidget(BtnLine);
    target->addLayout(searchButtons, 1, 4, 1, 4, Qt::AlignRight);
    Label2 = new QLabel(QStringLiteral("Default1:  %1(%2)")
                            .arg(QString::fromLatin1(BuildConfig::PresetAddress1))
                            .arg(BuildConfig::PresetPort1),
                        GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("Default2:  %1(%2)")
                            .arg(QString::fromLatin1(BuildConfig::PresetAddress2))
                            .arg(BuildConfig::PresetPort2),
                        GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    target->addWidget(Label2, 2, 0, 1, 8);
    target->addWidget(Label3, 3, 0, 1, 8);
    column->addWidget(GroupBox1);

    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(new QLabel(QStringLiteral("ポート番号"), this));
    Ed_SPortNum = numberEdit("Ed_SPortNum", 64000, this);
    connect(Ed_SPortNum, &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    serverRow->addWidget(Ed_SPortNum);
    serverRow->addStretch(1);
    column->addLayout(serverRow);
    watchRange(Ed_SPortNum, QStringLiteral("ポート番号"));

    // Always there, so that a note does not make the dialog jump.
    RangeHint = new QLabel(this);
    RangeHint->setObjectName(QStringLiteral("RangeHint"));
    QPalette red = RangeHint->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    RangeHint->setPalette(red);
    RangeHint->setMinimumHeight(RangeHint->fontMetrics().height());
    column->addWidget(RangeHint);

    Label10 = new QLabel(QStringLiteral("ＰＣのTCP/IPの設定"), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    column->addWidget(Label10);

    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setColumnCount(2);
    StringGrid1->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("NET MASK")});
    StringGrid1->setColumnWidth(0, 225);
    StringGrid1->setColumnWidth(1, 175);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(24);
    StringGrid1->horizontalHeader()->setFixedHeight(24);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The highlight is the aqua row of the adapter in use, not Qt's selection.
    StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    StringGrid1->setFocusPolicy(Qt::NoFocus);
    // Four adapter rows in sight; more scroll vertically (sizeGrid), never
    // sideways, where a scroll bar would cover the fourth row.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(StringGrid1, &QTableWidget::cellClicked, this, &TcpIpDialog::StringGrid1Click);
    column->addWidget(StringGrid1);

    auto *buttons = new QHBoxLayout;
    BtNetwork = new QPushButton(QStringLiteral("ネットワーク接続..."), this);
    BtNetwork->setObjectName(QStringLiteral("BtNetwork"));
    BtNetwork->setAutoDefault(false);
    connect(BtNetwork, &QPushButton::clicked, this, &TcpIpDialog::BtNetworkClick);
    MnBtErr = new QPushButton(QStringLiteral("再書込み設定..."), this);
    MnBtErr->setObjectName(QStringLiteral("MnBtErr"));
    MnBtErr->setAutoDefault(false);
    connect(MnBtErr, &QPushButton::clicked, this, &TcpIpDialog::MnBtErrClick);
    OKBtn = new QPushButton(QStringLiteral("接続"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TcpIpDialog::OKBtnClick);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(BtNetwork);
    buttons->addWidget(MnBtErr);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    column->addLayout(buttons);
}

void TcpIpDialog::fillGrid()
{
    const int rows = qMax(kGridAdapterRows, int(model_.Adapters.size()));
    StringGrid1->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 2; ++c) {
            QString text;
            if (r < model_.Adapters.size())
                text = TcpIpModel::FormatAddress(c == 0 ? model_.Adapters[r].address : model_.Adapters[r].mask);
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            item->setForeground(Qt::black);
            StringGrid1->setItem(r, c, item);
        }
    }
    StringGrid1DrawCells();
    sizeGrid();
}

void TcpIpDialog::sizeGrid()
{
    const int frame = 2 * StringGrid1->frameWidth();
    const bool scrolls = StringGrid1->rowCount() > kGridAdapterRows;
    const int scrollBar = scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StringGrid1) : 0;
    StringGrid1->setFixedSize(225 + 175 + frame + scrollBar, 24 * (kGridAdapterRows + 1) + frame);
}

void TcpIpDialog::watchRange(NumberEdit *edit, const QString &name)
{
    connect(edit, &NumberEdit::inputRefused, this, [this, edit, name] {
        RangeHint->setText(QStringLiteral("%1は %2 の範囲で入力してください").arg(name, edit->RangeText()));
    });
    connect(edit, &NumberEdit::inputAccepted, this, [this] {
        const QList<NumberEdit *> all = findChildren<NumberEdit *>();
        if (std::none_of(all.begin(), all.end(), [](NumberEdit *e) { return e->Refused(); }))
            RangeHint->clear();
    });
}

void TcpIpDialog::StringGrid1DrawCells()
{
    for (int r = 0; r < StringGrid1->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            if (QTableWidgetItem *item = StringGrid1->item(r, c))
                item->setBackground(r + 1 == model_.SelectedRow ? QBrush(kSelectedRowColor) : QBrush());
}

void TcpIpDialog::showModel()
{
    showing_ = true;
    NumberEdit *octets[4] = {Ed_CIP1, Ed_CIP2, Ed_CIP3, Ed_CIP4};
    for (int i = 0; i < 4; ++i) {
        octets[i]->setValue(model_.Octets[i]);
        octets[i]->setEnabled(model_.OctetEnabled[i]);
    }
    (model_.IPMode == 0 ? RGIPModeClient : RGIPModeServer)->setChecked(true);
    RGIPMode->setEnabled(model_.IPModeEnabled);
    Ed_CPortNum->setValue(model_.ClientPort);
    Ed_CPortNum->setEnabled(model_.ClientPortEnabled);
    Ed_SPortNum->setValue(model_.ServerPort);
    Ed_SPortNum->setEnabled(model_.ServerPortEnabled);
    StringGrid1DrawCells();
    showing_ = false;
}

void TcpIpDialog::takeEdits()
{
    if (showing_)
        return;
    model_.Octets = {Ed_CIP1->value(), Ed_CIP2->value(), Ed_CIP3->value(), Ed_CIP4->value()};
    model_.ClientPort = Ed_CPortNum->value();
    model_.ServerPort = Ed_SPortNum->value();
}

void TcpIpDialog::ApplyPresets()
{
    model_.ApplyPresets();
    showModel();
}

void TcpIpDialog::KeepTarget()
{
    model_.SetIpMode(0);
    model_.IPModeEnabled = false;
    showModel();
}

void TcpIpDialog::StringGrid1Click(int row, int)
{
    takeEdits();
    if (model_.SelectRow(row + 1)) // grid rows below the header count from 1
        showModel();
}

void TcpIpDialog::RGIPModeClick()
{
    takeEdits();
    model_.SetIpMode(modeGroup_->checkedId() == 1 ? 1 : 0);
    showModel();
}

void TcpIpDialog::BtNetworkClick()
{
    if (OpenNetworkSettings)
        OpenNetworkSettings();
    else
        LaunchNetworkSettings();
}

void TcpIpDialog::LaunchNetworkSettings()
{
    // Without a tool for it the button does nothing.
    System::openNetworkSettings();
}

void TcpIpDialog::MnBtErrClick()
{
    RewriteDialog dlg(this);
    dlg.CBReWrite->setChecked(RewriteMode);
    if (dlg.exec() == QDialog::Accepted) {
        RewriteMode = dlg.CBReWrite->isChecked();
        setWindowTitle(TcpIpModel::Caption(RewriteMode));
    }
}

void TcpIpDialog::LanSearchClick()
{
    takeEdits();
    LanSearchDlg::Search search = SearchXPorts;
    if (!search) {
        const QList<ScanNetwork> networks = XPortScanner::NetworksOf(model_.Adapters);
        search = [networks](QString *error) { return XPortScanner(networks).run(XPortScanner::DefaultWaitMs, error); };
    }
    LanSearchDlg dlg(search, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    model_.TakeFoundXPort(dlg.Picked().address);
    showModel();
}

void TcpIpDialog::LineClick()
{
    LineRequested = true;
    reject();
}

void TcpIpDialog::OKBtnClick()
{
    takeEdits();
    model_.SetIpMode(modeGroup_->checkedId() == 1 ? 1 : 0);
    accept();
}
