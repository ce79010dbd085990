#include "gui/linewindow.h"

#include "fleet/fleethistory.h"
#include "gui/historypanel.h"
#include "history/updatehistory.h"

#include "gui/appicons.h"
#include "buildconfig.h"
#include "gui/lineimageloader.h"
#include "gui/linelogdialog.h"
#include "gui/linemodel.h"
#include "gui/linewindowlayout.h"
#include "fleet/reportfile.h"
#include "core/text/displaytext.h"
#include "gui/verdictlook.h"
#include "gui/widgetutil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>

LineWindow::LineWindow(LineWindowConfig config, QWidget *parent)
    : QWidget(parent, Qt::Window), config_(std::move(config)), ui_(std::make_unique<LineWindowLayout>())
{
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(QStringLiteral("ZP4 ファームウェアアップデート - ライン一括"));
    setWindowIcon(AppIcons::programIcon());
    setAcceptDrops(true);
    model_ = new LineModel(this);
    filter_ = new LineFilter(this);
    filter_->setSourceModel(model_);
    ui_->setUp(this, filter_, historyLocation());
    connectControls();
    resize(1200, 720);
    // The keys act on the table first (Space ticks, Delete removes).
    ui_->table->setFocus();
    loader_ = new LineImageLoader(this);
    connect(loader_, &LineImageLoader::finished, this, &LineWindow::updateEnabling);
    connect(loader_, &LineImageLoader::loaded, this, [this](const FirmwareImage &image) {
        image_.emplace(image);
        showImage();
    });
    loader_->readBuiltIn();
    updateEnabling();
}

LineWindow::~LineWindow()
{
    // A run still going ends as stop() defines (FleetRun's destructor).
    delete run_.data();
}

LineWindow *LineWindow::openStandalone()
{
    auto *w = new LineWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    WidgetUtil::centerOnScreen(w);
    w->show();
    return w;
}

void LineWindow::connectControls()
{
    LineWindowLayout &ui = *ui_;
    connect(ui.history, &HistoryPanel::locationChanged, this, &LineWindow::setHistoryLocation);
    // Ctrl+1 / Ctrl+2 switch tabs from anywhere in the window.
    for (int i = 0; i < 2; ++i) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, ui.tabs, [this, i] { ui_->tabs->setCurrentIndex(i); });
    }
    connect(ui.filterBox, &QComboBox::currentIndexChanged, this,
            [this] { filter_->setShow(LineFilter::Show(ui_->filterBox->currentData().toInt())); });

    // A click on a header sorts by its column, a second one the other way;
    // on the ✓ header it ticks every row shown, or none when all are.
    LineHeader *header = ui.header;
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int section, Qt::SortOrder order) {
        if (section == LineModel::Check) {
            const QSignalBlocker quiet(header);
            header->setSortIndicator(sortColumn_, sortOrder_);
            setAllChecked(!allShownChecked());
            return;
        }
        sortColumn_ = section;
        sortOrder_ = order;
        filter_->sort(section, order);
    });
    // The columns follow the texts at the model's repaint rate; the running
    // seconds' column is wide enough for any run already.
    connect(model_, &LineModel::dataChanged, header, [header](const QModelIndex &from, const QModelIndex &to) {
        if (from.column() != LineModel::Seconds || to.column() != LineModel::Seconds)
            header->refit();
    });
    connect(ui.table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { showLog(filter_->mapToSource(i).row()); });
    // Space ticks the current row (and the other selected ones with it),
    // whichever of its cells has the focus.
    auto *tick = new QShortcut(QKeySequence(Qt::Key_Space), ui.table);
    tick->setContext(Qt::WidgetShortcut);
    connect(tick, &QShortcut::activated, this, &LineWindow::toggleCurrentRow);

    // Ctrl+W closes the window from either tab, not only where the button is.
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+A ticks every row shown, Ctrl+Shift+A none, anywhere on the line
    // tab (in the address field Ctrl+A still selects its text).
    auto *tickAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), ui.linePage);
    tickAll->setContext(Qt::WidgetWithChildrenShortcut);
    connect(tickAll, &QShortcut::activated, this, [this] { setAllChecked(true); });
    auto *tickNone = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), ui.linePage);
    tickNone->setContext(Qt::WidgetWithChildrenShortcut);
    connect(tickNone, &QShortcut::activated, this, [this] { setAllChecked(false); });

    connect(ui.addButton, &QPushButton::clicked, this, [this] { addTypedTarget(ui_->addressEdit->text()); });
    connect(ui.addressEdit, &QLineEdit::returnPressed, this, [this] { addTypedTarget(ui_->addressEdit->text()); });
    connect(ui.searchButton, &QPushButton::clicked, this, &LineWindow::searchLan);
    connect(ui.targetsButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("ターゲットファイル"), QString(),
                                                          QStringLiteral("ターゲットファイル (*.txt *.lst);;すべて (*)"));
        if (!path.isEmpty())
            addTargetsFile(path);
    });
    connect(ui.removeButton, &QPushButton::clicked, this, &LineWindow::removeSelected);
    connect(ui.imageButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("イメージファイル"), QString(),
                                                          QStringLiteral("ROMデータ (*.hex *.mot);;すべて (*)"));
        if (!path.isEmpty())
            loadImage(path);
    });
    connect(ui.runAllButton, &QPushButton::clicked, this, &LineWindow::runAll);
    connect(ui.stopButton, &QPushButton::clicked, this, &LineWindow::stop);
    connect(ui.logButton, &QPushButton::clicked, this,
            [this] { showLog(filter_->mapToSource(ui_->table->currentIndex()).row()); });
    auto save = [this](bool csv) {
        const QString path = QFileDialog::getSaveFileName(
            this, csv ? QStringLiteral("CSV保存") : QStringLiteral("JSON保存"), QString(),
            csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty())
            saveReport(path, csv);
    };
    connect(ui.saveJsonButton, &QPushButton::clicked, this, [save] { save(false); });
    connect(ui.saveCsvButton, &QPushButton::clicked, this, [save] { save(true); });
    connect(ui.closeButton, &QPushButton::clicked, this, &QWidget::close);
}

