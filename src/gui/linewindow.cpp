#include "gui/linewindow.h"

#include "fleet/fleethistory.h"
#include "gui/historypanel.h"
#include "history/updatehistory.h"

#include "gui/appicons.h"
#include "buildconfig.h"
#include "gui/linemodel.h"
#include "fleet/reportfile.h"
#include "gui/lineprogressdelegate.h"
#include "core/session/session.h"
#include "core/settings/tcpipmodel.h"
#include "core/text/displaytext.h"
#include "gui/verdictlook.h"
#include "gui/widgetutil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A module's log, following it while its update runs, and the advice of
// the phase it failed in.
class LineLogDialog : public QDialog {
public:
    LineLogDialog(FleetRun *run, int index, const QString &title, QWidget *parent) : QDialog(parent), run_(run), index_(index)
    {
        setObjectName(QStringLiteral("LineLogDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("ログ - %1").arg(title));
        auto *column = new QVBoxLayout(this);
        log_ = new QPlainTextEdit(this);
        log_->setObjectName(QStringLiteral("LogText"));
        log_->setReadOnly(true);
        log_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The main window's log face: the blank-padded phase lines line up.
        log_->setFont(WidgetUtil::logFont(14));
        column->addWidget(log_, 1);
        advice_ = new QLabel(this);
        advice_->setObjectName(QStringLiteral("AdviceLabel"));
        advice_->setWordWrap(true);
        QPalette red = advice_->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        advice_->setPalette(red);
        column->addWidget(advice_);
        auto *close = new QPushButton(QStringLiteral("閉じる"), this);
        close->setObjectName(QStringLiteral("BtnCloseLog"));
        connect(close, &QPushButton::clicked, this, &QDialog::close);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(close);
        column->addLayout(row);
        resize(720, 480);

        if (run_ && index_ >= 0) {
            for (const QString &line : run_->log(index_))
                log_->appendPlainText(DisplayText::sanitize(line));
            connect(run_, &FleetRun::moduleLog, this, [this](int i, const QString &line) {
                if (i == index_)
                    log_->appendPlainText(DisplayText::sanitize(line));
            });
            connect(run_, &FleetRun::moduleFinished, this, [this](int i) {
                if (i == index_)
                    showAdvice();
            });
            showAdvice();
        } else {
            log_->setPlainText(QStringLiteral("このモジュールはまだアップデートしていません。"));
        }
    }

private:
    void showAdvice()
    {
        const ModuleOutcome &o = run_->outcome(index_);
        if (o.verdict == ModuleVerdict::Pending || o.verdict == ModuleVerdict::Updated || o.advice.isEmpty()) {
            advice_->clear();
            return;
        }
        const QString phase = o.failedPhase.isEmpty() ? QString()
                                                      : QStringLiteral(" (%1)").arg(VerdictLook::phaseWord(o.failedPhase));
        // Each line made safe on its own: the line breaks between them stay.
        QStringList lines{DisplayText::sanitize(VerdictLook::word(o.verdict) + phase + QLatin1Char(':'))};
        for (const QString &line : o.advice)
            lines << DisplayText::sanitize(line);
        advice_->setText(lines.join(QLatin1Char('\n')));
    }

    QPointer<FleetRun> run_;
    int index_;
    QPlainTextEdit *log_ = nullptr;
    QLabel *advice_ = nullptr;
};

// The table's header, which fits its sections again on request: texts
// arrive while a run goes, and a section sized to its contents follows them.
class LineHeader : public QHeaderView {
public:
    explicit LineHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}
    void refit() { resizeSections(); }
};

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

LineWindow::LineWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LineWindow"));
    setWindowTitle(QStringLiteral("ZP4 ファームウェアアップデート - ライン一括"));
    setWindowIcon(AppIcons::programIcon());
    setAcceptDrops(true);
    model_ = new LineModel(this);
    buildControls();
    resize(1200, 720);
    // The keys act on the table first (Space ticks, Delete removes).
    LineTable->setFocus();
    readBuiltInImage();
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

void LineWindow::buildControls()
{
    // Two tabs: the line itself and the history of every update.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("LineTabs"));
    outer->addWidget(Tabs);
    auto *linePage = new QWidget(Tabs);
    auto *column = new QVBoxLayout(linePage);
    column->setContentsMargins(4, 4, 4, 4);
    Tabs->addTab(linePage, QStringLiteral("ライン(&1)"));
    History = new HistoryPanel(historyLocation(), Tabs);
    Tabs->addTab(History, QStringLiteral("更新履歴(&2)"));
    connect(History, &HistoryPanel::locationChanged, this, &LineWindow::setHistoryLocation);
    // Ctrl+1 / Ctrl+2 switch tabs from anywhere in the window.
    for (int i = 0; i < 2; ++i) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, Tabs, [this, i] { Tabs->setCurrentIndex(i); });
    }

    ImageLabel = new QLabel(this);
    ImageLabel->setObjectName(QStringLiteral("ImageLabel"));
    ImageLabel->setTextFormat(Qt::PlainText);
    wrapWithin(ImageLabel);
    BtnImage = button(QStringLiteral("イメージファイル..."), "BtnImage", QKeySequence(Qt::CTRL | Qt::Key_I), this);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(ImageLabel, 1);
    imageRow->addWidget(BtnImage);
    column->addLayout(imageRow);

    auto *targetRow = new QHBoxLayout;
    auto *addressLabel = new QLabel(QStringLiteral("アドレス[:ポート](&A)"), this);
    AddressEdit = new QLineEdit(this);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setPlaceholderText(QStringLiteral("192.168.0.10:10777"));
    AddressEdit->setMaxLength(64);
    AddressEdit->setMinimumWidth(AddressEdit->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255:65535")) + 16);
    addressLabel->setBuddy(AddressEdit);
    BtnAdd = button(QStringLiteral("追加"), "BtnAdd", QKeySequence(), this);
    BtnSearch = button(QStringLiteral("LAN検索..."), "BtnSearch", QKeySequence(Qt::CTRL | Qt::Key_F), this);
    BtnTargets = button(QStringLiteral("ターゲットファイル..."), "BtnTargets", QKeySequence(Qt::CTRL | Qt::Key_O), this);
    BtnRemove = button(QStringLiteral("削除"), "BtnRemove", QKeySequence(Qt::Key_Delete), this);
    targetRow->addWidget(addressLabel);
    targetRow->addWidget(AddressEdit);
    targetRow->addWidget(BtnAdd);
    targetRow->addSpacing(12);
    targetRow->addWidget(BtnSearch);
    targetRow->addWidget(BtnTargets);
    targetRow->addWidget(BtnRemove);
    targetRow->addStretch(1);
    column->addLayout(targetRow);

    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setTextFormat(Qt::PlainText);
    wrapWithin(NoteLabel);
    column->addWidget(NoteLabel);

    // What the table shows: every row, the failed ones or those not done,
    // sorted by a click on a column's header.
    auto *filterRow = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("表示(&V)"), this);
    FilterBox = new QComboBox(this);
    FilterBox->setObjectName(QStringLiteral("LineFilter"));
    FilterBox->addItem(QStringLiteral("すべて"), int(LineFilter::All));
    FilterBox->addItem(QStringLiteral("NGのみ"), int(LineFilter::Failed));
    FilterBox->addItem(QStringLiteral("未完了"), int(LineFilter::NotDone));
    FilterBox->setToolTip(QStringLiteral("NGのみ: OK以外の結果の行　未完了: 結果のまだない行"));
    filterLabel->setBuddy(FilterBox);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(FilterBox);
    filterRow->addStretch(1);
    column->addLayout(filterRow);
    filter_ = new LineFilter(this);
    filter_->setSourceModel(model_);
    connect(FilterBox, &QComboBox::currentIndexChanged, this,
            [this] { filter_->setShow(LineFilter::Show(FilterBox->currentData().toInt())); });

    LineTable = new QTableView(this);
    LineTable->setObjectName(QStringLiteral("LineTable"));
    LineTable->setModel(filter_);
    // Rows coloured by their verdict, also when selected.
    LineTable->setItemDelegate(new VerdictRowDelegate(LineTable));
    LineTable->setItemDelegateForColumn(LineModel::Progress, new LineProgressDelegate(LineTable));
    LineTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    LineTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LineTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LineTable->verticalHeader()->setVisible(false);
    LineTable->verticalHeader()->setDefaultSectionSize(LineTable->fontMetrics().height() + 8);
    LineTable->setWordWrap(false);
    auto *header = new LineHeader(LineTable);
    LineTable->setHorizontalHeader(header);
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // A click on a header sorts by its column, a second one the other way;
    // on the ✓ header it ticks every row shown, or none when all are.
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
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(LineModel::Progress, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // Texts arrive while the run goes: the columns follow them, at the
    // model's repaint rate, not per byte. The running seconds have a column
    // wide enough for any run, so their ticks fit nothing.
    header->setSectionResizeMode(LineModel::Seconds, QHeaderView::Fixed);
    header->resizeSection(LineModel::Seconds,
                          std::max(header->sectionSizeHint(LineModel::Seconds),
                                   LineTable->fontMetrics().horizontalAdvance(QStringLiteral("99999.9")) + 12));
    connect(model_, &LineModel::dataChanged, header, [header](const QModelIndex &from, const QModelIndex &to) {
        if (from.column() != LineModel::Seconds || to.column() != LineModel::Seconds)
            header->refit();
    });
    connect(LineTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { showLog(filter_->mapToSource(i).row()); });
    // Space ticks the current row (and the other selected ones with it),
    // whichever of its cells has the focus.
    auto *tick = new QShortcut(QKeySequence(Qt::Key_Space), LineTable);
    tick->setContext(Qt::WidgetShortcut);
    connect(tick, &QShortcut::activated, this, &LineWindow::toggleCurrentRow);
    column->addWidget(LineTable, 1);

    auto *runRow = new QHBoxLayout;
    auto *jobsLabel = new QLabel(QStringLiteral("同時実行数(&J)"), this);
    JobsSpin = new QSpinBox(this);
    JobsSpin->setObjectName(QStringLiteral("JobsSpin"));
    JobsSpin->setRange(0, 64);
    JobsSpin->setValue(0);
    // 0 is the command line's default: every target, at most 16.
    JobsSpin->setSpecialValueText(QStringLiteral("自動(最大16)"));
    jobsLabel->setBuddy(JobsSpin);
    // For modules a failed or stopped update left in their boot program:
    // the update then starts at the boot program, as --rewrite does.
    RewriteCheck = new QCheckBox(QStringLiteral("再書込み行う(&W)"), this);
    RewriteCheck->setObjectName(QStringLiteral("RewriteCheck"));
    BtnRunAll = button(QStringLiteral("一括アップデート"), "BtnRunAll", QKeySequence(Qt::Key_F5), this);
    BtnStop = button(QStringLiteral("停止"), "BtnStop", QKeySequence(Qt::Key_Escape), this);
    auto *btnLog = button(QStringLiteral("ログ表示"), "BtnLog", QKeySequence(Qt::CTRL | Qt::Key_L), this);
    BtnSaveJson = button(QStringLiteral("JSON保存..."), "BtnSaveJson", QKeySequence(Qt::CTRL | Qt::Key_S), this);
    BtnSaveCsv = button(QStringLiteral("CSV保存..."), "BtnSaveCsv", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
    BtnClose = button(QStringLiteral("閉じる"), "BtnClose", QKeySequence(), this);
    BtnClose->setText(QStringLiteral("閉じる (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_W).toString(QKeySequence::NativeText)));
    // Ctrl+W closes the window from either tab, not only where the button is.
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+A ticks every row shown, Ctrl+Shift+A none, anywhere on the line
    // tab (in the address field Ctrl+A still selects its text).
    auto *tickAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), linePage);
    tickAll->setContext(Qt::WidgetWithChildrenShortcut);
    connect(tickAll, &QShortcut::activated, this, [this] { setAllChecked(true); });
    auto *tickNone = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), linePage);
    tickNone->setContext(Qt::WidgetWithChildrenShortcut);
    connect(tickNone, &QShortcut::activated, this, [this] { setAllChecked(false); });
    runRow->addWidget(jobsLabel);
    runRow->addWidget(JobsSpin);
    runRow->addWidget(RewriteCheck);
    runRow->addWidget(BtnRunAll);
    runRow->addWidget(BtnStop);
    runRow->addSpacing(12);
    runRow->addWidget(btnLog);
    runRow->addStretch(1);
    runRow->addWidget(BtnSaveJson);
    runRow->addWidget(BtnSaveCsv);
    runRow->addWidget(BtnClose);
    column->addLayout(runRow);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setTextFormat(Qt::PlainText);
    wrapWithin(SummaryLabel);
    QFont bold = SummaryLabel->font();
    bold.setBold(true);
    SummaryLabel->setFont(bold);
    column->addWidget(SummaryLabel);

    connect(BtnAdd, &QPushButton::clicked, this, [this] { addTypedTarget(AddressEdit->text()); });
    connect(AddressEdit, &QLineEdit::returnPressed, this, [this] { addTypedTarget(AddressEdit->text()); });
    connect(BtnSearch, &QPushButton::clicked, this, &LineWindow::searchLan);
    connect(BtnTargets, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("ターゲットファイル"), QString(),
                                                          QStringLiteral("ターゲットファイル (*.txt *.lst);;すべて (*)"));
        if (!path.isEmpty())
            addTargetsFile(path);
    });
    connect(BtnRemove, &QPushButton::clicked, this, &LineWindow::removeSelected);
    connect(BtnImage, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("イメージファイル"), QString(),
                                                          QStringLiteral("ROMデータ (*.hex *.mot);;すべて (*)"));
        if (!path.isEmpty())
            loadImage(path);
    });
    connect(BtnRunAll, &QPushButton::clicked, this, &LineWindow::runAll);
    connect(BtnStop, &QPushButton::clicked, this, &LineWindow::stop);
    connect(btnLog, &QPushButton::clicked, this,
            [this] { showLog(filter_->mapToSource(LineTable->currentIndex()).row()); });
    auto save = [this](bool csv) {
        const QString path = QFileDialog::getSaveFileName(
            this, csv ? QStringLiteral("CSV保存") : QStringLiteral("JSON保存"), QString(),
            csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty())
            saveReport(path, csv);
    };
    connect(BtnSaveJson, &QPushButton::clicked, this, [save] { save(false); });
    connect(BtnSaveCsv, &QPushButton::clicked, this, [save] { save(true); });
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
}

