#include "gui/settings/environmentdialog.h"

#include "core/corestatus.h"
#include "core/envsettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>

namespace {
QSpinBox *intEdit(const char *name, QWidget *parent)
{
    // The edits take any number they can hold; nothing is range-checked.
    auto *e = new QSpinBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setRange(INT_MIN, INT_MAX);
    return e;
}
QCheckBox *checkBox(const char *name, const QString &caption, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}
} // namespace

const QStringList &EnvironmentDialog::CpuItems()
{
    static const QStringList items{QStringLiteral("RX630"), QStringLiteral("RX63T"), QStringLiteral("RX231")};
    return items;
}

const QStringList &EnvironmentDialog::ProgSpeedItems()
{
    static const QStringList items{QStringLiteral("9600bps"), QStringLiteral("19.2kbps"),
                                   QStringLiteral("38.4kbps"), QStringLiteral("56.7kbps"),
                                   QStringLiteral("115.2kbps")};
    return items;
}

EnvironmentDialog::EnvironmentDialog(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TConfigDlg"));
    setWindowTitle(QStringLiteral("環境設定"));
    auto *column = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    column->addWidget(PageControl1);

    // ---- "マイコン設定"
    auto *cpuPage = new QWidget(PageControl1);
    cpuPage->setObjectName(QStringLiteral("TabSheet1"));
    auto *cpuForm = new QFormLayout(cpuPage);
    CBSelCPU = new QComboBox(cpuPage);
    CBSelCPU->setObjectName(QStringLiteral("CBSelCPU"));
    CBSelCPU->addItems(CpuItems());
    connect(CBSelCPU, &QComboBox::currentIndexChanged, this, &EnvironmentDialog::CBSelCPUChange);
    cpuForm->addRow(QStringLiteral("マイコン"), CBSelCPU);
    CBRomSize = new QComboBox(cpuPage);
    CBRomSize->setObjectName(QStringLiteral("CBRomSize"));
    CBRomSize->addItems(RomSizeItems());
    cpuForm->addRow(QStringLiteral("ROMサイズ"), CBRomSize);
    EdFreq = new QDoubleSpinBox(cpuPage);
    EdFreq->setObjectName(QStringLiteral("EdFreq"));
    EdFreq->setDecimals(2);
    EdFreq->setRange(-1.0e9, 1.0e9);
    EdFreq->setSingleStep(0.01);
    auto *freqRow = new QHBoxLayout;
    freqRow->addWidget(EdFreq);
    freqRow->addWidget(new QLabel(QStringLiteral("MHz"), cpuPage));
    cpuForm->addRow(QStringLiteral("入力周波数"), freqRow);
    EdTeibai1 = intEdit("EdTeibai1", cpuPage);
    cpuForm->addRow(QStringLiteral("逓倍比１"), EdTeibai1);
    EdTeibai2 = intEdit("EdTeibai2", cpuPage);
    cpuForm->addRow(QStringLiteral("逓倍比２"), EdTeibai2);
    EdSpeed = intEdit("EdSpeed", cpuPage);
    cpuForm->addRow(QStringLiteral("通信スピード"), EdSpeed);
    EdResTime = intEdit("EdResTime", cpuPage);
    cpuForm->addRow(QStringLiteral("リセット後の待ち時間"), EdResTime);
    PageControl1->addTab(cpuPage, QStringLiteral("マイコン設定"));

    // ---- "プログラム設定"
    auto *progPage = new QWidget(PageControl1);
    progPage->setObjectName(QStringLiteral("TabSheet2"));
    auto *progColumn = new QVBoxLayout(progPage);
    RGProgSpeed = new QGroupBox(QStringLiteral("R/Wスピード"), progPage);
    RGProgSpeed->setObjectName(QStringLiteral("RGProgSpeed"));
    auto *speedRow = new QHBoxLayout(RGProgSpeed);
    progSpeed_ = new QButtonGroup(this);
    for (int i = 0; i < ProgSpeedItems().size(); ++i) {
        auto *b = new QRadioButton(ProgSpeedItems()[i], RGProgSpeed);
        b->setObjectName(QStringLiteral("RGProgSpeed%1").arg(i));
        progSpeed_->addButton(b, i);
        speedRow->addWidget(b);
    }
    progColumn->addWidget(RGProgSpeed);

    auto *debugBox = new QGroupBox(QStringLiteral("デバッグ表示"), progPage);
    debugBox->setObjectName(QStringLiteral("GroupBoxDebug"));
    auto *debugColumn = new QVBoxLayout(debugBox);
    CBDispDebugInfo = checkBox("CBDispDebugInfo", QStringLiteral("デバッグ用表示"), debugBox);
    CBDispTxInfo = checkBox("CBDispTxInfo", QStringLiteral("送信ログの表示"), debugBox);
    CBDispRecInfo = checkBox("CBDispRecInfo", QStringLiteral("受信ログの表示"), debugBox);
    debugColumn->addWidget(CBDispDebugInfo);
    debugColumn->addWidget(CBDispTxInfo);
    debugColumn->addWidget(CBDispRecInfo);
    progColumn->addWidget(debugBox);

    auto *initBox = new QGroupBox(QStringLiteral("User\u3000Bootモード時"), progPage);
    initBox->setObjectName(QStringLiteral("GroupBoxInit"));
    auto *initColumn = new QVBoxLayout(initBox);
    CBInit = checkBox("CBInit", QStringLiteral("初期化"), initBox);
    CBInitScanMode = checkBox("CBInitScanMode", QStringLiteral("初期化（ScanMode\u3000G480WT）"), initBox);
    initColumn->addWidget(CBInit);
    initColumn->addWidget(CBInitScanMode);
    progColumn->addWidget(initBox);
    progColumn->addStretch(1);
    PageControl1->addTab(progPage, QStringLiteral("プログラム設定"));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

int EnvironmentDialog::ProgSpeedIndex() const
{
    return progSpeed_->checkedId();
}

void EnvironmentDialog::SetProgSpeedIndex(int index)
{
    if (QAbstractButton *b = progSpeed_->button(index)) {
        b->setChecked(true);
        return;
    }
    // An index outside the list leaves no button checked.
    progSpeed_->setExclusive(false);
    for (QAbstractButton *b : progSpeed_->buttons())
        b->setChecked(false);
    progSpeed_->setExclusive(true);
}

void EnvironmentDialog::LoadFrom(const CoreSettings &settings)
{
    const EnvironmentSettings &s = settings.env;
    SetProgSpeedIndex(s.BpsMode);
    CBDispDebugInfo->setChecked(settings.display.debug);
    CBDispTxInfo->setChecked(settings.display.transmit);
    CBDispRecInfo->setChecked(settings.display.receive);
    EdFreq->setValue(double(s.freq));
    EdTeibai1->setValue(s.teibai1);
    EdTeibai2->setValue(s.teibai2);
    EdSpeed->setValue(s.BPSspeed);
    EdResTime->setValue(settings.resWaitTime);
    CBInit->setChecked(settings.init);
    CBInitScanMode->setChecked(settings.initScanMode);
    CBSelCPU->setCurrentIndex(s.fCPUType == CpuRX630 ? 0 : s.fCPUType == CpuRX63T ? 1 : 2);
    CBRomSize->setCurrentIndex(s.fROMSize >= 0 && s.fROMSize < CBRomSize->count() ? s.fROMSize : -1);
}

void EnvironmentDialog::StoreTo(CoreSettings &settings) const
{
    EnvironmentSettings &s = settings.env;
    s.BpsMode = ProgSpeedIndex();
    settings.display.debug = CBDispDebugInfo->isChecked();
    settings.display.transmit = CBDispTxInfo->isChecked();
    settings.display.receive = CBDispRecInfo->isChecked();
    s.freq = float(EdFreq->value());
    s.teibai1 = std::uint8_t(EdTeibai1->value() & 0xFF);
    s.teibai2 = std::uint8_t(EdTeibai2->value() & 0xFF);
    s.BPSspeed = EdSpeed->value();
    settings.resWaitTime = EdResTime->value();
    settings.init = CBInit->isChecked();
    settings.initScanMode = CBInitScanMode->isChecked();
    const int cpu = CBSelCPU->currentIndex();
    s.fCPUType = cpu == 0 ? CpuRX630 : cpu == 1 ? CpuRX63T : CpuRX231;
    s.fROMSize = CBRomSize->currentIndex();
}
