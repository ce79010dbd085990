/*
 * Holds the line view's table: one row per target, with its check mark, what a search found, and
 * the outcome of its last update. beginRun() numbers the checked rows, and from then on the
 * FleetRun's signals find their row through rowOfRun_. Changes are gathered as a range of dirty
 * rows that a timer repaints, so a busy run does not redraw the table at every signal. endRun()
 * copies the outcomes into the rows. LineFilter sits on top, sorting by the model's own sort keys
 * and filtering by verdict.
 */
#include "gui/linemodel.h"

#include "core/settings/ipv4address.h"
#include "core/text/displaytext.h"
#include "gui/verdictlook.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

} // namespace

LineModel::LineModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Sets the pace only; beginRun() starts the timer and endRun() stops it.
    repaint_.setInterval(RepaintIntervalMs);
    connect(&repaint_, &QTimer::timeout, this, &LineModel::flush);
}

// A valid parent is a cell, and cells of a table have no children, hence 0 here and in
// columnCount().
int LineModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int LineModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return section == Check ? QStringLiteral("クリック: 表示中の行をすべてチェック／すべて外す (Ctrl+A / Ctrl+Shift+A)")
                                : QStringLiteral("クリック: この列で並べ替え");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Check: return QStringLiteral("✓");
    case Address: return QStringLiteral("アドレス");
    case Mac: return QStringLiteral("MAC");
    case XPort: return QStringLiteral("X-Port");
    case Model: return QStringLiteral("機種");
    case VersionBefore: return QStringLiteral("更新前");
    case Progress: return QStringLiteral("進行");
    case Verdict: return QStringLiteral("結果");
    case VersionAfter: return QStringLiteral("更新後");
    case Seconds: return QStringLiteral("秒");
    case Record: return QStringLiteral("履歴");
    }
    return QVariant();
}

Qt::ItemFlags LineModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The modules of a run are fixed while it goes.
    if (index.column() == Check && !running_)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Refuses check marks during a run by itself, because code can call it without asking flags()
