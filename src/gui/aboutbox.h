#pragma once
// AboutBox: the version dialog, created once at start-up and shown
// modally from the help menu.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *owner = nullptr);

private:
    void showVersion();

    // ---- controls (objectName in quotes)
    QFrame *panel_ = nullptr;          // "Panel1"
    QLabel *programIcon_ = nullptr;    // "ProgramIcon"
    QLabel *productName_ = nullptr;    // "ProductName"
    QLabel *version_ = nullptr;        // "Version"
    QLabel *comments_ = nullptr;       // "Comments"
    QLabel *copyright_ = nullptr;      // "Copyright"
    QPushButton *okButton_ = nullptr;  // "OKButton"
};
