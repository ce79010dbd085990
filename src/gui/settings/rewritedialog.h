#pragma once
// RewriteDialog: the rewrite dialog, reached from the TCP/IP settings dialog.

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class RewriteDialog : public QDialog {
    Q_OBJECT
public:
    explicit RewriteDialog(QWidget *owner = nullptr);

    static QStringList instructionLines();

    // "再書き込みを行う"
    bool rewrite() const;
    void setRewrite(bool rewrite);

private:
    QCheckBox *rewriteCheck_ = nullptr;    // "CBReWrite"
    QPlainTextEdit *instructions_ = nullptr; // "Memo1"
    QPushButton *okButton_ = nullptr;      // "OKBtn"
    QPushButton *cancelButton_ = nullptr;  // "CancelBtn"
};