// first.
bool LineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != Check || role != Qt::CheckStateRole || running_)
        return false;
    rows_[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// Gives the run's own outcome while the run is there, else the copy kept in the row, else null for
// a row never updated. The pointer leads into the run or the row, so use it at once and do not
// keep it across changes to either.
const ModuleOutcome *LineModel::outcomeOf(const Row &r) const
{
    // While its run goes, a module's row shows what the run knows so far.
    const bool live = run_ && r.runIndex >= 0 && r.runIndex < run_->moduleCount();
    return live ? &run_->outcome(r.runIndex) : r.hasOutcome ? &r.outcome : nullptr;
}

// A clock is valid from the moment started() starts it. Rows outside the run have the index -1 and
// are turned away by the first test.
bool LineModel::isStarted(const Row &r) const
{
    return r.runIndex >= 0 && size_t(r.runIndex) < clocks_.size() && clocks_.at(size_t(r.runIndex)).isValid();
}

ModuleOutcome::Recording LineModel::recordingOf(const Row &r) const
{
    // The history's answer as this window heard it, else as the run kept it.
    if (r.recording != ModuleOutcome::Recording::NotYet)
        return r.recording;
    const ModuleOutcome *o = outcomeOf(r);
    return o ? o->recording : ModuleOutcome::Recording::NotYet;
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return QVariant();
    const Row &r = rows_.at(index.row());
    const bool live = run_ && r.runIndex >= 0 && r.runIndex < run_->moduleCount();
    const ModuleOutcome *o = outcomeOf(r);
    const bool finished = o && o->verdict != ModuleVerdict::Pending;
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole: return display(r, column);
    case SortRole: return sortKey(r, column);
    case Qt::CheckStateRole:
        return column == Check ? QVariant(r.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case PercentRole:
        if (column != Progress)
            return QVariant();
        // A module still waiting for its turn has no bar yet.
        if (live && !finished && !isStarted(r))
            return QVariant();
        // The run's own percentage is shown as long as the run is there; from the kept copy, a
        // success gives a full bar and everything else 0.
        if (live)
            return run_->percent(r.runIndex);
        return finished && o->verdict == ModuleVerdict::Updated ? 100 : 0;
    // No verdict is given as -1 and not as an empty QVariant, which toInt() would read as 0.
    // LineFilter relies on a negative value here.
    case VerdictRole:
        return (column == Verdict || column == Progress) && finished ? int(o->verdict) : QVariant(-1);
    case RecordingRole:
        return column == Record && finished ? int(recordingOf(r)) : QVariant(-1);
    case Qt::ForegroundRole:
        // The whole row, as the single-module window shows its verdict:
        // OK blue, every other verdict red.
        return finished ? QVariant(QBrush(VerdictLook::colour(o->verdict))) : QVariant();
    case Qt::TextAlignmentRole:
        if (column == Seconds)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return column == Record ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case Qt::ToolTipRole:
        if (column == Verdict && finished && !o->advice.isEmpty()) {
            QStringList lines;
            for (const QString &line : o->advice)
                lines << DisplayText::sanitize(line);
            return lines.join(QLatin1Char('\n'));
        }
        // The reason is looked for as in recordingOf(): first what setRecording() left in the row,
        // then what the outcome holds.
        if (column == Record && finished && recordingOf(r) == ModuleOutcome::Recording::NotStored) {
            const QString why = r.recordError.isEmpty() ? o->recordError : r.recordError;
            return QStringLiteral("履歴に記録できませんでした: ") + DisplayText::shortened(why, 300);
        }
        return QVariant();
    }
    return QVariant();
}

QVariant LineModel::display(const Row &r, int column) const
{
    const bool live = run_ && r.runIndex >= 0 && r.runIndex < run_->moduleCount();
    const ModuleOutcome *o = outcomeOf(r);
    const bool finished = o && o->verdict != ModuleVerdict::Pending;
    switch (column) {
    case Check: return QVariant();
    // The port is left out when it is 10777; for other ports the target's own name() is shown.
    case Address:
        return r.target.port == 10777 ? r.target.address : r.target.name();
    // A MAC in the outcome goes before the one the search found.
    case Mac:
        return orDash(DisplayText::sanitize(o && !o->mac.isEmpty() ? o->mac : r.mac));
    case XPort:
        return r.fromSearch ? QStringLiteral("%1 %2").arg(r.xportId, r.xportFirmware) : QStringLiteral("-");
    // What the module said, as the summary table and the history show it.
    case Model: return orDash(o ? DisplayText::fromDevice(o->model.toLatin1()) : QString());
    case VersionBefore: return orDash(o ? DisplayText::fromDevice(o->versionBefore.toLatin1()) : QString());
    case Progress:
        // Once a module has its verdict, the bar says where it ended.
        if (finished && o->verdict != ModuleVerdict::Updated && !o->failedPhase.isEmpty())
            return QStringLiteral("%1 (%2)").arg(VerdictLook::word(o->verdict),
                                                 DisplayText::sanitize(VerdictLook::phaseWord(o->failedPhase)));
        if (finished)
            return VerdictLook::word(o->verdict);
        // Without a run there is no phase to show. A row of the run that has not started shows the
        // waiting word while the run goes.
        if (!live)
            return QString();
        if (!isStarted(r))
            return running_ ? VerdictLook::word(ModuleVerdict::Pending) : QString();
        return DisplayText::sanitize(run_->phase(r.runIndex));
    case Verdict: return finished ? VerdictLook::word(o->verdict) : QString();
    case VersionAfter: return orDash(o ? DisplayText::fromDevice(o->versionAfter.toLatin1()) : QString());
    // Given in seconds with one decimal: 12345 ms on the clock read 12.3. A finished module shows
    // the outcome's time, not the clock's.
    case Seconds:
        if (finished)
            return QString::number(o->seconds, 'f', 1);
        // A running module's time goes on as the table repaints.
        if (live && isStarted(r))
            return QString::number(clocks_.at(size_t(r.runIndex)).elapsed() / 1000.0, 'f', 1);
        return QString();
    case Record:
        if (!finished)
            return QString();
        switch (recordingOf(r)) {
        case ModuleOutcome::Recording::NotYet: return QStringLiteral("記録中");
        case ModuleOutcome::Recording::Stored: return QStringLiteral("記録済");
        case ModuleOutcome::Recording::NotStored: return QStringLiteral("未記録");
        }
        return QString();
    }
    return QVariant();
}

// Gives numbers where the shown text would sort wrongly, as with 9.5 and 10.2 seconds. Columns
// without a case here sort by the text they show.
QVariant LineModel::sortKey(const Row &r, int column) const
{
    const ModuleOutcome *o = outcomeOf(r);
    const bool finished = o && o->verdict != ModuleVerdict::Pending;
    switch (column) {
    // Checked rows come first in ascending order.
    case Check: return r.checked ? 0 : 1;
    case Address: {
        std::uint32_t value = 0;
        Ipv4::parse(r.target.address, &value);
        return (qulonglong(value) << 16) | quint16(r.target.port);
    }
    case Progress:
    case Verdict:
        // OK first, then the failures in the reports' order, then the rows
        // without a verdict: running before waiting before never run.
        if (finished)
            return int(o->verdict);
        // 100 is running, 101 waiting and 200 not in a current run. This keeps them behind the
        // finished rows as long as the verdicts' numbers stay below 100.
        return running_ && r.runIndex >= 0 ? 100 + (isStarted(r) ? 0 : 1) : 200;
    case Seconds:
        if (finished)
            return o->seconds;
        if (isStarted(r))
            return clocks_.at(size_t(r.runIndex)).elapsed() / 1000.0;
        // Rows without a time sort before those of 0 seconds.
        return -1.0;
    case Record: return finished ? int(recordingOf(r)) : -1;
    }
    return display(r, column);
}

QList<BatchTarget> LineModel::targets() const
{
    QList<BatchTarget> list;
    list.reserve(rows_.size());
    for (const Row &r : rows_)
        list.append(r.target);
    return list;
}

// The global addTargets() checks the new targets against a copy of the list, so a refusal leaves
// the model as it was. The leading :: is needed because this method hides the function of the same
// name.
bool LineModel::addTargets(const QList<BatchTarget> &more, QString *error)
{
    QList<BatchTarget> all = targets();
    if (!::addTargets(&all, more, error))
        return false;
    // An empty list must stop here: the range for beginInsertRows() would end before it begins.
    // With 3 rows and 2 new targets the range is 3 to 4.
    if (more.isEmpty())
        return true;
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + more.size() - 1));
    for (const BatchTarget &t : more) {
        Row r;
        r.target = t;
        rows_.append(r);
    }
    endInsertRows();
    return true;
}