bool LineWindow::running() const { return run_ && model_->running(); }

QString LineWindow::note() const { return ui_->noteLabel->text(); }

void LineWindow::setNote(const QString &text, bool error)
{
    QPalette p = ui_->noteLabel->palette();
    p.setColor(QPalette::WindowText, error ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    ui_->noteLabel->setPalette(p);
    ui_->noteLabel->setText(text);
}

void LineWindow::updateEnabling()
{
    const bool run = running();
    const bool idle = !run && !loader_->busy();
    for (QWidget *w : {static_cast<QWidget *>(ui_->addressEdit), static_cast<QWidget *>(ui_->addButton),
                       static_cast<QWidget *>(ui_->searchButton), static_cast<QWidget *>(ui_->targetsButton),
                       static_cast<QWidget *>(ui_->removeButton), static_cast<QWidget *>(ui_->jobsSpin),
                       static_cast<QWidget *>(ui_->rewriteCheck)})
        w->setEnabled(!run);
    ui_->imageButton->setEnabled(idle);
    ui_->runAllButton->setEnabled(idle && image_.has_value());
    ui_->stopButton->setEnabled(run && !run_->isStopped());
    ui_->saveJsonButton->setEnabled(!run && reportReady_);
    ui_->saveCsvButton->setEnabled(!run && reportReady_);
}

// ---- the image

bool LineWindow::imageLoading() const { return loader_ && loader_->busy(); }

void LineWindow::showImage()
{
    if (!image_)
        return;
    const FirmwareImage &image = *image_;
    const QString source = image.fileName().isEmpty() ? QStringLiteral("内蔵データ")
                                                      : DisplayText::sanitize(QFileInfo(image.fileName()).fileName());
    const qint64 size = image.fileName().isEmpty() ? image.areaSize() : image.placedBytes();
    ui_->imageLabel->setText(QStringLiteral("ROMデータ: %1  [%2Bytes]  CRC: %3").arg(source).arg(size).arg(image.crcText()));
    ui_->imageLabel->setToolTip(DisplayText::sanitize(image.fileName()));
}

bool LineWindow::loadImage(const QString &path)
{
    if (running()) {
        setNote(QStringLiteral("アップデート中はROMデータを変更できません。"), true);
        return false;
    }
    if (loader_->busy()) {
        setNote(QStringLiteral("ROMデータを読み込み中です。"), true);
        return false;
    }
    // The main window's rules: the whole file must be good, else the image
    // stays as it was. What the loader logged is the reason shown.
    const QString shown = DisplayText::sanitize(QFileInfo(path).fileName());
    auto *answer = new QObject(this); // this read's connections only
    connect(loader_, &LineImageLoader::loaded, answer,
            [this, shown] { setNote(QStringLiteral("%1 を読み込みました。").arg(shown), false); });
    connect(loader_, &LineImageLoader::refused, answer, [this, shown](const QStringList &why) {
        setNote(QStringLiteral("%1 は読み込めませんでした。ROMデータは変わりません。%2")
                    .arg(shown, why.isEmpty() ? QString() : QLatin1Char('\n') + why.join(QLatin1Char('\n'))),
                true);
    });
    connect(loader_, &LineImageLoader::finished, answer, &QObject::deleteLater);
    loader_->readFile(path);
    updateEnabling();
    return true;
}

void LineWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void LineWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void LineWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file of a drop counts, as in the main window.
    if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    loadImage(urls.first().toLocalFile());
}

