#pragma once
// LanSearchDlg: the X-Ports on the PC's networks, found by the LAN search of
// the TCP/IP settings dialog. The search starts once the dialog shows and
// runs the event loop while it waits, so the window stays responsive; the
// user picks one X-Port (double click or 選択).

#include "core/xport/xportscanner.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class LanSearchDlg : public QDialog {
    Q_OBJECT
public:
    using Search = std::function<QList<XPortFound>(QString *error)>;

    explicit LanSearchDlg(Search search, QWidget *owner = nullptr);

    // The X-Port picked; valid after the dialog was accepted.
    XPortFound Picked() const { return picked_; }

    QLabel *StatusLabel = nullptr;
    QTableWidget *FoundList = nullptr;
    QPushButton *PickBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void runSearch();
    void pick();

    Search search_;
    bool started_ = false;
    QList<XPortFound> found_;
    XPortFound picked_;
};
