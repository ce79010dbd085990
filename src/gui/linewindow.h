#pragma once
// LineWindow: the line view, many modules in one window. Its targets come
// from the LAN search, a targets file or the address field; the ticked
// rows run through one FleetRun, which owns the conversations: this window
// only shows what the run tells, and runs no protocol wait itself. The
// image in use is the built-in one until a good .hex/.mot file replaces it.

#include "fleet/fleetrun.h"
#include "core/image/firmwareimage.h"
#include "gui/settings/networkaccess.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FleetHistory;
class HistoryRecorder;
class LineFilter;
class LineImageLoader;
class LineModel;
struct LineWindowLayout;

// What a line view is built with; tests hand in their own.
struct LineWindowConfig {
    // The PC's adapters and the LAN search (empty parts: the system's, a
    // broadcast query on the PC's networks).
    NetworkAccess network;
    // The X-Ports' configuration port and our local one for the runs.
    quint16 xportUdpPort = 30718;
    quint16 localUdpPort = 30718;
};

class LineWindow : public QWidget {
    Q_OBJECT
public:
    explicit LineWindow(LineWindowConfig config = {}, QWidget *parent = nullptr);
    ~LineWindow() override;

    // Opens a line view of its own that goes when it is closed.
    static LineWindow *openStandalone();

    LineModel *model() const { return model_; }
    // What the table shows of the model: filtered and sorted.
    LineFilter *filter() const { return filter_; }
    FleetRun *run() const { return run_; }
    bool running() const;
    // A dropped or opened file is being read; no run starts meanwhile.
    bool imageLoading() const;
    bool hasImage() const { return image_.has_value(); }
    const FirmwareImage &image() const { return *image_; }

    // ---- what the buttons do (the file dialogs aside)
    bool addTypedTarget(const QString &text);
    bool addTargetsFile(const QString &path);
    // Disables the window until the search has answered (on this thread's
    // event loop, or at once when the search answers at once).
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

signals:
    // A run ended; the summary and the report are ready.
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void connectControls();
    void showImage();
    void takeFound(const QList<XPortFound> &found, const QString &error);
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

    LineWindowConfig config_;
    std::unique_ptr<LineWindowLayout> ui_;
    LineModel *model_ = nullptr;
    LineFilter *filter_ = nullptr;
    LineImageLoader *loader_ = nullptr;
    int sortColumn_ = -1; // none: the order the rows were added in
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QPointer<FleetRun> run_;
    std::optional<FirmwareImage> image_;
    QString historyLocation_; // empty: the window's setting
    std::unique_ptr<HistoryRecorder> recorder_;
    QPointer<FleetHistory> history_; // the last run's records
    int historyNotStored_ = 0;
    bool searching_ = false; // a LAN search has not answered yet
    QPointer<QWidget> searchFocus_; // where the focus goes back after it
    bool reportReady_ = false;
    bool closeAfterRun_ = false;
};
