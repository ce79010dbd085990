#pragma once
// HistoryPanel: the update history in a widget of its own (objectName
// "HistoryPanel"): the filters of --history, a table of the records
// (newest first), 再読込 and CSVで保存..., and the history's location with a
// way to change it. The main window shows it in a dialog; it needs nothing
// but a location, so other windows can embed it.
// Queries run on a thread of their own: a PostgreSQL server that does not
// answer never holds the GUI thread.

#include "history/updatehistory.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(const QString &location, QWidget *parent = nullptr);

    QString location() const { return location_; }
    void setLocation(const QString &location);
    // The window's setting: the location saved in the program's settings,
    // or the default.
    static QString savedLocation();
    static void saveLocation(const QString &location);

    const QList<HistoryRecord> &records() const { return records_; }
    // The filter as the controls give it; false with the reason when a
    // field holds no valid value.
    bool currentFilter(HistoryFilter *filter, QString *error) const;
    // Writes the shown records as CSV (the --history --csv format).
    bool saveCsv(const QString &path, QString *error) const;

    QLineEdit *macEdit = nullptr;       // "HistoryMac"
    QLineEdit *addressEdit = nullptr;   // "HistoryAddress"
    QComboBox *verdictBox = nullptr;    // "HistoryVerdict"
    QCheckBox *sinceCheck = nullptr;    // "HistorySinceCheck"
    QDateEdit *sinceEdit = nullptr;     // "HistorySince"
    QCheckBox *latestCheck = nullptr;   // "HistoryLatest"
    QTableWidget *table = nullptr;      // "HistoryTable"
    QLabel *locationLabel = nullptr;    // "HistoryLocation"
    QLabel *statusLabel = nullptr;      // "HistoryStatus"
    QPushButton *reloadButton = nullptr;   // "HistoryReload"
    QPushButton *saveButton = nullptr;     // "HistorySaveCsv"
    QPushButton *locationButton = nullptr; // "HistoryChangeLocation"

public slots:
    void reload();
    void saveCsvAs();
    void changeLocation();

signals:
    // A query's answer is shown (records or the reason none are).
    void reloaded(bool ok);
    void locationChanged(const QString &location);

private:
    void showResult(quint64 generation, bool ok, const QList<HistoryRecord> &records, const QString &error);

    QString location_;
    QList<HistoryRecord> records_;
    quint64 generation_ = 0; // answers to older queries are dropped
};
