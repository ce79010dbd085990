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

public slots:
    void reload();
    void saveCsvAs();
    void changeLocation();

signals:
    // A query's answer is shown (records or the reason none are).
    void reloaded(bool ok);
    void locationChanged(const QString &location);

private:
    // ---- controls (objectName in quotes)
    QLineEdit *macEdit_ = nullptr;       // "HistoryMac"
    QLineEdit *addressEdit_ = nullptr;   // "HistoryAddress"
    QComboBox *verdictBox_ = nullptr;    // "HistoryVerdict"
    QCheckBox *sinceCheck_ = nullptr;    // "HistorySinceCheck"
    QDateEdit *sinceEdit_ = nullptr;     // "HistorySince"
    QCheckBox *latestCheck_ = nullptr;   // "HistoryLatest"
    QTableWidget *table_ = nullptr;      // "HistoryTable"
    QLabel *locationLabel_ = nullptr;    // "HistoryLocation"
    QLabel *statusLabel_ = nullptr;      // "HistoryStatus"
    QPushButton *reloadButton_ = nullptr;   // "HistoryReload"
    QPushButton *saveButton_ = nullptr;     // "HistorySaveCsv"
    QPushButton *locationButton_ = nullptr; // "HistoryChangeLocation"

    void showResult(quint64 generation, bool ok, const QList<HistoryRecord> &records, const QString &error);

    QString location_;
    QList<HistoryRecord> records_;
    quint64 generation_ = 0; // answers to older queries are dropped
};
