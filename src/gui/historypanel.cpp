/*
 * Shows the recorded updates of one history store in a table, narrows them by filter and writes
 * them out as CSV. Changes to the filter controls and to the location lead to reload(), which
 * builds a HistoryFilter on the GUI thread, queries on a worker thread and passes the answer to
 * showResult(). That fills the table and records_, from which the CSV is written. A generation
 * number raised by each reload ties an answer to its request, so a slow older query cannot replace
 * a newer result.
 */
#include "gui/historypanel.h"

#include "fleet/historyentry.h"
#include "fleet/historyformat.h"
#include "fleet/reportfile.h"
#include "core/settings/ipv4address.h"
#include "core/text/displaytext.h"
#include "core/threadhandover.h"
#include "gui/verdictlook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QUrl>
#include <QThread>
#include <QVBoxLayout>

namespace {

const char kAny[] = "すべて";

// The window's names of the columns of --history's table, in its order.
struct ColumnName {
    const char *table;
    const char *shown;
};
// Matched by the table's own name, not by position. A column without an entry here is shown under
// that own name.
const ColumnName kColumns[] = {
    {"started", "開始"},      {"address", "アドレス"}, {"MAC", "MAC"},       {"model", "機種"},
    {"version", "バージョン"}, {"verdict", "判定"},    {"failed in", "失敗工程"}, {"seconds", "秒"},
    {"image", "ROMデータ"},   {"CRC", "CRC"},          {"by", "実行者"},
};

// Returns exactly one label for each name in tableHeader(), which also sets the table's column
// count, so labels and columns agree in number and order.
QStringList shownHeader()
{
    QStringList header;
    for (const QString &name : HistoryFormat::tableHeader()) {
        QString shown = name;
        for (const ColumnName &c : kColumns)
            if (name == QLatin1String(c.table))
                shown = QString::fromUtf8(c.shown);
        header << shown;
    }
    return header;
}

// One record's cells as --history's table has them, with the verdict, the
// phase, the built-in image and the front end in the window's words.
QStringList shownCells(const HistoryRecord &r)
{
    QStringList cells = HistoryFormat::tableCells(r);
    const QStringList header = HistoryFormat::tableHeader();
    // Finds the cell by its column's name, so the order of the columns may change without touching
    // the calls below. A name the header does not have leaves the cells as they are.
    auto set = [&](const char *column, const QString &text) {
        const int at = int(header.indexOf(QLatin1String(column)));
        if (at >= 0 && at < cells.size())
            cells[at] = text;
    };
    set("verdict", DisplayText::sanitize(VerdictLook::word(r.verdict)));
    // The program's own image, as the line view names it.
    if (r.imageName == QLatin1String("built-in"))
        set("image", QStringLiteral("内蔵データ"));
    set("failed in", r.failedPhase.isEmpty() ? QStringLiteral("-")
                                             : DisplayText::sanitize(VerdictLook::phaseWord(r.failedPhase)));
    set("by", DisplayText::sanitize(r.user) + QLatin1Char('@') + DisplayText::sanitize(r.host) + QStringLiteral(" (")
                  + DisplayText::sanitize(VerdictLook::frontEndWord(r.frontEnd)) + QLatin1Char(')'));
    return cells;
}

// A long text (a server's message, a path) wraps: what the panel says
// never makes its window wider.
void wrapWithin(QLabel *label)
{
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    // Word wrap alone is not enough: a long path without a break would still ask for its full
    // width. Ignored makes the layout disregard the label's size hint, and the stretch factor in
    // its row gives it the width that is left.
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}

// QSettings cannot be copied, so this must return the new object directly; a named local returned
// from here would not compile.
QSettings programSettings() { return QSettings(QStringLiteral("zp4update"), QStringLiteral("zp4update")); }

} // namespace

