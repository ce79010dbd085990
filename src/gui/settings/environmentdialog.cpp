/*
 * Lets the user edit a CoreSettings record on two tab pages, one for the microcontroller and one
 * for the program. The constructor only builds the controls; loadFrom copies the record into them
 * and storeTo copies them back, so the two must be kept in step when a setting is added. Load
 * before storing, or storeTo writes the controls' initial state over the record. OK and Cancel
 * merely end the dialog with accept or reject; the caller decides on that result whether to call
 * storeTo. List positions double as stored values, which ties the item lists to the record.
 */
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
    // A new QSpinBox runs from 0 to 99 and setValue clamps to the range, so without this a loaded
    // speed of 115200 would turn into 99.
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

// The order is part of the mapping: loadFrom and storeTo translate rows 0, 1 and 2 to the CPU
// types by number, so a change here needs the same change in both.
const QStringList &EnvironmentDialog::cpuItems()
{
    static const QStringList items{QStringLiteral("RX630"), QStringLiteral("RX63T"), QStringLiteral("RX231")};
    return items;
}

// The position of an entry is its button id and the value kept in bpsMode, for example 2 for
// "38.4kbps". Inserting or reordering entries changes the meaning of settings already stored.
const QStringList &EnvironmentDialog::progSpeedItems()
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
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    column->addWidget(pages_);

    // ---- "マイコン設定"
    auto *cpuPage = new QWidget(pages_);
    cpuPage->setObjectName(QStringLiteral("TabSheet1"));
    auto *cpuForm = new QFormLayout(cpuPage);
    cpuBox_ = new QComboBox(cpuPage);
    cpuBox_->setObjectName(QStringLiteral("CBSelCPU"));
    cpuBox_->addItems(cpuItems());
    // The MCU choice takes effect only on OK.
    cpuForm->addRow(QStringLiteral("マイコン"), cpuBox_);
    romSizeBox_ = new QComboBox(cpuPage);
    romSizeBox_->setObjectName(QStringLiteral("CBRomSize"));
    // The row number itself is stored as romSize, so the order of these items matters too.
    romSizeBox_->addItems(romSizeItems());
    cpuForm->addRow(QStringLiteral("ROMサイズ"), romSizeBox_);
    frequencyEdit_ = new QDoubleSpinBox(cpuPage);
    frequencyEdit_->setObjectName(QStringLiteral("EdFreq"));
    // Values are rounded to two decimals on loading as well as on typing: a frequency of 12.288 is
    // shown as 12.29, and storeTo writes back 12.29.
    frequencyEdit_->setDecimals(2);
    // Replaces the default upper limit of 99.99, to which larger frequencies would be clamped.
    frequencyEdit_->setRange(-1.0e9, 1.0e9);
    frequencyEdit_->setSingleStep(0.01);
    auto *freqRow = new QHBoxLayout;
    freqRow->addWidget(frequencyEdit_);
    freqRow->addWidget(new QLabel(QStringLiteral("MHz"), cpuPage));
    cpuForm->addRow(QStringLiteral("入力周波数"), freqRow);
    multiplier1Edit_ = intEdit("EdTeibai1", cpuPage);
    cpuForm->addRow(QStringLiteral("逓倍比１"), multiplier1Edit_);
    multiplier2Edit_ = intEdit("EdTeibai2", cpuPage);
    cpuForm->addRow(QStringLiteral("逓倍比２"), multiplier2Edit_);
    speedEdit_ = intEdit("EdSpeed", cpuPage);
    cpuForm->addRow(QStringLiteral("通信スピード"), speedEdit_);
    resetWaitEdit_ = intEdit("EdResTime", cpuPage);
    cpuForm->addRow(QStringLiteral("リセット後の待ち時間"), resetWaitEdit_);
    pages_->addTab(cpuPage, QStringLiteral("マイコン設定"));

    // ---- "プログラム設定"
    auto *progPage = new QWidget(pages_);
    progPage->setObjectName(QStringLiteral("TabSheet2"));
    auto *progColumn = new QVBoxLayout(progPage);
    progSpeedGroup_ = new QGroupBox(QStringLiteral("R/Wスピード"), progPage);
    progSpeedGroup_->setObjectName(QStringLiteral("RGProgSpeed"));
    auto *speedRow = new QHBoxLayout(progSpeedGroup_);
    progSpeed_ = new QButtonGroup(this);
    for (int i = 0; i < progSpeedItems().size(); ++i) {
        auto *b = new QRadioButton(progSpeedItems()[i], progSpeedGroup_);
        b->setObjectName(QStringLiteral("RGProgSpeed%1").arg(i));
        // The explicit id makes checkedId() equal the list position; ids that QButtonGroup assigns
        // by itself are negative, starting at -2.
        progSpeed_->addButton(b, i);
        speedRow->addWidget(b);
    }
    progColumn->addWidget(progSpeedGroup_);

    auto *debugBox = new QGroupBox(QStringLiteral("デバッグ表示"), progPage);
    debugBox->setObjectName(QStringLiteral("GroupBoxDebug"));
    auto *debugColumn = new QVBoxLayout(debugBox);
    debugCheck_ = checkBox("CBDispDebugInfo", QStringLiteral("デバッグ用表示"), debugBox);
    transmitCheck_ = checkBox("CBDispTxInfo", QStringLiteral("送信ログの表示"), debugBox);
    receiveCheck_ = checkBox("CBDispRecInfo", QStringLiteral("受信ログの表示"), debugBox);
    debugColumn->addWidget(debugCheck_);
    debugColumn->addWidget(transmitCheck_);
    debugColumn->addWidget(receiveCheck_);
    progColumn->addWidget(debugBox);

    auto *initBox = new QGroupBox(QStringLiteral("User\u3000Bootモード時"), progPage);
    initBox->setObjectName(QStringLiteral("GroupBoxInit"));
    auto *initColumn = new QVBoxLayout(initBox);
    initCheck_ = checkBox("CBInit", QStringLiteral("初期化"), initBox);
    initScanModeCheck_ = checkBox("CBInitScanMode", QStringLiteral("初期化（ScanMode\u3000G480WT）"), initBox);
    initColumn->addWidget(initCheck_);
    initColumn->addWidget(initScanModeCheck_);
    progColumn->addWidget(initBox);
    progColumn->addStretch(1);
    pages_->addTab(progPage, QStringLiteral("プログラム設定"));

    auto *buttons = new QDialogButtonBox(this);
    // The roles drive the two connections below: AcceptRole raises accepted, RejectRole raises
    // rejected. Neither writes any setting.
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

