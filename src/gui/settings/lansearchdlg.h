#pragma once
// LanSearchDlg: the X-Ports on the PC's networks, found by the LAN search of
// the TCP/IP settings dialog. The search starts once the dialog shows and
// answers later on the dialog's own event loop, so the window stays
// responsive; the user picks one X-Port (double click or 選択).

#include "core/xport/xportscanner.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class LanSearchDlg : public QDialog {
    Q_OBJECT
public:
    // Starts the search; its answer goes to `done`, unless `context` (the
    // dialog) has gone by then.
    using Start = std::function<void(QObject *context, XPortScanner::Done done)>;

    explicit LanSearchDlg(Start start, QWidget *owner = nullptr);

    // The X-Port picked; valid after the dialog was accepted.
    XPortFound picked() const { return picked_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFound(const QList<XPortFound> &found, const QString &error);
    void pick();

    QLabel *statusLabel_ = nullptr;     // "StatusLabel"
    QTableWidget *foundList_ = nullptr; // "FoundList"
    QPushButton *pickButton_ = nullptr; // "PickBtn"
    QPushButton *cancelButton_ = nullptr; // "CancelBtn"

    Start start_;
    bool started_ = false;
    QList<XPortFound> found_;
    XPortFound picked_;
};
