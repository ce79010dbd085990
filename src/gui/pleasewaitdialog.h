#pragma once
// PleaseWaitDialog: the please-wait dialog of the start-up search. It has no close
// box; its caller creates, shows and destroys it. Its controls keep the
// original form's objectNames: "Panel1", "Label1" (the message), "Panel2"
// with "ProgressBar1", and "Button1" (Cancel).

#include <QDialog>
#include <QFont>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class PleaseWaitDialog : public QDialog {
    Q_OBJECT
public:
    explicit PleaseWaitDialog(QWidget *owner = nullptr, bool stayOnTop = false);

    // Cleared by Cancel; nothing waits on it.
    bool running() const { return running_; }

    // Sets the message, fitted to its label.
    void setMessage(const QString &text);
    // The message alone: no gauge and no Cancel (the search's dialogs).
    void showMessageOnly();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFrame *panel_ = nullptr;             // "Panel1"
    QLabel *messageLabel_ = nullptr;      // "Label1"
    QPushButton *cancelButton_ = nullptr; // "Button1"
    QFrame *progressPanel_ = nullptr;     // "Panel2"
    QProgressBar *progressBar_ = nullptr; // "ProgressBar1"
    QFont messageFont_;
    bool running_ = true;
};