int EnvironmentDialog::progSpeedIndex() const
{
    return progSpeed_->checkedId();
}

// Checks the button whose id is the index; the exclusive group then unchecks the previous one.
// With five speeds, 0 to 4 find a button, while -1 or 5 finds none and clears the choice.
void EnvironmentDialog::setProgSpeedIndex(int index)
{
    if (QAbstractButton *b = progSpeed_->button(index)) {
        b->setChecked(true);
        return;
    }
    // An index outside the list leaves no button checked.
    progSpeed_->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked directly, hence exclusivity
    // is off for this loop and must come back on after it.
    for (QAbstractButton *b : progSpeed_->buttons())
        b->setChecked(false);
    progSpeed_->setExclusive(true);
}

// Reads only from the record and starts nothing. Every control is set, so values left from an
// earlier load or edit are overwritten.
void EnvironmentDialog::loadFrom(const CoreSettings &settings)
{
    const EnvironmentSettings &s = settings.env;
    setProgSpeedIndex(s.bpsMode);
    debugCheck_->setChecked(settings.display.debug);
    transmitCheck_->setChecked(settings.display.transmit);
    receiveCheck_->setChecked(settings.display.receive);
    frequencyEdit_->setValue(double(s.freq));
    multiplier1Edit_->setValue(s.teibai1);
    multiplier2Edit_->setValue(s.teibai2);
    speedEdit_->setValue(s.bpsSpeed);
    resetWaitEdit_->setValue(settings.resWaitTime);
    initCheck_->setChecked(settings.init);
    initScanModeCheck_->setChecked(settings.initScanMode);
    // Any type other than the first two is shown as row 2, RX231, and a following storeTo then
    // writes CpuRX231.
    cpuBox_->setCurrentIndex(s.cpuType == CpuRX630 ? 0 : s.cpuType == CpuRX63T ? 1 : 2);
    // A size outside the list selects nothing instead of a wrong entry: with four items, 3 selects
    // the last and 4 gives -1.
    romSizeBox_->setCurrentIndex(s.romSize >= 0 && s.romSize < romSizeBox_->count() ? s.romSize : -1);
}

// Overwrites just the fields that have a control here; the rest of the record keeps its values, so
// pass in the current settings and not a fresh record.
void EnvironmentDialog::storeTo(CoreSettings &settings) const
{
    EnvironmentSettings &s = settings.env;
    // Becomes -1 when no button is checked, which loadFrom turns back into no choice.
    s.bpsMode = progSpeedIndex();
    settings.display.debug = debugCheck_->isChecked();
    settings.display.transmit = transmitCheck_->isChecked();
    settings.display.receive = receiveCheck_->isChecked();
    s.freq = float(frequencyEdit_->value());
    // The edit takes any int but the field is one byte, so only the low eight bits are kept: 300
    // is stored as 44, and -1 as 255.
    s.teibai1 = std::uint8_t(multiplier1Edit_->value() & 0xFF);
    s.teibai2 = std::uint8_t(multiplier2Edit_->value() & 0xFF);
    s.bpsSpeed = speedEdit_->value();
    settings.resWaitTime = resetWaitEdit_->value();
    settings.init = initCheck_->isChecked();
    settings.initScanMode = initScanModeCheck_->isChecked();
    const int cpu = cpuBox_->currentIndex();
    // The reverse of the mapping in loadFrom; any row but 0 and 1 counts as RX231.
    s.cpuType = cpu == 0 ? CpuRX630 : cpu == 1 ? CpuRX63T : CpuRX231;
    // With nothing selected this stores -1, not the out-of-range size that was loaded.
    s.romSize = romSizeBox_->currentIndex();
}