// Merges a search's result into the table and returns how many rows are new. A target is known by
// its address alone, whatever its port; a known row keeps its target, check mark and outcome and
// gets the search's identity.
int LineModel::takeFound(const QList<BatchTarget> &found, const QList<QStringList> &identity)
{
    int added = 0;
    for (int i = 0; i < found.size(); ++i) {
        const BatchTarget &t = found.at(i);
        // value() gives an empty list or text where the identity is shorter than expected, so
        // missing parts become empty.
        const QStringList id = identity.value(i);
        auto known = std::find_if(rows_.begin(), rows_.end(),
                                  [&t](const Row &r) { return r.target.address == t.address; });
        int at = int(known - rows_.begin());
        if (known == rows_.end()) {
            beginInsertRows(QModelIndex(), at, at);
            Row r;
            r.target = t;
            rows_.append(r);
            endInsertRows();
            ++added;
        }
        // Taken by index and only now, since the append above may move the rows and leave the
        // iterator or an earlier reference dangling.
        Row &r = rows_[at];
        r.fromSearch = true;
        r.mac = id.value(0);
        r.xportId = id.value(1);
        r.xportFirmware = id.value(2);
        emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
    }
    return added;
}

void LineModel::removeRowsAt(QList<int> rows)
{
    if (running_)
        return;
    // Sorted and without duplicates, the rows are removed from the last to the first, so the
    // indexes still to come stay right. For 1 and 3, row 3 goes first and row 1 has not moved.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < 0 || *it >= rows_.size())
            continue;
        beginRemoveRows(QModelIndex(), *it, *it);
        rows_.removeAt(*it);
        endRemoveRows();
    }
    // A removed row's run index means nothing any more.
    rowOfRun_.clear();
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).runIndex >= 0) {
            rowOfRun_.resize(std::max<qsizetype>(rowOfRun_.size(), rows_.at(i).runIndex + 1), -1);
            rowOfRun_[rows_.at(i).runIndex] = i;
        }
}

