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
                         QWidget *owner, NetworkAccess network)
    : QDialog(owner), model_(para, adapters), network_(std::move(network)), rewriteMode_(rewriteMode)
{
    setObjectName(QStringLiteral("TSetIPAddr1Dlg"));
    setWindowTitle(TcpIpModel::caption(false));
    buildControls();
    fillGrid();
    showModel();
}

void TcpIpDialog::buildControls()
{
    auto *column = new QVBoxLayout(this);

    modeGroupBox_ = new QGroupBox(QStringLiteral("TCP/IP動作モード（PC側）"), this);
    modeGroupBox_->setObjectName(QStringLiteral("RGIPMode"));
    auto *modeRow = new QHBoxLayout(modeGroupBox_);
    clientModeButton_ = new QRadioButton(QStringLiteral("クライアント"), modeGroupBox_);
    clientModeButton_->setObjectName(QStringLiteral("RGIPModeClient"));
    serverModeButton_ = new QRadioButton(QStringLiteral("サーバー"), modeGroupBox_);
    serverModeButton_->setObjectName(QStringLiteral("RGIPModeServer"));
    modeGroup_ = new QButtonGroup(this);
    modeGroup_->addButton(clientModeButton_, 0);
    modeGroup_->addButton(serverModeButton_, 1);
    modeRow->addWidget(clientModeButton_);
    modeRow->addWidget(serverModeButton_);
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this] { modeClicked(); });
    column->addWidget(modeGroupBox_);

    targetGroup_ = new QGroupBox(QStringLiteral("接続先"), this);
    targetGroup_->setObjectName(QStringLiteral("GroupBox1"));
    auto *target = new QGridLayout(targetGroup_);
    target->addWidget(new QLabel(QStringLiteral("IPアドレス"), targetGroup_), 0, 0);
    clientIp1Edit_ = numberEdit("Ed_CIP1", 255, targetGroup_);
    clientIp2Edit_ = numberEdit("Ed_CIP2", 255, targetGroup_);
    clientIp3Edit_ = numberEdit("Ed_CIP3", 255, targetGroup_);
    clientIp4Edit_ = numberEdit("Ed_CIP4", 255, targetGroup_);
    NumberEdit *octets[4] = {clientIp1Edit_, clientIp2Edit_, clientIp3Edit_, clientIp4Edit_};
    for (int i = 0; i < 4; ++i) {
        watchRange(octets[i], QStringLiteral("IPアドレス"));
        target->addWidget(octets[i], 0, 1 + 2 * i);
        if (i < 3)
            target->addWidget(new QLabel(QStringLiteral(":"), targetGroup_), 0, 2 + 2 * i);
        connect(octets[i], &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    }
    target->addWidget(new QLabel(QStringLiteral("ポート番号"), targetGroup_), 1, 0);
    clientPortEdit_ = numberEdit("Ed_CPortNum", 64000, targetGroup_);
    target->addWidget(clientPortEdit_, 1, 1, 1, 3);
    watchRange(clientPortEdit_, QStringLiteral("ポート番号"));
    connect(clientPortEdit_, &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    // The search fills this group's fields, so it sits in the group, in the
    // free room right of the port. The button row below has no room left:
    // there it would widen the dialog and move the other buttons. As high
    // as the port field, so that the row keeps its height.
    lanSearchButton_ = new QPushButton(QStringLiteral("LAN検索..."), targetGroup_);
    lanSearchButton_->setObjectName(QStringLiteral("LanSearchButton"));
    lanSearchButton_->setAutoDefault(false);
    lanSearchButton_->setFixedHeight(clientPortEdit_->sizeHint().height());
    connect(lanSearchButton_, &QPushButton::clicked, this, &TcpIpDialog::lanSearchClicked);
    // Beside it the way to the line view: many modules instead of one.
    lineButton_ = new QPushButton(QStringLiteral("ライン一括..."), targetGroup_);
    lineButton_->setObjectName(QStringLiteral("BtnLine"));
    lineButton_->setAutoDefault(false);
    lineButton_->setFixedHeight(clientPortEdit_->sizeHint().height());
    lineButton_->setToolTip(QStringLiteral("複数のモジュールを一括でアップデートします"));
    connect(lineButton_, &QPushButton::clicked, this, &TcpIpDialog::lineClicked);
    auto *searchButtons = new QHBoxLayout;
    searchButtons->setSpacing(4);
    searchButtons->addWidget(lanSearchButton_);
    searchButtons->addWidget(lineButton_);
    target->addLayout(searchButtons, 1, 4, 1, 4, Qt::AlignRight);
    preset1Label_ = new QLabel(QStringLiteral("Default1:  %1(%2)")
                            .arg(QString::fromLatin1(BuildConfig::PresetAddress1))
                            .arg(BuildConfig::PresetPort1),
                        targetGroup_);
    preset1Label_->setObjectName(QStringLiteral("Label2"));
    preset2Label_ = new QLabel(QStringLiteral("Default2:  %1(%2)")
                            .arg(QString::fromLatin1(BuildConfig::PresetAddress2))
                            .arg(BuildConfig::PresetPort2),
                        targetGroup_);
    preset2Label_->setObjectName(QStringLiteral("Label3"));
    target->addWidget(preset1Label_, 2, 0, 1, 8);
    target->addWidget(preset2Label_, 3, 0, 1, 8);
    column->addWidget(targetGroup_);

    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(new QLabel(QStringLiteral("ポート番号"), this));
    serverPortEdit_ = numberEdit("Ed_SPortNum", 64000, this);
    connect(serverPortEdit_, &QSpinBox::valueChanged, this, [this] { takeEdits(); });
    serverRow->addWidget(serverPortEdit_);
    serverRow->addStretch(1);
    column->addLayout(serverRow);
    watchRange(serverPortEdit_, QStringLiteral("ポート番号"));

    // Always there, so that a note does not make the dialog jump.
    rangeHint_ = new QLabel(this);
    rangeHint_->setObjectName(QStringLiteral("RangeHint"));
    QPalette red = rangeHint_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    rangeHint_->setPalette(red);
    rangeHint_->setMinimumHeight(rangeHint_->fontMetrics().height());
    column->addWidget(rangeHint_);

    adaptersLabel_ = new QLabel(QStringLiteral("ＰＣのTCP/IPの設定"), this);
    adaptersLabel_->setObjectName(QStringLiteral("Label10"));
    column->addWidget(adaptersLabel_);

    adapterGrid_ = new QTableWidget(this);
    adapterGrid_->setObjectName(QStringLiteral("StringGrid1"));
    adapterGrid_->setColumnCount(2);
    adapterGrid_->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("NET MASK")});
    adapterGrid_->setColumnWidth(0, 225);
    adapterGrid_->setColumnWidth(1, 175);
    adapterGrid_->verticalHeader()->hide();
    adapterGrid_->verticalHeader()->setDefaultSectionSize(24);
    adapterGrid_->horizontalHeader()->setFixedHeight(24);
    adapterGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The highlight is the aqua row of the adapter in use, not Qt's selection.
    adapterGrid_->setSelectionMode(QAbstractItemView::NoSelection);
    adapterGrid_->setFocusPolicy(Qt::NoFocus);
    // Four adapter rows in sight; more scroll vertically (sizeGrid), never
    // sideways, where a scroll bar would cover the fourth row.
    adapterGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    adapterGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(adapterGrid_, &QTableWidget::cellClicked, this, &TcpIpDialog::adapterGridClicked);
    column->addWidget(adapterGrid_);

    auto *buttons = new QHBoxLayout;
    networkButton_ = new QPushButton(QStringLiteral("ネットワーク接続..."), this);
    networkButton_->setObjectName(QStringLiteral("BtNetwork"));
    networkButton_->setAutoDefault(false);
    connect(networkButton_, &QPushButton::clicked, this, &TcpIpDialog::networkClicked);
    rewriteButton_ = new QPushButton(QStringLiteral("再書込み設定..."), this);
    rewriteButton_->setObjectName(QStringLiteral("MnBtErr"));
    rewriteButton_->setAutoDefault(false);
    connect(rewriteButton_, &QPushButton::clicked, this, &TcpIpDialog::rewriteClicked);
    okButton_ = new QPushButton(QStringLiteral("接続"), this);
    okButton_->setObjectName(QStringLiteral("OKBtn"));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &TcpIpDialog::okClicked);
    cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelBtn"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(networkButton_);
    buttons->addWidget(rewriteButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    column->addLayout(buttons);
}

