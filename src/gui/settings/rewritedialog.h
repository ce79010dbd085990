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

    static QStringList InstructionLines();

    QCheckBox *CBReWrite = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
};
