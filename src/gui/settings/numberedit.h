#pragma once
// NumberEdit: the settings dialogs' numeric up-down edit. Like QSpinBox it
// refuses a keystroke that would leave its range, but it says so: the
// field turns red and `inputRefused` tells the dialog, which shows the
// range. A silently dropped digit (300 read as 30) would go unnoticed.

#include <QSpinBox>

class NumberEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget *parent = nullptr);

    bool refused() const { return refused_; }
    // "0～255"
    QString rangeText() const;

signals:
    void inputRefused();
    void inputAccepted();

protected:
    QValidator::State validate(QString &input, int &pos) const override;

private:
    void markRefused(bool refused);

    bool refused_ = false;
    QPalette normalPalette_;
};