void TcpIpDialog::fillGrid()
{
    const int rows = qMax(kGridAdapterRows, int(model_.adapters.size()));
    adapterGrid_->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 2; ++c) {
            QString text;
            if (r < model_.adapters.size())
                text = TcpIpModel::formatAddress(c == 0 ? model_.adapters[r].address : model_.adapters[r].mask);
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            item->setForeground(Qt::black);
            adapterGrid_->setItem(r, c, item);
        }
    }
    paintSelectedRow();
    sizeGrid();
}

void TcpIpDialog::sizeGrid()
{
    const int frame = 2 * adapterGrid_->frameWidth();
    const bool scrolls = adapterGrid_->rowCount() > kGridAdapterRows;
    const int scrollBar = scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, adapterGrid_) : 0;
    adapterGrid_->setFixedSize(225 + 175 + frame + scrollBar, 24 * (kGridAdapterRows + 1) + frame);
}

void TcpIpDialog::watchRange(NumberEdit *edit, const QString &name)
{
    connect(edit, &NumberEdit::inputRefused, this, [this, edit, name] {
        rangeHint_->setText(QStringLiteral("%1は %2 の範囲で入力してください").arg(name, edit->rangeText()));
    });
    connect(edit, &NumberEdit::inputAccepted, this, [this] {
        const QList<NumberEdit *> all = findChildren<NumberEdit *>();
        if (std::none_of(all.begin(), all.end(), [](NumberEdit *e) { return e->refused(); }))
            rangeHint_->clear();
    });
}

