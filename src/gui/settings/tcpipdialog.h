#pragma once
// TcpIpDialog: the PC-side TCP/IP settings dialog of the start-up step.
// The logic lives in TcpIpModel; this class mirrors it into the controls.

#include "core/settings/tcpipparams.h"
#include "gui/settings/numberedit.h"
#include "core/settings/tcpipmodel.h"
#include "core/xport/xportscanner.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TcpIpDialog : public QDialog {
    Q_OBJECT
public:
    TcpIpDialog(const TcpIpParams &para, bool rewriteMode, const QList<AdapterEntry> &adapters,
                   QWidget *owner = nullptr);

    // The start-up step's proposal, applied before the dialog is shown.
    void ApplyPresets();
    // For a later search (a reconnect): the given target as it is, client
    // mode fixed as at start-up.
    void KeepTarget();
    TcpIpParams Result() const { return model_.Result(); }
    const TcpIpModel &Model() const { return model_; }

    // Switched by the rewrite dialog; kept whichever way this dialog closes.
    bool RewriteMode = false;
    // Starts the desktop's network settings tool, if there is one.
    std::function<void()> OpenNetworkSettings;
    static void LaunchNetworkSettings();
    // Runs the LAN search for the X-Ports; by default a broadcast query on
    // the networks of the adapter list.
    std::function<QList<XPortFound>(QString *error)> SearchXPorts;
    // Set when the dialog was left for the line view (ライン一括...): it
    // then closes as cancelled.
    bool LineRequested = false;

    QGroupBox *RGIPMode = nullptr;
    QRadioButton *RGIPModeClient = nullptr;
    QRadioButton *RGIPModeServer = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    NumberEdit *Ed_CIP1 = nullptr;
    NumberEdit *Ed_CIP2 = nullptr;
    NumberEdit *Ed_CIP3 = nullptr;
    NumberEdit *Ed_CIP4 = nullptr;
    NumberEdit *Ed_CPortNum = nullptr;
    NumberEdit *Ed_SPortNum = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *RangeHint = nullptr; // why a keystroke in a number field was refused
    QTableWidget *StringGrid1 = nullptr;
    QPushButton *BtNetwork = nullptr;
    QPushButton *MnBtErr = nullptr;
    QPushButton *LanSearchButton = nullptr;
    QPushButton *BtnLine = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

public slots:
    void StringGrid1Click(int row, int column);
    void RGIPModeClick();
    void BtNetworkClick();
    void MnBtErrClick();
    void LanSearchClick();
    void LineClick();
    void OKBtnClick();

private:
    void buildControls();
    void fillGrid();
    void StringGrid1DrawCells(); // the selected row in aqua
    void showModel();            // model -> controls
    void takeEdits();            // controls -> model
    void watchRange(NumberEdit *edit, const QString &name);
    void sizeGrid();

    TcpIpModel model_;
    bool showing_ = false;
    QButtonGroup *modeGroup_ = nullptr;
};
