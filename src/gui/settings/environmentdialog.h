#pragma once
// EnvironmentDialog: the environment settings dialog, two pages over the settings
// record and the main window's setting fields. Its controls keep the
// original form's objectNames.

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

    static const QStringList &cpuItems();
    static const QStringList &progSpeedItems();

    // Fills the controls from the settings.
    void loadFrom(const CoreSettings &settings);
    // Stores the controls back into the settings, in their order; the
    // caller applies them to the core.
    void storeTo(CoreSettings &settings) const;

    int progSpeedIndex() const; // -1 when no button is checked
    void setProgSpeedIndex(int index);

private:
    // ---- controls (objectName in quotes)
    QTabWidget *pages_ = nullptr;               // "PageControl1"
    QComboBox *cpuBox_ = nullptr;               // "CBSelCPU"
    QComboBox *romSizeBox_ = nullptr;           // "CBRomSize"
    QDoubleSpinBox *frequencyEdit_ = nullptr;   // "EdFreq"
    QSpinBox *multiplier1Edit_ = nullptr;       // "EdTeibai1"
    QSpinBox *multiplier2Edit_ = nullptr;       // "EdTeibai2"
    QSpinBox *speedEdit_ = nullptr;             // "EdSpeed"
    QSpinBox *resetWaitEdit_ = nullptr;         // "EdResTime"
    QGroupBox *progSpeedGroup_ = nullptr;       // "RGProgSpeed"
    QCheckBox *debugCheck_ = nullptr;           // "CBDispDebugInfo"
    QCheckBox *transmitCheck_ = nullptr;        // "CBDispTxInfo"
    QCheckBox *receiveCheck_ = nullptr;         // "CBDispRecInfo"
    QCheckBox *initCheck_ = nullptr;            // "CBInit"
    QCheckBox *initScanModeCheck_ = nullptr;    // "CBInitScanMode"
    QButtonGroup *progSpeed_ = nullptr;
};
