#include "gui/settings/lansearchdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

LanSearchDlg::LanSearchDlg(Search search, QWidget *owner) : QDialog(owner), search_(std::move(search))
{
    setObjectName(QStringLiteral("LanSearchDlg"));
    setWindowTitle(QStringLiteral("LAN検索"));
    auto *column = new QVBoxLayout(this);

    StatusLabel = new QLabel(QStringLiteral("X-Portを検索しています..."), this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    column->addWidget(StatusLabel);

    FoundList = new QTableWidget(0, 4, this);
    FoundList->setObjectName(QStringLiteral("FoundList"));
    FoundList->setHorizontalHeaderLabels(
        {QStringLiteral("IP Address"), QStringLiteral("MAC Address"), QStringLiteral("ID"), QStringLiteral("Firmware")});
    FoundList->verticalHeader()->hide();
    FoundList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FoundList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FoundList->setSelectionMode(QAbstractItemView::SingleSelection);
    FoundList->setColumnWidth(0, 130);
    FoundList->setColumnWidth(1, 150);
    FoundList->setColumnWidth(2, 50);
    FoundList->setColumnWidth(3, 70);
    FoundList->horizontalHeader()->setStretchLastSection(true);
    FoundList->setMinimumSize(130 + 150 + 50 + 70 + 2 * FoundList->frameWidth() + 20, 160);
    connect(FoundList, &QTableWidget::cellDoubleClicked, this, [this] { pick(); });
    connect(FoundList, &QTableWidget::itemSelectionChanged, this,
            [this] { PickBtn->setEnabled(!FoundList->selectedItems().isEmpty()); });
    column->addWidget(FoundList);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    PickBtn = new QPushButton(QStringLiteral("選択"), this);
    PickBtn->setObjectName(QStringLiteral("PickBtn"));
    PickBtn->setDefault(true);
    PickBtn->setEnabled(false);
    connect(PickBtn, &QPushButton::clicked, this, &LanSearchDlg::pick);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(PickBtn);
    buttons->addWidget(CancelBtn);
    column->addLayout(buttons);
}

void LanSearchDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once shown, so that the user sees the dialog while the search waits.
    if (!started_) {
        started_ = true;
        QTimer::singleShot(0, this, &LanSearchDlg::runSearch);
    }
}

void LanSearchDlg::runSearch()
{
    QString error;
    found_ = search_ ? search_(&error) : QList<XPortFound>();
    FoundList->setRowCount(int(found_.size()));
    for (int r = 0; r < found_.size(); ++r) {
        const XPortFound &f = found_[r];
        const QStringList cells{f.addressText(), f.identity.mac, XPortScanner::Printable(f.identity.id),
                                f.identity.shownFirmware()};
        for (int c = 0; c < cells.size(); ++c)
            FoundList->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    if (!found_.isEmpty()) {
        StatusLabel->setText(QStringLiteral("%1台のX-Portが見つかりました。").arg(found_.size()));
        FoundList->selectRow(0);
    } else if (!error.isEmpty()) {
        StatusLabel->setText(QStringLiteral("検索できませんでした（%1）。").arg(error));
    } else {
        StatusLabel->setText(QStringLiteral("X-Portは見つかりませんでした。"));
    }
}

void LanSearchDlg::pick()
{
    const int row = FoundList->currentRow();
    if (row < 0 || row >= found_.size())
        return;
    picked_ = found_[row];
    accept();
}
