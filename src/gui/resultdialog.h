#pragma once
// ResultDialog: the result dialog of an update. The update sequence shows it
// without making it modal, writes the phase and the verdict into it and
// destroys it at the end.

#include <QDialog>
#include <QFont>

class QLabel;
class QPushButton;

class ResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit ResultDialog(QWidget *owner = nullptr);

    int Waiting = 1; // cleared by OKBtn or a close request

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *OKBtn = nullptr;

    // The texts and the big status font go through these, so that every
    // text is fitted to its label.
    void SetMessage(const QString &text);      // Label2
    void SetStatus(const QString &text);       // Label1
    void SetStatusPointSize(int size);         // Label1's font size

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

private:
    // While the update runs the dialog is disabled and must stay: the
    // warning and the phase are on it.
    bool closable() const;
    void fitStatus();

    QFont statusFont_;
    QFont messageFont_;
};