// ---- the targets

bool LineWindow::addTypedTarget(const QString &text)
{
    if (running())
        return false;
    BatchTarget t;
    QString why;
    if (!parseTarget(text.trimmed(), BuildConfig::PresetPort1, &t, &why) || !model_->addTargets({t}, &why)) {
        setNote(VerdictLook::targetReason(why), true);
        return false;
    }
    ui_->addressEdit->clear();
    setNote(QStringLiteral("%1 を追加しました。").arg(t.name()), false);
    return true;
}

bool LineWindow::addTargetsFile(const QString &path)
{
    if (running())
        return false;
    QList<BatchTarget> listed;
    QString why;
    // A module listed already is skipped and counted, as the LAN search does.
    const bool read = readTargetsFile(path, BuildConfig::PresetPort1, &listed, &why);
    const TargetsMerge merge = mergeTargets(model_->targets(), listed);
    if (!read || !model_->addTargets(merge.added, &why)) {
        setNote(QStringLiteral("ターゲットファイルを読み込めませんでした: %1").arg(VerdictLook::targetReason(why)), true);
        return false;
    }
    setNote(QStringLiteral("%1 から %2 台を追加しました（既存 %3 台）。")
                .arg(DisplayText::sanitize(QFileInfo(path).fileName()))
                .arg(merge.added.size())
                .arg(merge.known),
            false);
    return true;
}

void LineWindow::searchLan()
{
    if (running() || searching_)
        return;
    setNote(QStringLiteral("LAN検索中..."), false);
    ui_->searchButton->setEnabled(false);
    // Nothing else may start while the search waits for its replies.
    searching_ = true;
    searchFocus_ = focusWidget();
    setEnabled(false);
    const QList<ScanNetwork> networks = XPortScanner::networksOf(config_.network.listAdapters());
    config_.network.searchXPorts(networks, this, [this](const QList<XPortFound> &found, const QString &error) {
        takeFound(found, error);
    });
}

void LineWindow::takeFound(const QList<XPortFound> &found, const QString &error)
{
    searching_ = false;
    setEnabled(true);
    if (searchFocus_)
        searchFocus_->setFocus();
    ui_->searchButton->setEnabled(true);
    if (!error.isEmpty()) {
        setNote(QStringLiteral("LAN検索できませんでした: %1").arg(DisplayText::sanitize(error)), true);
        return;
    }
    QList<BatchTarget> targets;
    QList<QStringList> identity;
    for (const XPortFound &f : found) {
        BatchTarget t;
        QString why;
        if (!parseTarget(f.addressText(), BuildConfig::PresetPort1, &t, &why))
            continue; // an address no single host has
        targets << t;
        identity << QStringList{f.identity.mac, XPortScanner::printable(f.identity.id),
                                f.identity.shownFirmware()};
    }
    const int added = model_->takeFound(targets, identity);
    setNote(targets.isEmpty() ? QStringLiteral("X-Portは見つかりませんでした。")
                              : QStringLiteral("X-Portが %1 台見つかりました（新規 %2 台）。").arg(targets.size()).arg(added),
            targets.isEmpty());
}