HistoryPanel::HistoryPanel(const QString &location, QWidget *parent) : QWidget(parent), location_(location)
{
    setObjectName(QStringLiteral("HistoryPanel"));

    auto *where = new QHBoxLayout;
    locationLabel_ = new QLabel(this);
    locationLabel_->setObjectName(QStringLiteral("HistoryLocation"));
    locationLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Left to itself, QLabel guesses whether a text is rich text, and a location with tag-like
    // characters would be rendered instead of shown.
    locationLabel_->setTextFormat(Qt::PlainText);
    wrapWithin(locationLabel_);
    locationButton_ = new QPushButton(QStringLiteral("変更(&L)..."), this);
    locationButton_->setObjectName(QStringLiteral("HistoryChangeLocation"));
    where->addWidget(new QLabel(QStringLiteral("履歴:"), this));
    where->addWidget(locationLabel_, 1);
    where->addWidget(locationButton_);

    auto *filters = new QHBoxLayout;
    sinceCheck_ = new QCheckBox(QStringLiteral("開始日"), this);
    sinceCheck_->setObjectName(QStringLiteral("HistorySinceCheck"));
    sinceEdit_ = new QDateEdit(QDate::currentDate(), this);
    sinceEdit_->setObjectName(QStringLiteral("HistorySince"));
    sinceEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    sinceEdit_->setCalendarPopup(true);
    sinceEdit_->setEnabled(false);
    // The check box's new state goes straight into setEnabled(), so the date can be edited just
    // while it counts as a filter.
    connect(sinceCheck_, &QCheckBox::toggled, sinceEdit_, &QWidget::setEnabled);
    macEdit_ = new QLineEdit(this);
    macEdit_->setObjectName(QStringLiteral("HistoryMac"));
    macEdit_->setPlaceholderText(QStringLiteral("02-5A-50-34-00-02"));
    addressEdit_ = new QLineEdit(this);
    addressEdit_->setObjectName(QStringLiteral("HistoryAddress"));
    addressEdit_->setPlaceholderText(QStringLiteral("192.168.10.200"));
    verdictBox_ = new QComboBox(this);
    verdictBox_->setObjectName(QStringLiteral("HistoryVerdict"));
    verdictBox_->addItem(QString::fromUtf8(kAny), QString());
    // The words of the window, the history's own names as the filter.
    for (const QString &v : HistoryFormat::verdictNames())
        verdictBox_->addItem(VerdictLook::word(v), v);
    latestCheck_ = new QCheckBox(QStringLiteral("MACごとの最新のみ"), this);
    latestCheck_->setObjectName(QStringLiteral("HistoryLatest"));
    filters->addWidget(sinceCheck_);
    filters->addWidget(sinceEdit_);
    filters->addWidget(new QLabel(QStringLiteral("MAC:"), this));
    filters->addWidget(macEdit_);
    filters->addWidget(new QLabel(QStringLiteral("アドレス:"), this));
    filters->addWidget(addressEdit_);
    filters->addWidget(new QLabel(QStringLiteral("判定:"), this));
    filters->addWidget(verdictBox_);
    filters->addWidget(latestCheck_);
    filters->addStretch(1);

    // The columns are fixed here once; showResult() changes the rows alone.
    table_ = new QTableWidget(0, HistoryFormat::tableHeader().size(), this);
    table_->setObjectName(QStringLiteral("HistoryTable"));
    table_->setHorizontalHeaderLabels(shownHeader());
    // Rows coloured by their verdict as in the line view, also when selected.
    table_->setItemDelegate(new VerdictRowDelegate(table_));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QHBoxLayout;
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("HistoryStatus"));
    statusLabel_->setTextFormat(Qt::PlainText);
    wrapWithin(statusLabel_);
    reloadButton_ = new QPushButton(QStringLiteral("再読込(&R)"), this);
    reloadButton_->setObjectName(QStringLiteral("HistoryReload"));
    reloadButton_->setShortcut(QKeySequence(Qt::Key_F5));
    reloadButton_->setToolTip(QStringLiteral("再読込 (F5)"));
    saveButton_ = new QPushButton(QStringLiteral("CSVで保存(&S)..."), this);
    saveButton_->setObjectName(QStringLiteral("HistorySaveCsv"));
    buttons->addWidget(statusLabel_, 1);
    buttons->addWidget(reloadButton_);
    buttons->addWidget(saveButton_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(where);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    // The signals are connected after the controls have their first values. Adding the first item
    // to the empty verdict box changes its current index, which would otherwise start a query
    // while the panel is still being built.
    connect(reloadButton_, &QPushButton::clicked, this, &HistoryPanel::reload);
    connect(saveButton_, &QPushButton::clicked, this, &HistoryPanel::saveCsvAs);
    connect(locationButton_, &QPushButton::clicked, this, &HistoryPanel::changeLocation);
    // A filter changed by a click applies at once; typed ones on Enter.
    connect(verdictBox_, &QComboBox::currentIndexChanged, this, &HistoryPanel::reload);
    connect(latestCheck_, &QCheckBox::toggled, this, &HistoryPanel::reload);
    connect(sinceCheck_, &QCheckBox::toggled, this, &HistoryPanel::reload);
    connect(sinceEdit_, &QDateEdit::dateChanged, this, &HistoryPanel::reload);
    connect(macEdit_, &QLineEdit::returnPressed, this, &HistoryPanel::reload);
    connect(addressEdit_, &QLineEdit::returnPressed, this, &HistoryPanel::reload);

    // Comes last because it writes to the location label and starts the first query, which reads
    // the filter controls and shows its state in the status label.
    setLocation(location);
}

