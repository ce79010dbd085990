#pragma once
// PleaseWaitDialog: the please-wait dialog of the start-up search. It has no close
// box; its caller creates, shows and destroys it.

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

    int Running = 1; // cleared by Button1; nothing waits on it

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Button1 = nullptr;
    QFrame *Panel2 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    // Sets Label1's text, fitted to the label.
    void SetMessage(const QString &text);

public slots:
    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont messageFont_;
};