void LineWindow::removeSelected()
{
    if (running())
        return;
    model_->removeRowsAt(selectedRows());
}

QList<int> LineWindow::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : ui_->table->selectionModel()->selectedRows())
        rows << filter_->mapToSource(i).row();
    return rows;
}

QList<int> LineWindow::shownRows() const
{
    QList<int> rows;
    for (int i = 0; i < filter_->rowCount(); ++i)
        rows << filter_->mapToSource(filter_->index(i, 0)).row();
    return rows;
}

bool LineWindow::allShownChecked() const
{
    const QList<int> rows = shownRows();
    return !rows.isEmpty()
        && std::all_of(rows.cbegin(), rows.cend(), [this](int r) { return model_->row(r).checked; });
}

void LineWindow::setAllChecked(bool checked)
{
    // The rows a filter hides keep their ticks.
    model_->setChecked(shownRows(), checked);
}

void LineWindow::toggleCurrentRow()
{
    const int current = filter_->mapToSource(ui_->table->currentIndex()).row();
    if (current < 0 || running())
        return;
    QList<int> rows = selectedRows();
    if (!rows.contains(current))
        rows = {current};
    model_->setChecked(rows, !model_->row(current).checked);
}

// ---- the run

bool LineWindow::runAll()
{
    if (running() || loader_->busy() || !image_)
        return false;
    const QList<BatchTarget> targets = model_->checkedTargets();
    if (targets.isEmpty()) {
        setNote(QStringLiteral("アップデートするモジュールにチェックを付けてください。"), true);
        return false;
    }
    delete run_.data(); // the last run's logs go with it
    FleetRunOptions options;
    options.targets = targets;
    options.jobs = ui_->jobsSpin->value();
    options.rewrite = ui_->rewriteCheck->isChecked();
    options.xportUdpPort = config_.xportUdpPort;
    options.localUdpPort = config_.localUdpPort;
    const FirmwareImage &image = *image_;
    if (!image.fileName().isEmpty())
        options.imageLogLine = QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                                   .arg(image.fileName())
                                   .arg(image.placedBytes())
                                   .arg(image.crcText());
    run_ = new FleetRun(options, image, this);
    reportReady_ = false;
    ui_->summaryLabel->clear();
    model_->beginRun(run_);
    // Each module's attempt goes to the history as it finishes; a record
    // not stored changes no verdict and is said in the note.
    history_ = new FleetHistory(run_, recorder(), QStringLiteral("line"), image.fileName(), run_);
    connect(history_, &FleetHistory::notStoredLine, this, [this](int, const QString &line) {
        ++historyNotStored_;
        setNote(line, true);
    });
    // Each row says what became of its record (the run's outcome has the
    // answer and its reason by now).
    connect(history_, &FleetHistory::answered, this, [this, history = history_](int row, bool stored) {
        if (history != history_ || !run_)
            return;
        model_->setRecording(row, stored ? ModuleOutcome::Recording::Stored : ModuleOutcome::Recording::NotStored,
                             run_->outcome(row).recordError);
        if (running())
            return;
        ui_->summaryLabel->setText(summaryText());
        if (history->allAnswered())
            ui_->history->reload();
    });
    connect(run_, &FleetRun::finished, this, &LineWindow::onRunFinished);
    setNote(QStringLiteral("%1 台のアップデートを開始しました。").arg(targets.size()), false);
    run_->start();
    updateEnabling();
    return true;
}

void LineWindow::stop()
{
    if (!running() || run_->isStopped())
        return;
    run_->stop();
    setNote(QStringLiteral("停止しています..."), false);
    updateEnabling();
}

