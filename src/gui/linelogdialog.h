#pragma once
// LineLogDialog: one module's log in the line view, following it while its
// update runs, and the advice of the phase it failed in. It goes when closed.

#include <QDialog>
#include <QPointer>

class FleetRun;
class QLabel;
class QPlainTextEdit;

class LineLogDialog : public QDialog {
public:
    // The log of the run's module `index`; no run (or index -1): the module
    // has not been updated yet.
    LineLogDialog(FleetRun *run, int index, const QString &title, QWidget *parent);

private:
    void showAdvice();

    QPointer<FleetRun> run_;
    int index_;
    QPlainTextEdit *log_ = nullptr; // "LogText"
    QLabel *advice_ = nullptr;      // "AdviceLabel"
};
