/*
 * Runs a search supplied by the caller and lets the user choose one of the devices found. The
 * first show event queues the search, its callback lands in showFound, which fills the table, and
 * pick copies the chosen entry to picked_ and accepts the dialog. Table row r stands for found_[r]
 * throughout, so the table must not be sorted or filtered on its own.
 */
#include "gui/settings/lansearchdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

LanSearchDlg::LanSearchDlg(Start start, QWidget *owner) : QDialog(owner), start_(std::move(start))
{
    setObjectName(QStringLiteral("LanSearchDlg"));
    setWindowTitle(QStringLiteral("LAN検索"));
    auto *column = new QVBoxLayout(this);

    statusLabel_ = new QLabel(QStringLiteral("X-Portを検索しています..."), this);
    statusLabel_->setObjectName(QStringLiteral("StatusLabel"));
    column->addWidget(statusLabel_);

    foundList_ = new QTableWidget(0, 4, this);
    foundList_->setObjectName(QStringLiteral("FoundList"));
    foundList_->setHorizontalHeaderLabels(
        {QStringLiteral("IP Address"), QStringLiteral("MAC Address"), QStringLiteral("ID"), QStringLiteral("Firmware")});
    foundList_->verticalHeader()->hide();
    foundList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    foundList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    foundList_->setSelectionMode(QAbstractItemView::SingleSelection);
    foundList_->setColumnWidth(0, 130);
    foundList_->setColumnWidth(1, 150);
    foundList_->setColumnWidth(2, 50);
    foundList_->setColumnWidth(3, 70);
    foundList_->horizontalHeader()->setStretchLastSection(true);
    // The column widths add up to 400; the frame on both sides and 20 pixels more are added so
    // that the columns fit at their initial widths.
    foundList_->setMinimumSize(130 + 150 + 50 + 70 + 2 * foundList_->frameWidth() + 20, 160);
    connect(foundList_, &QTableWidget::cellDoubleClicked, this, [this] { pick(); });
    // pickButton_ is created further down, but the lambda reads the member only when it runs, and
    // the still empty table has no selection to change before that.
    connect(foundList_, &QTableWidget::itemSelectionChanged, this,
            [this] { pickButton_->setEnabled(!foundList_->selectedItems().isEmpty()); });
    column->addWidget(foundList_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pickButton_ = new QPushButton(QStringLiteral("選択"), this);
    pickButton_->setObjectName(QStringLiteral("PickBtn"));
    pickButton_->setDefault(true);
    pickButton_->setEnabled(false);
    connect(pickButton_, &QPushButton::clicked, this, &LanSearchDlg::pick);
    cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelBtn"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(pickButton_);
    buttons->addWidget(cancelButton_);
    column->addLayout(buttons);
}

void LanSearchDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once shown, so that the user sees the dialog while the search waits.
    if (!started_) {
        // Set before the search is queued, so that a later show event, as after hiding and showing
        // again, does not start a second one.
        started_ = true;
        // The zero timer lets the show event finish and control return to the event loop first.
        // With this as context, the call is dropped if the dialog is destroyed before. The
        // callback handed to start_ holds a bare this, so it may be called only while the dialog
        // lives. Without a start function the dialog goes straight to the nothing-found text.
        QTimer::singleShot(0, this, [this] {
            if (start_)
                start_(this, [this](const QList<XPortFound> &found, const QString &error) { showFound(found, error); });
            else
                showFound({}, QString());
        });
    }
}

void LanSearchDlg::showFound(const QList<XPortFound> &found, const QString &error)
{
    // Replaces the earlier result as a whole; the copy keeps the entries available to pick after
    // the callback has returned.
    found_ = found;
    foundList_->setRowCount(int(found_.size()));
    for (int r = 0; r < found_.size(); ++r) {
        const XPortFound &f = found_[r];
        const QStringList cells{f.addressText(), f.identity.mac, XPortScanner::printable(f.identity.id),
                                f.identity.shownFirmware()};
        for (int c = 0; c < cells.size(); ++c)
            foundList_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Devices found take precedence: an error that comes along with a non-empty list is not shown.
    if (!found_.isEmpty()) {
        statusLabel_->setText(QStringLiteral("%1台のX-Portが見つかりました。").arg(found_.size()));
        // Makes row 0 current and, through itemSelectionChanged, enables the pick button, so Enter
        // takes the first device at once.
        foundList_->selectRow(0);
    } else if (!error.isEmpty()) {
        statusLabel_->setText(QStringLiteral("検索できませんでした（%1）。").arg(error));
    } else {
        statusLabel_->setText(QStringLiteral("X-Portは見つかりませんでした。"));
    }
}

// Reached from the button and from a double click on a cell.
void LanSearchDlg::pick()
{
    const int row = foundList_->currentRow();
    // currentRow() is -1 when no row is current; the check keeps the index within found_ and
    // leaves the dialog open.
    if (row < 0 || row >= found_.size())
        return;
    // Stored before accept(), so the choice is in place when the caller sees the dialog accepted.
    picked_ = found_[row];
    accept();
}
