#pragma once
// EnvironmentDialog: the environment settings dialog, two pages over the settings
// record and the main window's setting fields.

#include <QDialog>

struct CoreSettings;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QTabWidget;

class EnvironmentDialog : public QDialog {
    Q_OBJECT
public:
    explicit EnvironmentDialog(QWidget *owner = nullptr);

    static const QStringList &CpuItems();
    static const QStringList &ProgSpeedItems();

    // Fills the controls from the settings.
    void LoadFrom(const CoreSettings &settings);
    // Stores the controls back into the settings, in their order; the
    // caller applies them to the core.
    void StoreTo(CoreSettings &settings) const;

    int ProgSpeedIndex() const; // -1 when no button is checked
    void SetProgSpeedIndex(int index);

    QTabWidget *PageControl1 = nullptr;
    QComboBox *CBSelCPU = nullptr;
    QComboBox *CBRomSize = nullptr;
    QDoubleSpinBox *EdFreq = nullptr;
    QSpinBox *EdTeibai1 = nullptr;
    QSpinBox *EdTeibai2 = nullptr;
    QSpinBox *EdSpeed = nullptr;
    QSpinBox *EdResTime = nullptr;
    QGroupBox *RGProgSpeed = nullptr;
    QCheckBox *CBDispDebugInfo = nullptr;
    QCheckBox *CBDispTxInfo = nullptr;
    QCheckBox *CBDispRecInfo = nullptr;
    QCheckBox *CBInit = nullptr;
    QCheckBox *CBInitScanMode = nullptr;

public slots:
    void CBSelCPUChange() {} // the MCU choice takes effect only on OK

private:
    QButtonGroup *progSpeed_ = nullptr;
};
