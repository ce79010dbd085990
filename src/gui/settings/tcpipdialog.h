#pragma once
// TcpIpDialog: the PC-side TCP/IP settings dialog of the start-up step.
// The logic lives in TcpIpModel; this class mirrors it into the controls.

#include "core/settings/tcpipparams.h"
#include "gui/settings/networkaccess.h"
#include "gui/settings/numberedit.h"
#include "core/settings/tcpipmodel.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TcpIpDialog : public QDialog {
    Q_OBJECT
public:
    // `network` gives the desktop's network settings and the LAN search
    // (empty parts: the system's); the adapters are those listed.
    TcpIpDialog(const TcpIpParams &para, bool rewriteMode, const QList<AdapterEntry> &adapters,
                QWidget *owner = nullptr, NetworkAccess network = {});

    // The start-up step's proposal, applied before the dialog is shown.
    void applyPresets();
    // For a later search (a reconnect): the given target as it is, client
    // mode fixed as at start-up.
    void keepTarget();
    // The target and mode as the dialog shows them (valid once accepted).
    TcpIpParams params() const { return model_.result(); }
    const TcpIpModel &model() const { return model_; }

    // Switched by the rewrite dialog (the caption follows); kept whichever
    // way this dialog closes.
    bool rewriteMode() const { return rewriteMode_; }
    void setRewriteMode(bool rewriteMode);
    // Set when the dialog was left for the line view (ライン一括...): it
    // then closes as cancelled.
    bool lineRequested() const { return lineRequested_; }
    // Starts the desktop's network settings tool, if there is one.
    static void launchNetworkSettings();

private:
    void buildControls();
    void fillGrid();
    void paintSelectedRow(); // the selected row in aqua
    void showModel();            // model -> controls
    void takeEdits();            // controls -> model
    void watchRange(NumberEdit *edit, const QString &name);
    void sizeGrid();

    void adapterGridClicked(int row, int column);
    void modeClicked();
    void networkClicked();
    void rewriteClicked();
    void lanSearchClicked();
    void lineClicked();
    void okClicked();

    // ---- controls (objectName in quotes)
    QGroupBox *modeGroupBox_ = nullptr;          // "RGIPMode"
    QRadioButton *clientModeButton_ = nullptr;   // "RGIPModeClient"
    QRadioButton *serverModeButton_ = nullptr;   // "RGIPModeServer"
    QGroupBox *targetGroup_ = nullptr;           // "GroupBox1"
    NumberEdit *clientIp1Edit_ = nullptr;        // "Ed_CIP1" .. "Ed_CIP4"
    NumberEdit *clientIp2Edit_ = nullptr;
    NumberEdit *clientIp3Edit_ = nullptr;
    NumberEdit *clientIp4Edit_ = nullptr;
    NumberEdit *clientPortEdit_ = nullptr;       // "Ed_CPortNum"
    NumberEdit *serverPortEdit_ = nullptr;       // "Ed_SPortNum"
    QLabel *preset1Label_ = nullptr;             // "Label2"
    QLabel *preset2Label_ = nullptr;             // "Label3"
    QLabel *adaptersLabel_ = nullptr;            // "Label10"
    QLabel *rangeHint_ = nullptr;                // "RangeHint": why a keystroke in a number field was refused
    QTableWidget *adapterGrid_ = nullptr;        // "StringGrid1"
    QPushButton *networkButton_ = nullptr;       // "BtNetwork"
    QPushButton *rewriteButton_ = nullptr;       // "MnBtErr"
    QPushButton *lanSearchButton_ = nullptr;     // "LanSearchButton"
    QPushButton *lineButton_ = nullptr;          // "BtnLine"
    QPushButton *okButton_ = nullptr;            // "OKBtn"
    QPushButton *cancelButton_ = nullptr;        // "CancelBtn"

    TcpIpModel model_;
    NetworkAccess network_;
    bool rewriteMode_ = false;
    bool lineRequested_ = false;
    bool showing_ = false;
    QButtonGroup *modeGroup_ = nullptr;
};
