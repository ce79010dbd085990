#pragma once
// LineModel: the line view's table, one row per module. A row is a target
// (typed in, read from a targets file or found by the LAN search) with what
// the X-Port said of itself, and, once a run includes it, what the run
// tells of it. The run's moduleChanged is not coalesced: it only marks the
// row dirty, and a timer repaints the dirty range a few times a second, so
// 64 modules writing at once cost the GUI thread a handful of repaints.

#include "fleetrun.h"
#include "targets.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>

class LineModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Check, Address, Mac, XPort, Model, VersionBefore, Progress, Verdict, VersionAfter, Seconds, ColumnCount };
    // Progress column: the percent of the phase (0..100) under this role.
    static constexpr int PercentRole = Qt::UserRole + 1;
    // Verdict and progress columns: the ModuleVerdict as an int; -1 before
    // any outcome.
    static constexpr int VerdictRole = Qt::UserRole + 2;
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
    // Appends `more` under the targets' duplicate rule (AddTargets): false
    // with the reason, and nothing added, when one is there already.
    bool addTargets(const QList<BatchTarget> &more, QString *error);
    // X-Ports found by the LAN search: a new address becomes a row, a known
    // one gets the X-Port's MAC, ID and firmware.
    int takeFound(const QList<BatchTarget> &targets, const QList<QStringList> &identity);
    // Removes the rows at these table positions (any order, repeats and
    // positions off the table ignored); nothing while a run is on.
    void removeRowsAt(QList<int> rows);

    // The ticked rows become the modules of `run`, in table order; the
    // rows not ticked keep what an earlier run told of them.
    QList<BatchTarget> checkedTargets() const;
    void beginRun(FleetRun *run);
    void endRun();
    bool running() const { return running_; }
    FleetRun *run() const { return run_; }
    // The table row of the run's module `index`; -1 when none.
    int rowOfRunIndex(int index) const;
    // Repaints what changed since the last repaint (the timer calls it).
    void flush();

private:
    void markDirty(int runIndex);
    void takeOutcome(int runIndex);

    QList<Row> rows_;
    QList<int> rowOfRun_;
    QPointer<FleetRun> run_;
    bool running_ = false;
    int dirtyFirst_ = -1, dirtyLast_ = -1;
    QTimer repaint_;
};
