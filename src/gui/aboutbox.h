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

    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QLabel *Copyright = nullptr;
    QPushButton *OKButton = nullptr;

private:
    void FormCreate();
};
