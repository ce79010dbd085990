#pragma once
// ResultDialog: the result dialog of an update. The update sequence shows it
// without making it modal, writes the phase and the verdict into it and
// destroys it at the end. Its controls keep the original form's
// objectNames: "Label1" (the status), "Label2" (the message), "OKBtn".

#include <QDialog>
#include <QFont>

class QLabel;
class QPushButton;

class ResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit ResultDialog(QWidget *owner = nullptr);

    // Set while the dialog waits for the user's "確認" or close request.
    bool waiting() const { return waiting_; }

    // The texts and the big status font go through these, so that every
    // text is fitted to its label.
    void setMessage(const QString &text);      // Label2
    void setStatus(const QString &text);       // Label1
    void setStatusPointSize(int size);         // Label1's font size
    void setStatusColor(const QColor &color);
    // "確認" usable (it and the dialog enabled, with the focus) or not.
    void setConfirmable(bool confirmable);

    // The modal step of the verdict: waits, running the event loop, until
    // the user has confirmed the dialog with "確認" or closed it.
    void waitForConfirmation();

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
    void confirm();

    QLabel *statusLabel_ = nullptr;   // "Label1"
    QLabel *messageLabel_ = nullptr;  // "Label2"
    QPushButton *okButton_ = nullptr; // "OKBtn"
    bool waiting_ = true; // cleared by "確認" or a close request

    QFont statusFont_;
    QFont messageFont_;
};