// Sends one signal for the span from the first to the last row that really changed: changing rows
// 2 and 7 reports 2 to 7. If none changed, none is sent.
void LineModel::setChecked(const QList<int> &rows, bool checked)
{
    if (running_)
        return;
    int first = -1, last = -1;
    for (int i : rows) {
        if (i < 0 || i >= rows_.size() || rows_.at(i).checked == checked)
            continue;
        rows_[i].checked = checked;
        first = first < 0 ? i : std::min(first, i);
        last = std::max(last, i);
    }
    if (first >= 0)
        emit dataChanged(index(first, Check), index(last, Check), {Qt::CheckStateRole});
}

// Goes through the rows in the same order as beginRun(). A run made from this list has matching
// indexes only if neither the rows nor their check marks change in between.
QList<BatchTarget> LineModel::checkedTargets() const
{
    QList<BatchTarget> list;
    for (const Row &r : rows_)
        if (r.checked)
            list.append(r.target);
    return list;
}

// Numbers the checked rows from 0 in table order: with rows 0, 2 and 5 checked, rowOfRun_ is 0, 2,
// 5. Their old outcomes are cleared, while unchecked rows keep theirs but leave the run with index
// -1.
void LineModel::beginRun(FleetRun *run)
{
    run_ = run;
    running_ = true;
    rowOfRun_.clear();
    for (int i = 0; i < rows_.size(); ++i) {
        Row &r = rows_[i];
        r.runIndex = -1;
        if (!r.checked)
            continue;
        r.runIndex = int(rowOfRun_.size());
        r.hasOutcome = false;
        r.outcome = ModuleOutcome();
        r.recording = ModuleOutcome::Recording::NotYet;
        r.recordError.clear();
        rowOfRun_.append(i);
    }
    // One clock per module, invalid until its start; isStarted() depends on that.
    clocks_.assign(size_t(rowOfRun_.size()), QElapsedTimer());
    connect(run, &FleetRun::moduleStarted, this, &LineModel::started);
    connect(run, &FleetRun::moduleChanged, this, &LineModel::markDirty);
    connect(run, &FleetRun::moduleFinished, this, &LineModel::takeOutcome);
    repaint_.start();
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

// Takes every module's outcome once more, so the rows keep their results when the run is gone.
// rowOfRun_ stays filled, because answers from the history may still arrive.
void LineModel::endRun()
{
    repaint_.stop();
    if (run_)
        for (int i = 0; i < rowOfRun_.size(); ++i)
            takeOutcome(i);
    running_ = false;
    // The whole table is repainted next, so the gathered range is no longer needed.
    dirtyFirst_ = dirtyLast_ = -1;
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

int LineModel::rowOfRunIndex(int i) const { return i >= 0 && i < rowOfRun_.size() ? rowOfRun_.at(i) : -1; }

// Widens one range instead of keeping a list: rows 4 and then 2 give 2 to 4. Rows in between are
// repainted too; flush() sends the signal.
void LineModel::markDirty(int runIndex)
{
    const int r = rowOfRunIndex(runIndex);
    if (r < 0)
        return;
    dirtyFirst_ = dirtyFirst_ < 0 ? r : std::min(dirtyFirst_, r);
    dirtyLast_ = std::max(dirtyLast_, r);
}

void LineModel::started(int runIndex)
{
    if (runIndex >= 0 && size_t(runIndex) < clocks_.size())
        clocks_[size_t(runIndex)].start();
    markDirty(runIndex);
}

void LineModel::setRecording(int runIndex, ModuleOutcome::Recording recording, const QString &error)
{
    const int r = rowOfRunIndex(runIndex);
    if (r < 0)
        return;
    Row &row = rows_[r];
    row.recording = recording;
    row.recordError = error;
    // Answers may come after the run has ended: shown at once then.
    emit dataChanged(index(r, Record), index(r, Record));
}

// Counts just the rows of the latest run, as older results have the run index -1, and of these the
// finished ones the history did not store.
int LineModel::notRecorded() const
{
    int count = 0;
    for (const Row &r : rows_) {
        const ModuleOutcome *o = r.runIndex >= 0 ? outcomeOf(r) : nullptr;
        if (o && o->verdict != ModuleVerdict::Pending && recordingOf(r) == ModuleOutcome::Recording::NotStored)
            ++count;
    }
    return count;
}

void LineModel::takeOutcome(int runIndex)
{
    const int r = rowOfRunIndex(runIndex);
    if (r < 0 || !run_ || runIndex >= run_->moduleCount())
        return;
    Row &row = rows_[r];
    row.outcome = run_->outcome(runIndex);
    // An outcome still pending, as endRun() may meet, does not count as a result.
    row.hasOutcome = row.outcome.verdict != ModuleVerdict::Pending;
    markDirty(runIndex);
}

void LineModel::flush()
{
    // The seconds of the modules still running go on.
    if (running_ && run_) {
        int first = -1, last = -1;
        for (int i = 0; i < rowOfRun_.size(); ++i) {
            const int r = rowOfRun_.at(i);
            if (r < 0 || !isStarted(rows_.at(r)) || run_->outcome(i).verdict != ModuleVerdict::Pending)
                continue;
            first = first < 0 ? r : std::min(first, r);
            last = std::max(last, r);
        }
        // Skipped when the dirty range repaints these rows anyway. With nothing dirty both ends
        // are -1, so the second test holds and the seconds are still sent.
        if (first >= 0 && (first < dirtyFirst_ || last > dirtyLast_))
            emit dataChanged(index(first, Seconds), index(last, Seconds), {Qt::DisplayRole});
    }
    if (dirtyFirst_ < 0)
        return;
    // The end is held within the present rows, and the range is reset before the signal goes out,
    // so that changes marked meanwhile start a new one.
    const int first = dirtyFirst_, last = std::min(dirtyLast_, int(rows_.size()) - 1);
    dirtyFirst_ = dirtyLast_ = -1;
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// Starts with dynamic sorting off, which fits a table that is neither sorted nor filtered;
// followChanges() turns it on when needed.
LineFilter::LineFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LineModel::SortRole);
    setDynamicSortFilter(false);
}

void LineFilter::setShow(Show show)
{
    if (show == show_)
        return;
    show_ = show;
    invalidateFilter();
    followChanges();
}

// Column -1 brings back the model's own order, so followChanges() has to look again after each
// sort.
void LineFilter::sort(int column, Qt::SortOrder order)
{
    QSortFilterProxyModel::sort(column, order);
    followChanges();
}

void LineFilter::followChanges()
{
    // Rows move and come and go as their modules end, but only when the
    // table is sorted or filtered: otherwise each repaint of a run would
    // pay for looking at every changed row again.
    const bool dynamic = show_ != All || sortColumn() >= 0;
    if (dynamic != dynamicSortFilter())
        setDynamicSortFilter(dynamic);
}

// Failed takes rows with a verdict other than Updated. The remaining choice takes rows without
// one: running, waiting or never updated.
bool LineFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (show_ == All)
        return true;
    const int verdict = sourceModel()->index(sourceRow, LineModel::Verdict, sourceParent).data(LineModel::VerdictRole).toInt();
    if (show_ == Failed)
        return verdict >= 0 && verdict != int(ModuleVerdict::Updated);
    return verdict < 0;
}
