#include "gui/linewindowlayout.h"

#include "gui/historypanel.h"
#include "gui/linemodel.h"
#include "gui/lineprogressdelegate.h"
#include "gui/verdictlook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A text that changes with what happens (a note, a summary, a file's
// name): it wraps, and never makes the window wider.
void wrapWithin(QLabel *label)
{
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}

QPushButton *button(const QString &text, const char *name, const QKeySequence &key, QWidget *parent)
{
    auto *b = new QPushButton(key.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)),
                              parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!key.isEmpty())
        b->setShortcut(key);
    return b;
}

} // namespace

void LineWindowLayout::setUp(QWidget *window, QAbstractItemModel *tableModel, const QString &historyLocation)
{
    // Two tabs: the line itself and the history of every update.
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(4, 4, 4, 4);
    tabs = new QTabWidget(window);
    tabs->setObjectName(QStringLiteral("LineTabs"));
    outer->addWidget(tabs);
    linePage = new QWidget(tabs);
    auto *column = new QVBoxLayout(linePage);
    column->setContentsMargins(4, 4, 4, 4);
    tabs->addTab(linePage, QStringLiteral("ライン(&1)"));
    history = new HistoryPanel(historyLocation, tabs);
    tabs->addTab(history, QStringLiteral("更新履歴(&2)"));

    imageLabel = new QLabel(window);
    imageLabel->setObjectName(QStringLiteral("ImageLabel"));
    imageLabel->setTextFormat(Qt::PlainText);
    wrapWithin(imageLabel);
    imageButton = button(QStringLiteral("イメージファイル..."), "BtnImage", QKeySequence(Qt::CTRL | Qt::Key_I), window);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(imageLabel, 1);
    imageRow->addWidget(imageButton);
    column->addLayout(imageRow);

    auto *targetRow = new QHBoxLayout;
    auto *addressLabel = new QLabel(QStringLiteral("アドレス[:ポート](&A)"), window);
    addressEdit = new QLineEdit(window);
    addressEdit->setObjectName(QStringLiteral("AddressEdit"));
    addressEdit->setPlaceholderText(QStringLiteral("192.168.0.10:10777"));
    addressEdit->setMaxLength(64);
    addressEdit->setMinimumWidth(addressEdit->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255:65535")) + 16);
    addressLabel->setBuddy(addressEdit);
    addButton = button(QStringLiteral("追加"), "BtnAdd", QKeySequence(), window);
    searchButton = button(QStringLiteral("LAN検索..."), "BtnSearch", QKeySequence(Qt::CTRL | Qt::Key_F), window);
    targetsButton = button(QStringLiteral("ターゲットファイル..."), "BtnTargets", QKeySequence(Qt::CTRL | Qt::Key_O), window);
    removeButton = button(QStringLiteral("削除"), "BtnRemove", QKeySequence(Qt::Key_Delete), window);
    targetRow->addWidget(addressLabel);
    targetRow->addWidget(addressEdit);
    targetRow->addWidget(addButton);
    targetRow->addSpacing(12);
    targetRow->addWidget(searchButton);
    targetRow->addWidget(targetsButton);
    targetRow->addWidget(removeButton);
    targetRow->addStretch(1);
    column->addLayout(targetRow);

    noteLabel = new QLabel(window);
    noteLabel->setObjectName(QStringLiteral("NoteLabel"));
    noteLabel->setTextFormat(Qt::PlainText);
    wrapWithin(noteLabel);
    column->addWidget(noteLabel);

    // What the table shows: every row, the failed ones or those not done,
    // sorted by a click on a column's header.
    auto *filterRow = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("表示(&V)"), window);
    filterBox = new QComboBox(window);
    filterBox->setObjectName(QStringLiteral("LineFilter"));
    filterBox->addItem(QStringLiteral("すべて"), int(LineFilter::All));
    filterBox->addItem(QStringLiteral("NGのみ"), int(LineFilter::Failed));
    filterBox->addItem(QStringLiteral("未完了"), int(LineFilter::NotDone));
    filterBox->setToolTip(QStringLiteral("NGのみ: OK以外の結果の行　未完了: 結果のまだない行"));
    filterLabel->setBuddy(filterBox);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filterBox);
    filterRow->addStretch(1);
    column->addLayout(filterRow);

    table = new QTableView(window);
    table->setObjectName(QStringLiteral("LineTable"));
    table->setModel(tableModel);
    // Rows coloured by their verdict, also when selected.
    table->setItemDelegate(new VerdictRowDelegate(table));
    table->setItemDelegateForColumn(LineModel::Progress, new LineProgressDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setWordWrap(false);
    header = new LineHeader(table);
    table->setHorizontalHeader(header);
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(LineModel::Progress, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // Texts arrive while the run goes: the columns follow them (LineWindow
    // refits them at the model's repaint rate, not per byte). The running
    // seconds have a column wide enough for any run, so their ticks fit
    // nothing.
    header->setSectionResizeMode(LineModel::Seconds, QHeaderView::Fixed);
    header->resizeSection(LineModel::Seconds,
                          std::max(header->sectionSizeHint(LineModel::Seconds),
                                   table->fontMetrics().horizontalAdvance(QStringLiteral("99999.9")) + 12));
    column->addWidget(table, 1);

    auto *runRow = new QHBoxLayout;
    auto *jobsLabel = new QLabel(QStringLiteral("同時実行数(&J)"), window);
    jobsSpin = new QSpinBox(window);
    jobsSpin->setObjectName(QStringLiteral("JobsSpin"));
    jobsSpin->setRange(0, 64);
    jobsSpin->setValue(0);
    // 0 is the command line's default: every target, at most 16.
    jobsSpin->setSpecialValueText(QStringLiteral("自動(最大16)"));
    jobsLabel->setBuddy(jobsSpin);
    // For modules a failed or stopped update left in their boot program:
    // the update then starts at the boot program, as --rewrite does.
    rewriteCheck = new QCheckBox(QStringLiteral("再書込み行う(&W)"), window);
    rewriteCheck->setObjectName(QStringLiteral("RewriteCheck"));
    runAllButton = button(QStringLiteral("一括アップデート"), "BtnRunAll", QKeySequence(Qt::Key_F5), window);
    stopButton = button(QStringLiteral("停止"), "BtnStop", QKeySequence(Qt::Key_Escape), window);
    logButton = button(QStringLiteral("ログ表示"), "BtnLog", QKeySequence(Qt::CTRL | Qt::Key_L), window);
    saveJsonButton = button(QStringLiteral("JSON保存..."), "BtnSaveJson", QKeySequence(Qt::CTRL | Qt::Key_S), window);
    saveCsvButton = button(QStringLiteral("CSV保存..."), "BtnSaveCsv", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), window);
    closeButton = button(QStringLiteral("閉じる"), "BtnClose", QKeySequence(), window);
    // Its Ctrl+W is the window's (LineWindow), so that it works from either tab.
    closeButton->setText(QStringLiteral("閉じる (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_W).toString(QKeySequence::NativeText)));
    runRow->addWidget(jobsLabel);
    runRow->addWidget(jobsSpin);
    runRow->addWidget(rewriteCheck);
    runRow->addWidget(runAllButton);
    runRow->addWidget(stopButton);
    runRow->addSpacing(12);
    runRow->addWidget(logButton);
    runRow->addStretch(1);
    runRow->addWidget(saveJsonButton);
    runRow->addWidget(saveCsvButton);
    runRow->addWidget(closeButton);
    column->addLayout(runRow);

    summaryLabel = new QLabel(window);
    summaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    summaryLabel->setTextFormat(Qt::PlainText);
    wrapWithin(summaryLabel);
    QFont bold = summaryLabel->font();
    bold.setBold(true);
    summaryLabel->setFont(bold);
    column->addWidget(summaryLabel);
}
