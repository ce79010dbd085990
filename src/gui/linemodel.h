#pragma once
// LineModel: the line view's table, one row per module. A row is a target
// (typed in, read from a targets file or found by the LAN search) with what
// the X-Port said of itself, and, once a run includes it, what the run
// tells of it. The run's moduleChanged is not coalesced: it only marks the
// row dirty, and a timer repaints the dirty range a few times a second, so
// 64 modules writing at once cost the GUI thread a handful of repaints.
// A finished row is coloured by its verdict, and says whether the history
// stored its record.

#include "fleet/fleetrun.h"
#include "fleet/targets.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <vector>

class LineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Check, Address, Mac, XPort, Model, VersionBefore, Progress, Verdict, VersionAfter, Seconds, Record, ColumnCount
    };
    // Progress column: the percent of the phase (0..100) under this role.
    static constexpr int PercentRole = Qt::UserRole + 1;
    // Verdict and progress columns: the ModuleVerdict as an int; -1 before
    // any outcome.
    static constexpr int VerdictRole = Qt::UserRole + 2;
    // Every column: a value that sorts the rows the way the column reads
    // (addresses by number, seconds as numbers, verdicts OK first).
    static constexpr int SortRole = Qt::UserRole + 3;
    // Record column: the row's ModuleOutcome::Recording as an int; -1 for a
    // row its run has not finished.
    static constexpr int RecordingRole = Qt::UserRole + 4;
    static constexpr int RepaintIntervalMs = 100;

    struct Row {
        BatchTarget target;
        bool checked = true;
        QString mac;           // from the LAN search, or the run's outcome
        QString xportId, xportFirmware;
        bool fromSearch = false;
        int runIndex = -1;     // the row's module in the current run; -1: not in it
        bool hasOutcome = false;
        ModuleOutcome outcome; // the last run's, once its module finished
        // What the history said of the last run's record of the module.
        ModuleOutcome::Recording recording = ModuleOutcome::Recording::NotYet;
        QString recordError;
    };

    explicit LineModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const Row &row(int r) const { return rows_.at(r); }
    QList<BatchTarget> targets() const;
    // Appends `more` under the targets' duplicate rule (addTargets): false
    // with the reason, and nothing added, when one is there already.
    bool addTargets(const QList<BatchTarget> &more, QString *error);
    // X-Ports found by the LAN search: a new address becomes a row, a known
    // one gets the X-Port's MAC, ID and firmware.
    int takeFound(const QList<BatchTarget> &targets, const QList<QStringList> &identity);
    // Removes the rows at these table positions (any order, repeats and
    // positions off the table ignored); nothing while a run is on.
    void removeRowsAt(QList<int> rows);
    // Ticks (or unticks) the rows at these positions at once; nothing
    // while a run is on.
    void setChecked(const QList<int> &rows, bool checked);

    // The ticked rows become the modules of `run`, in table order; the
    // rows not ticked keep what an earlier run told of them.
    QList<BatchTarget> checkedTargets() const;
    void beginRun(FleetRun *run);
    void endRun();
    bool running() const { return running_; }
    FleetRun *run() const { return run_; }
    // The table row of the run's module `index`; -1 when none.
    int rowOfRunIndex(int index) const;
    // The history's answer for the record of the run's module `index`
    // (Stored, or NotStored with the reason).
    void setRecording(int index, ModuleOutcome::Recording recording, const QString &error = QString());
    // Rows of the last run whose record the history did not store.
    int notRecorded() const;
    // Repaints what changed since the last repaint (the timer calls it).
    void flush();

private:
    void markDirty(int runIndex);
    void started(int runIndex);
    void takeOutcome(int runIndex);
    const ModuleOutcome *outcomeOf(const Row &r) const;
    ModuleOutcome::Recording recordingOf(const Row &r) const;
    bool isStarted(const Row &r) const; // its module has started in the run
    QVariant display(const Row &r, int column) const;
    QVariant sortKey(const Row &r, int column) const;

    QList<Row> rows_;
    QList<int> rowOfRun_;
    QPointer<FleetRun> run_;
    bool running_ = false;
    int dirtyFirst_ = -1, dirtyLast_ = -1;
    QTimer repaint_;
    // Since when each module of the run has been running; invalid before.
    std::vector<QElapsedTimer> clocks_;
};

// The rows a supervisor asks for, in the order asked for: every row, those
// that ended with any verdict but OK (the red ones), or those without a
// verdict (not run, waiting or running). Sorting uses SortRole.
class LineFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Show { All, Failed, NotDone };
    explicit LineFilter(QObject *parent = nullptr);
    Show show() const { return show_; }
    void setShow(Show show);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void followChanges();

    Show show_ = All;
};