// A key that is missing and one stored as an empty text are treated alike: both give the default
// location.
QString HistoryPanel::savedLocation()
{
    const QString saved = programSettings().value(QStringLiteral("history/location")).toString();
    return saved.isEmpty() ? defaultHistoryLocation() : saved;
}

void HistoryPanel::saveLocation(const QString &location)
{
    QSettings s = programSettings();
    s.setValue(QStringLiteral("history/location"), location);
}

// Neither saves the location nor emits locationChanged(); changeLocation() does both. A caller can
// thus show another history without altering the program's settings. The query runs again even
// when the location is the same.
void HistoryPanel::setLocation(const QString &location)
{
    location_ = location;
    locationLabel_->setText(DisplayText::sanitize(historyLocationText(location)));
    reload();
}

// Collects the values in a local filter and copies it out at the end, so the caller's filter is
// untouched when a field is refused. Empty fields set no restriction, and the MAC is checked
// before the address, so with both wrong the MAC is the one reported.
bool HistoryPanel::currentFilter(HistoryFilter *filter, QString *error) const
{
    HistoryFilter f;
    // The chosen day begins at midnight of the local time zone and is then turned into UTC. Nine
    // hours ahead of UTC, that is 15:00 UTC of the day before.
    if (sinceCheck_->isChecked())
        f.since = sinceEdit_->date().startOfDay().toUTC();
    const QString mac = macEdit_->text().trimmed();
    if (!mac.isEmpty()) {
        // The filter gets the normalized form, not the typed text. An empty result for a field
        // that was filled in means it could not be read as a MAC.
        f.mac = HistoryFormat::normalizedMac(mac);
        if (f.mac.isEmpty()) {
            *error = QStringLiteral("MACアドレスが正しくありません: ") + DisplayText::shortened(mac, 40);
            return false;
        }
    }
    const QString address = addressEdit_->text().trimmed();
    if (!address.isEmpty()) {
        f.address = Ipv4::normalized(address);
        if (f.address.isEmpty()) {
            *error = QStringLiteral("IPアドレスが正しくありません: ") + DisplayText::shortened(address, 40);
            return false;
        }
    }
    // Takes the item's data, the history's own name for the verdict, and not the translated word
    // the box shows.
    f.verdict = verdictBox_->currentData().toString();
    f.latestPerMac = latestCheck_->isChecked();
    *filter = f;
    return true;
}