void TcpIpDialog::paintSelectedRow()
{
    for (int r = 0; r < adapterGrid_->rowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            if (QTableWidgetItem *item = adapterGrid_->item(r, c))
                item->setBackground(r + 1 == model_.selectedRow ? QBrush(kSelectedRowColor) : QBrush());
}

void TcpIpDialog::showModel()
{
    showing_ = true;
    NumberEdit *octets[4] = {clientIp1Edit_, clientIp2Edit_, clientIp3Edit_, clientIp4Edit_};
    for (int i = 0; i < 4; ++i) {
        octets[i]->setValue(model_.octets[i]);
        octets[i]->setEnabled(model_.octetEnabled[i]);
    }
    (model_.ipMode == 0 ? clientModeButton_ : serverModeButton_)->setChecked(true);
    modeGroupBox_->setEnabled(model_.ipModeEnabled);
    clientPortEdit_->setValue(model_.clientPort);
    clientPortEdit_->setEnabled(model_.clientPortEnabled);
    serverPortEdit_->setValue(model_.serverPort);
    serverPortEdit_->setEnabled(model_.serverPortEnabled);
    paintSelectedRow();
    showing_ = false;
}

void TcpIpDialog::takeEdits()
{
    if (showing_)
        return;
    model_.octets = {clientIp1Edit_->value(), clientIp2Edit_->value(), clientIp3Edit_->value(), clientIp4Edit_->value()};
    model_.clientPort = clientPortEdit_->value();
    model_.serverPort = serverPortEdit_->value();
}

void TcpIpDialog::applyPresets()
{
    model_.applyPresets();
    showModel();
}

void TcpIpDialog::keepTarget()
{
    model_.setIpMode(0);
    model_.ipModeEnabled = false;
    showModel();
}

void TcpIpDialog::adapterGridClicked(int row, int)
{
    takeEdits();
    if (model_.selectRow(row + 1)) // grid rows below the header count from 1
        showModel();
}

void TcpIpDialog::modeClicked()
{
    takeEdits();
    model_.setIpMode(modeGroup_->checkedId() == 1 ? 1 : 0);
    showModel();
}

void TcpIpDialog::networkClicked()
{
    network_.openNetworkSettings();
}

void TcpIpDialog::launchNetworkSettings()
{
    // Without a tool for it the button does nothing.
    System::openNetworkSettings();
}

void TcpIpDialog::rewriteClicked()
{
    RewriteDialog dlg(this);
    dlg.setRewrite(rewriteMode_);
    if (dlg.exec() == QDialog::Accepted)
        setRewriteMode(dlg.rewrite());
}

void TcpIpDialog::setRewriteMode(bool rewriteMode)
{
    rewriteMode_ = rewriteMode;
    setWindowTitle(TcpIpModel::caption(rewriteMode_));
}

void TcpIpDialog::lanSearchClicked()
{
    takeEdits();
    const QList<ScanNetwork> networks = XPortScanner::networksOf(model_.adapters);
    LanSearchDlg dlg(
        [network = network_, networks](QObject *context, XPortScanner::Done done) {
            network.searchXPorts(networks, context, std::move(done));
        },
        this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    model_.takeFoundXPort(dlg.picked().address);
    showModel();
}

void TcpIpDialog::lineClicked()
{
    lineRequested_ = true;
    reject();
}

void TcpIpDialog::okClicked()
{
    takeEdits();
    model_.setIpMode(modeGroup_->checkedId() == 1 ? 1 : 0);
    accept();
}