void LineWindow::setHistoryLocation(const QString &location)
{
    historyLocation_ = location;
    // Records handed over before go where they were meant to; the next
    // run's go to the new place.
    if (!running())
        recorder_.reset();
    if (ui_->history && ui_->history->location() != historyLocation())
        ui_->history->setLocation(historyLocation());
}

QString LineWindow::historyLocation() const
{
    return historyLocation_.isEmpty() ? HistoryPanel::savedLocation() : historyLocation_;
}

HistoryRecorder *LineWindow::recorder()
{
    if (!recorder_ || recorder_->location() != historyLocation())
        recorder_ = std::make_unique<HistoryRecorder>(historyLocation());
    return recorder_.get();
}

void LineWindow::onRunFinished()
{
    model_->endRun();
    model_->flush();
    reportReady_ = true;
    // Rewriting is asked for one run at a time: the next F5 updates as usual.
    ui_->rewriteCheck->setChecked(false);
    ui_->summaryLabel->setText(summaryText());
    setNote(run_->isStopped() ? QStringLiteral("停止しました。") : QStringLiteral("終了しました。"), false);
    updateEnabling();
    // The history tab shows the run's records once the writer has them.
    if (history_ && history_->allAnswered())
        ui_->history->reload();
    emit runFinished();
    if (closeAfterRun_)
        QTimer::singleShot(0, this, &QWidget::close);
}

QString LineWindow::summaryText() const
{
    if (!run_)
        return QString();
    // The verdicts' counts in the reports' order, then the records the
    // history did not store.
    const FleetReport report = run_->report();
    const ModuleVerdict order[] = {ModuleVerdict::Updated, ModuleVerdict::Failed, ModuleVerdict::NotFound,
                                   ModuleVerdict::Refused, ModuleVerdict::Error,  ModuleVerdict::Interrupted,
                                   ModuleVerdict::Pending};
    QStringList counts;
    for (ModuleVerdict verdict : order) {
        const auto count = std::count_if(report.modules.cbegin(), report.modules.cend(),
                                         [verdict](const ModuleOutcome &m) { return m.verdict == verdict; });
        if (count > 0)
            counts << QStringLiteral("%1 %2").arg(verdict == ModuleVerdict::Pending ? QStringLiteral("未実行")
                                                                                   : VerdictLook::word(verdict))
                          .arg(count);
    }
    QString text = QStringLiteral("結果: %1台中 %2").arg(report.modules.size()).arg(counts.join(QStringLiteral(" / ")));
    if (const int unrecorded = model_->notRecorded())
        text += QStringLiteral(" / 未記録 %1").arg(unrecorded);
    return text;
}

bool LineWindow::saveReport(const QString &path, bool csv)
{
    if (!reportReady_ || !run_ || running()) {
        setNote(QStringLiteral("保存できるレポートがありません。"), true);
        return false;
    }
    const FleetReport report = run_->report();
    QString error;
    if (!writeFileReplacing(path, csv ? reportCsv(report) : reportJson(report), &error)) {
        setNote(QStringLiteral("%1 に保存できませんでした: %2").arg(DisplayText::sanitize(path), DisplayText::sanitize(error)),
                true);
        return false;
    }
    setNote(QStringLiteral("%1 に保存しました。").arg(DisplayText::sanitize(path)), false);
    return true;
}

void LineWindow::showLog(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const LineModel::Row &r = model_->row(row);
    auto *dlg = new LineLogDialog(r.runIndex >= 0 ? run_.data() : nullptr, r.runIndex, r.target.name(), this);
    dlg->show();
}

void LineWindow::closeEvent(QCloseEvent *event)
{
    if (!running()) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeAfterRun_)
        return; // stopping already; closes once the run has ended
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("アップデート中のモジュールがあります。\n停止して閉じますか？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("CloseQuestion"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    closeAfterRun_ = true;
    if (running())
        stop();
    else // the run ended while the question was open
        QTimer::singleShot(0, this, &QWidget::close);
}