void HistoryPanel::reload()
{
    HistoryFilter filter;
    QString error;
    // Raised before the filter is checked, so that an invalid field also outdates a query still
    // under way. Otherwise its late answer would cover the error message.
    const quint64 generation = ++generation_;
    if (!currentFilter(&filter, &error)) {
        // The refusal takes the same way as a failed query: the table and records_ are emptied,
        // saving is disabled and reloaded(false) is emitted.
        showResult(generation, false, {}, error);
        return;
    }
    statusLabel_->setText(QStringLiteral("読込中..."));
    // The store's connection belongs to the thread that opens it: open,
    // query and close there, and hand back only the records. The answer
    // goes to a relay of this thread that outlives the query, so a panel
    // closed meanwhile is never posted to; it drops the answer then.
    QPointer<HistoryPanel> self(this);
    // Has no parent, so it does not go with the panel; the posted call deletes it once the answer
    // is delivered.
    auto *relay = new QObject;
    // Everything is captured by value, the location included, so the worker does not read the
    // panel's members. It merely carries `self` along, which is looked at in the posted call.
    QThread *worker = QThread::create([relay, self, generation, filter, location = location_] {
        QString why;
        QList<HistoryRecord> found;
        bool ok = false;
        // A missing file counts as a successful query without records, so the panel says 0件 and
        // not that the store could not be opened.
        if (historyFileMissing(location))
            ok = true; // nothing recorded there yet
        else if (const auto store = HistoryStore::openForReading(location, &why)) // a look changes nothing there
            ok = store->query(filter, &found, &why);
        ThreadHandover::post(relay, [relay, self, generation, ok, found, why] {
            if (self)
                self->showResult(generation, ok, found, why);
            relay->deleteLater();
        });
    });
    // The panel keeps no pointer to the thread and does not wait for it. Several reloads may
    // therefore run side by side, each thread object deleting itself when it has finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void HistoryPanel::showResult(quint64 generation, bool ok, const QList<HistoryRecord> &records, const QString &error)
{
    // If two reloads took the numbers 5 and 6, the answer to 5 is dropped here, whether it comes
    // before or after that of 6. A dropped answer emits no reloaded().
    if (generation != generation_)
        return;
    records_ = ok ? records : QList<HistoryRecord>();
    // Going down to no rows first deletes the old items, so no cell or colour of the previous
    // answer is left behind.
    table_->setRowCount(0);
    table_->setRowCount(int(records_.size()));
    for (int row = 0; row < records_.size(); ++row) {
        const QStringList cells = shownCells(records_.at(row));
        const QColor colour = VerdictLook::colour(records_.at(row).verdict);
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells.at(col));
            // A verdict without a valid colour keeps the table's normal text colour.
            if (colour.isValid())
                item->setForeground(colour);
            table_->setItem(row, col, item);
        }
    }
    table_->resizeColumnsToContents();
    statusLabel_->setText(ok ? QStringLiteral("%1件").arg(records_.size()) : DisplayText::shortened(error, 200));
    // An answer without records is still a good one and can be saved, as an empty list; after an
    // error there is nothing to save.
    saveButton_->setEnabled(ok);
    emit reloaded(ok);
}

// Writes the last answer shown, not what the filter fields say now: a MAC typed without Enter has
// no effect on the file, and while a query runs the previous records are written.
bool HistoryPanel::saveCsv(const QString &path, QString *error) const
{
    return writeFileReplacing(path, HistoryFormat::csv(records_), error);
}

void HistoryPanel::saveCsvAs()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("CSVで保存"),
                                                      QStringLiteral("zp4update-history.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // The dialog gives an empty path when it is cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // The path is filled in after the count, because arg() would take a %1 inside a file name for
    // its next placeholder.
    if (saveCsv(path, &error))
        statusLabel_->setText(QStringLiteral("%1件を保存しました: %2").arg(records_.size()).arg(DisplayText::sanitize(path)));
    else
        statusLabel_->setText(QStringLiteral("保存できませんでした: ") + DisplayText::shortened(error, 200));
}

void HistoryPanel::changeLocation()
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("履歴の場所"),
        QStringLiteral("SQLiteファイル、または postgresql://ユーザー@ホスト[:ポート]/データベース\n"
                       "(パスワードは PGPASSWORD か ~/.pgpass に)"),
        QLineEdit::Normal, location_, &ok).trimmed();
    // Cancelling, an empty text and the unchanged location all leave the settings, the table and
    // the running query alone.
    if (!ok || text.isEmpty() || text == location_)
        return;
    // A password would end up in the settings file in plain text.
    if (!QUrl(text).password().isEmpty()) {
        statusLabel_->setText(QStringLiteral("URLにパスワードは書けません（PGPASSWORD か ~/.pgpass を使ってください）"));
        return;
    }
    // The location is stored first, then shown, then announced. locationChanged() does not wait
    // for the new query; whether that went well is told later by reloaded().
    saveLocation(text);
    setLocation(text);
    emit locationChanged(text);
}
