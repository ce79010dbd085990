#pragma once
// TConfirm1Dlg: the result dialog of an update. The update sequence shows it
// without making it modal, writes the phase and the verdict into it and
// destroys it at the end.

#include <QDialog>

class QLabel;
class QPushButton;

class TConfirm1Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfirm1Dlg(QWidget *owner = nullptr);

    int Waiting = 1; // cleared by OKBtn or a close request

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *OKBtn = nullptr;

    // Waits, running the event loop, until the user has confirmed the
    // dialog with OKBtn or closed it.
    void WaitForConfirmation();

public slots:
    void OKBtnClick();

signals:
    void confirmed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};
