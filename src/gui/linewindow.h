#pragma once
// LineWindow: the line view, many modules in one window. Its targets come
// from the LAN search, a targets file or the address field; the ticked
// rows run through one FleetRun, which owns the conversations: this window
// only shows what the run tells, and runs no protocol wait itself. The
// image in use is the built-in one until a good .hex/.mot file replaces it.

#include "fleet/fleetrun.h"
#include "core/image/firmwareimage.h"
#include "core/xport/xportscanner.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FleetHistory;
class HistoryPanel;
class HistoryRecorder;
class LineFilter;
class LineModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class Session;

class LineWindow : public QWidget {
    Q_OBJECT
public:
    explicit LineWindow(QWidget *parent = nullptr);
    ~LineWindow() override;

    // Opens a line view of its own that goes when it is closed.
    static LineWindow *openStandalone();

    // The LAN search; by default a broadcast query on the PC's networks.
    // Tests hand in their own.
    std::function<QList<XPortFound>(QString *error)> SearchXPorts;
    // The X-Ports' configuration port and our local one for the next run
    // (tests use others).
    quint16 XPortUdpPort = 30718;
    quint16 LocalUdpPort = 30718;

    LineModel *model() const { return model_; }
    // What the table shows of the model: filtered and sorted.
    LineFilter *filter() const { return filter_; }
    FleetRun *run() const { return run_; }
    bool running() const;
    // A dropped or opened file is being read; no run starts meanwhile.
    bool imageLoading() const { return loader_ != nullptr; }
    bool hasImage() const { return image_.has_value(); }
    const FirmwareImage &image() const { return *image_; }

    // ---- what the buttons do (the file dialogs aside)
    bool addTypedTarget(const QString &text);
    bool addTargetsFile(const QString &path);
    void searchLan();
    void removeSelected();
    // Ticks or unticks every row the filter shows (not while a run goes).
    void setAllChecked(bool checked);
    bool loadImage(const QString &path);
    bool runAll();
    void stop();
    bool saveReport(const QString &path, bool csv);
    void showLog(int row);
    // The last message of the window (a refused target, a bad file, ...).
    QString note() const;

    // Where the run's attempts are recorded: --history-db for this run, else
    // the window's setting (HistoryPanel::savedLocation()).
    void setHistoryLocation(const QString &location);
    QString historyLocation() const;
    // Records of this window's runs not stored (each also said in the note).
    int historyNotStored() const { return historyNotStored_; }

    QLabel *ImageLabel = nullptr;
    QLabel *NoteLabel = nullptr;
    QLabel *SummaryLabel = nullptr;
    QComboBox *FilterBox = nullptr;   // "LineFilter": すべて, NGのみ, 未完了
    QLineEdit *AddressEdit = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnSearch = nullptr;
    QPushButton *BtnTargets = nullptr;
    QPushButton *BtnRemove = nullptr;
    QPushButton *BtnImage = nullptr;
    QSpinBox *JobsSpin = nullptr;
    QCheckBox *RewriteCheck = nullptr;
    QPushButton *BtnRunAll = nullptr;
    QPushButton *BtnStop = nullptr;
    QPushButton *BtnSaveJson = nullptr;
    QPushButton *BtnSaveCsv = nullptr;
    QPushButton *BtnClose = nullptr;
    QTableView *LineTable = nullptr;
    QTabWidget *Tabs = nullptr;       // "LineTabs": ライン and 更新履歴
    HistoryPanel *History = nullptr;  // the history tab

signals:
    // A run ended; the summary and the report are ready.
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls();
    void readBuiltInImage();
    void showImage();
    void setNote(const QString &text, bool error);
    void updateEnabling();
    HistoryRecorder *recorder();
    void onRunFinished();
    QString summaryText() const;
    // Model rows: those selected in the table, those the filter shows.
    QList<int> selectedRows() const;
    QList<int> shownRows() const;
    bool allShownChecked() const;
    void toggleCurrentRow();

    LineModel *model_ = nullptr;
    LineFilter *filter_ = nullptr;
    int sortColumn_ = -1; // none: the order the rows were added in
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QPointer<FleetRun> run_;
    std::optional<FirmwareImage> image_;
    std::unique_ptr<Session> loader_; // reads a dropped file; gone when done
    QString historyLocation_; // empty: the window's setting
    std::unique_ptr<HistoryRecorder> recorder_;
    QPointer<FleetHistory> history_; // the last run's records
    int historyNotStored_ = 0;
    bool reportReady_ = false;
    bool closeAfterRun_ = false;
};