bool LineWindow::running() const { return run_ && model_->running(); }

QString LineWindow::note() const { return NoteLabel->text(); }

void LineWindow::setNote(const QString &text, bool error)
{
    QPalette p = NoteLabel->palette();
    p.setColor(QPalette::WindowText, error ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    NoteLabel->setPalette(p);
    NoteLabel->setText(text);
}

void LineWindow::updateEnabling()
{
    const bool run = running();
    const bool idle = !run && !loader_;
    for (QWidget *w : {static_cast<QWidget *>(AddressEdit), static_cast<QWidget *>(BtnAdd),
                       static_cast<QWidget *>(BtnSearch), static_cast<QWidget *>(BtnTargets),
                       static_cast<QWidget *>(BtnRemove), static_cast<QWidget *>(JobsSpin),
                       static_cast<QWidget *>(RewriteCheck)})
        w->setEnabled(!run);
    BtnImage->setEnabled(idle);
    BtnRunAll->setEnabled(idle && image_.has_value());
    BtnStop->setEnabled(run && !run_->isStopped());
    BtnSaveJson->setEnabled(!run && reportReady_);
    BtnSaveCsv->setEnabled(!run && reportReady_);
}

// ---- the image

void LineWindow::readBuiltInImage()
{
    loader_ = std::make_unique<Session>();
    loader_->readImage([this](const FirmwareImage &image) {
        image_.emplace(image);
        showImage();
        // Not inside the session's own callback.
        QTimer::singleShot(0, this, [this] {
            loader_.reset();
            updateEnabling();
        });
    });
}

void LineWindow::showImage()
{
    if (!image_)
        return;
    const FirmwareImage &image = *image_;
    const QString source = image.fileName().isEmpty() ? QStringLiteral("内蔵データ")
                                                      : DisplayText::sanitize(QFileInfo(image.fileName()).fileName());
    const qint64 size = image.fileName().isEmpty() ? image.areaSize() : image.placedBytes();
    ImageLabel->setText(QStringLiteral("ROMデータ: %1  [%2Bytes]  CRC: %3").arg(source).arg(size).arg(image.crcText()));
    ImageLabel->setToolTip(DisplayText::sanitize(image.fileName()));
}

bool LineWindow::loadImage(const QString &path)
{
    if (running()) {
        setNote(QStringLiteral("アップデート中はROMデータを変更できません。"), true);
        return false;
    }
    if (loader_) {
        setNote(QStringLiteral("ROMデータを読み込み中です。"), true);
        return false;
    }
    // The main window's rules on a session of its own: the whole file must
    // be good, else the image stays as it was. What the loader logs is the
    // reason shown.
    loader_ = std::make_unique<Session>();
    auto lines = std::make_shared<QStringList>();
    auto failed = std::make_shared<bool>(true);
    const CoreEvents &events = loader_->events();
    connect(&events, &CoreEvents::logLine, this, [lines](const LogLine &l) {
        if (!l.text.isEmpty())
            lines->append(l.text);
    });
    connect(&events, &CoreEvents::request, this, [lines](const CoreRequest &r) {
        if (r.kind == CoreRequest::Message)
            lines->append(r.text);
        if (r.kind == CoreRequest::TcpIpSettings)
            r.answer(RequestAnswer{});
        else
            r.acknowledge();
    });
    loader_->loadImageFile(path, [failed](const CoreStatus &s) { *failed = s.lastLoadFailed; });
    const QString shown = DisplayText::sanitize(QFileInfo(path).fileName());
    loader_->readImage([this, failed, lines, shown](const FirmwareImage &image) {
        if (*failed) {
            QStringList why;
            for (const QString &l : *lines)
                if (!l.startsWith(QLatin1String("CRC:")))
                    why << DisplayText::sanitize(l);
            setNote(QStringLiteral("%1 は読み込めませんでした。ROMデータは変わりません。%2")
                        .arg(shown, why.isEmpty() ? QString() : QLatin1Char('\n') + why.join(QLatin1Char('\n'))),
                    true);
        } else {
            image_.emplace(image);
            showImage();
            setNote(QStringLiteral("%1 を読み込みました。").arg(shown), false);
        }
        QTimer::singleShot(0, this, [this] {
            loader_.reset();
            updateEnabling();
        });
    });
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
    if (!ParseTarget(text.trimmed(), BuildConfig::PresetPort1, &t, &why) || !model_->addTargets({t}, &why)) {
        setNote(VerdictLook::targetReason(why), true);
        return false;
    }
    AddressEdit->clear();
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
    const bool read = ReadTargetsFile(path, BuildConfig::PresetPort1, &listed, &why);
    const TargetsMerge merge = MergeTargets(model_->targets(), listed);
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
    if (running())
        return;
    auto search = SearchXPorts;
    if (!search) {
        const QList<ScanNetwork> networks = XPortScanner::NetworksOf(TcpIpModel::ListAdapters());
        search = [networks](QString *error) { return XPortScanner(networks).run(XPortScanner::DefaultWaitMs, error); };
    }
    setNote(QStringLiteral("LAN検索中..."), false);
    BtnSearch->setEnabled(false);
    // The search runs this thread's event loop while it waits: nothing
    // else may start meanwhile.
    QPointer<QWidget> focus = focusWidget();
    setEnabled(false);
    QString error;
    const QList<XPortFound> found = search(&error);
    setEnabled(true);
    if (focus)
        focus->setFocus();
    BtnSearch->setEnabled(true);
    if (!error.isEmpty()) {
        setNote(QStringLiteral("LAN検索できませんでした: %1").arg(DisplayText::sanitize(error)), true);
        return;
    }
    QList<BatchTarget> targets;
    QList<QStringList> identity;
    for (const XPortFound &f : found) {
        BatchTarget t;
        QString why;
        if (!ParseTarget(f.addressText(), BuildConfig::PresetPort1, &t, &why))
            continue; // an address no single host has
        targets << t;
        identity << QStringList{f.identity.mac, XPortScanner::Printable(f.identity.id),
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
    for (const QModelIndex &i : LineTable->selectionModel()->selectedRows())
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
    const int current = filter_->mapToSource(LineTable->currentIndex()).row();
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
    if (running() || loader_ || !image_)
        return false;
    const QList<BatchTarget> targets = model_->checkedTargets();
    if (targets.isEmpty()) {
        setNote(QStringLiteral("アップデートするモジュールにチェックを付けてください。"), true);
        return false;
    }
    delete run_.data(); // the last run's logs go with it
    FleetRunOptions options;
    options.targets = targets;
    options.jobs = JobsSpin->value();
    options.rewrite = RewriteCheck->isChecked();
    options.xportUdpPort = XPortUdpPort;
    options.localUdpPort = LocalUdpPort;
    const FirmwareImage &image = *image_;
    if (!image.fileName().isEmpty())
        options.imageLogLine = QStringLiteral("読み込んだファイル : %1  [%2Bytes]  CRC: %3")
                                   .arg(image.fileName())
                                   .arg(image.placedBytes())
                                   .arg(image.crcText());
    run_ = new FleetRun(options, image, this);
    reportReady_ = false;
    SummaryLabel->clear();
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
        SummaryLabel->setText(summaryText());
        if (history->allAnswered())
            History->reload();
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
    if (History && History->location() != historyLocation())
        History->setLocation(historyLocation());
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
    RewriteCheck->setChecked(false);
    SummaryLabel->setText(summaryText());
    setNote(run_->isStopped() ? QStringLiteral("停止しました。") : QStringLiteral("終了しました。"), false);
    updateEnabling();
    // The history tab shows the run's records once the writer has them.
    if (history_ && history_->allAnswered())
        History->reload();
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
    if (!WriteFileReplacing(path, csv ? ReportCsv(report) : ReportJson(report), &error)) {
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
