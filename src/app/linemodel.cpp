#include "linemodel.h"

#include "text/displaytext.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace {

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

} // namespace

// Only sets the timer up; beginRun starts it and endRun stops it.
LineModel::LineModel(QObject *parent) : QAbstractTableModel(parent)
{
    repaint_.setInterval(RepaintIntervalMs);
    connect(&repaint_, &QTimer::timeout, this, &LineModel::flush);
}

// A valid parent is a cell, and the cells of a flat table have no children, so both counts are 0
// for it.
int LineModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int LineModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings and other roles go to the base class, which numbers the rows from 1.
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

bool LineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Tests running_ again although flags already hides the tick box's use, because code can call
    // setData directly.
    if (!index.isValid() || index.column() != Check || role != Qt::CheckStateRole || running_)
        return false;
    // Any value but Checked, a partial tick included, unticks the row.
    rows_[index.row()].checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant LineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return QVariant();
    const Row &r = rows_.at(index.row());
    // While its run goes, a module's row shows what the run knows so far.
    const bool live = run_ && r.runIndex >= 0 && r.runIndex < run_->moduleCount();
    // Three cases: the live run, the outcome stored in the row, or null when neither exists. The
    // code below reads o without caring which it is.
    const ModuleOutcome *o = live ? &run_->outcome(r.runIndex) : r.hasOutcome ? &r.outcome : nullptr;
    // Pending is an outcome without a verdict: its texts can be shown, but the row does not count
    // as finished.
    const bool finished = o && o->verdict != ModuleVerdict::Pending;

    if (role == Qt::CheckStateRole && index.column() == Check)
        return r.checked ? Qt::Checked : Qt::Unchecked;
    if (role == PercentRole && index.column() == Progress) {
        if (live)
            return run_->percent(r.runIndex);
        // Without a live run the bar is either full or empty: 100 after Updated, 0 after another
        // verdict or none.
        return finished && o->verdict == ModuleVerdict::Updated ? 100 : 0;
    }
    if (role == VerdictRole && (index.column() == Verdict || index.column() == Progress))
        return finished ? int(o->verdict) : -1;
    if (role == Qt::ForegroundRole && index.column() == Verdict && finished)
        // As the single-module window shows its verdict: OK blue, else red.
        return QBrush(o->verdict == ModuleVerdict::Updated ? QColor(Qt::blue) : QColor(Qt::red));
    if (role == Qt::TextAlignmentRole && index.column() == Seconds)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == Verdict && finished && !o->advice.isEmpty())
        return DisplayText::sanitize(o->advice.join(QLatin1Char('\n')));
    // Also catches a role asked of a column that does not handle it, such as CheckStateRole
    // outside Check.
    if (role != Qt::DisplayRole)
        return QVariant();

    switch (index.column()) {
    case Check: return QVariant();
    case Address:
        // On port 10777 the address stands alone; for another port name() supplies the text.
        return r.target.port == 10777 ? r.target.address : r.target.name();
    case Mac:
        // The MAC reported in the run wins over the one from the search.
        return orDash(DisplayText::sanitize(o && !o->mac.isEmpty() ? o->mac : r.mac));
    case XPort:
        // The two-argument arg fills both places in one pass, so a "%2" inside xportId stays plain
        // text.
        return r.fromSearch ? QStringLiteral("%1 %2").arg(r.xportId, r.xportFirmware) : QStringLiteral("-");
    // What the module said, as the summary table and the history show it.
    case Model: return orDash(o ? DisplayText::fromDevice(o->model.toLatin1()) : QString());
    case VersionBefore: return orDash(o ? DisplayText::fromDevice(o->versionBefore.toLatin1()) : QString());
    case Progress:
        // Once a module has its verdict, the bar says where it ended.
        if (finished && o->verdict != ModuleVerdict::Updated && !o->failedPhase.isEmpty())
            return QStringLiteral("%1 (%2)").arg(VerdictName(o->verdict), DisplayText::sanitize(o->failedPhase));
        if (finished)
            return VerdictName(o->verdict);
        return live ? DisplayText::sanitize(run_->phase(r.runIndex)) : QString();
    case Verdict: return finished ? VerdictName(o->verdict) : QString();
    case VersionAfter: return orDash(o ? DisplayText::fromDevice(o->versionAfter.toLatin1()) : QString());
    case Seconds: return finished ? QString::number(o->seconds, 'f', 1) : QString();
    }
    return QVariant();
}

QList<BatchTarget> LineModel::targets() const
{
    QList<BatchTarget> list;
    list.reserve(rows_.size());
    for (const Row &r : rows_)
        list.append(r.target);
    return list;
}

// All or nothing: AddTargets works on a copy of the list, so a refusal leaves the rows as they
// were.
bool LineModel::addTargets(const QList<BatchTarget> &more, QString *error)
{
    QList<BatchTarget> all = targets();
    if (!AddTargets(&all, more, error))
        return false;
    if (more.isEmpty())
        return true;
    // With 3 rows and 2 more, the new rows are 3 to 4. An empty list would give 3 to 2, an invalid
    // range, hence the return above.
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + more.size() - 1));
    for (const BatchTarget &t : more) {
        Row r;
        r.target = t;
        rows_.append(r);
    }
    endInsertRows();
    return true;
}

// Merges a search result into the rows by address alone, ignoring the port, and returns how many
// rows were new. A known row keeps its tick and outcome. New rows go to the end, so the row
// numbers in rowOfRun_ stay right.
int LineModel::takeFound(const QList<BatchTarget> &found, const QList<QStringList> &identity)
{
    int added = 0;
    for (int i = 0; i < found.size(); ++i) {
        const BatchTarget &t = found.at(i);
        const QStringList id = identity.value(i);
        auto known = std::find_if(rows_.begin(), rows_.end(),
                                  [&t](const Row &r) { return r.target.address == t.address; });
        // Taken as a number because append may invalidate the iterator. For an unknown address it
        // equals the row count, which is where the new row lands.
        int at = int(known - rows_.begin());
        if (known == rows_.end()) {
            beginInsertRows(QModelIndex(), at, at);
            Row r;
            r.target = t;
            rows_.append(r);
            endInsertRows();
            ++added;
        }
        Row &r = rows_[at];
        r.fromSearch = true;
        // value gives an empty string where the identity list is too short, so missing details
        // leave blanks.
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

QList<BatchTarget> LineModel::checkedTargets() const
{
    QList<BatchTarget> list;
    for (const Row &r : rows_)
        if (r.checked)
            list.append(r.target);
    return list;
}

// Numbers the ticked rows from the top, the same order as checkedTargets, so the run has to be
// built from that list with the ticks unchanged. With rows 0, 2 and 3 ticked, rowOfRun_ becomes 0,
// 2, 3.
void LineModel::beginRun(FleetRun *run)
{
    run_ = run;
    running_ = true;
    rowOfRun_.clear();
    for (int i = 0; i < rows_.size(); ++i) {
        Row &r = rows_[i];
        // A row that sits this run out gets -1 and keeps the outcome of an earlier one.
        r.runIndex = -1;
        if (!r.checked)
            continue;
        r.runIndex = int(rowOfRun_.size());
        r.hasOutcome = false;
        r.outcome = ModuleOutcome();
        rowOfRun_.append(i);
    }
    connect(run, &FleetRun::moduleStarted, this, &LineModel::markDirty);
    connect(run, &FleetRun::moduleChanged, this, &LineModel::markDirty);
    connect(run, &FleetRun::moduleFinished, this, &LineModel::takeOutcome);
    repaint_.start();
    // Repaints the whole table, since the tick boxes lock in the rows outside the run as well.
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

void LineModel::endRun()
{
    repaint_.stop();
    // Copies every outcome once more, which covers modules that sent no finished signal. If run_
    // is null, the rows keep what takeOutcome stored earlier.
    if (run_)
        for (int i = 0; i < rowOfRun_.size(); ++i)
            takeOutcome(i);
    running_ = false;
    // The marks just set by takeOutcome are dropped, because the whole table is repainted below.
    dirtyFirst_ = dirtyLast_ = -1;
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

int LineModel::rowOfRunIndex(int i) const { return i >= 0 && i < rowOfRun_.size() ? rowOfRun_.at(i) : -1; }

void LineModel::markDirty(int runIndex)
{
    const int r = rowOfRunIndex(runIndex);
    if (r < 0)
        return;
    // One range covers all marks, with -1 for none. Marking rows 2 and 5 repaints 2 to 5, the
    // unchanged rows between included.
    dirtyFirst_ = dirtyFirst_ < 0 ? r : std::min(dirtyFirst_, r);
    dirtyLast_ = std::max(dirtyLast_, r);
}

void LineModel::takeOutcome(int runIndex)
{
    const int r = rowOfRunIndex(runIndex);
    if (r < 0 || !run_ || runIndex >= run_->moduleCount())
        return;
    Row &row = rows_[r];
    row.outcome = run_->outcome(runIndex);
    // A module still Pending leaves the row without a stored outcome.
    row.hasOutcome = row.outcome.verdict != ModuleVerdict::Pending;
    markDirty(runIndex);
}

void LineModel::flush()
{
    if (dirtyFirst_ < 0)
        return;
    const int first = dirtyFirst_, last = std::min(dirtyLast_, int(rows_.size()) - 1);
    // Reset before the signal goes out, so a mark made by a receiver is kept for the next tick.
    dirtyFirst_ = dirtyLast_ = -1;
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}
