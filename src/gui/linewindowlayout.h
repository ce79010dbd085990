#pragma once
// LineWindowLayout: the line view's controls and where they sit, and
// nothing of what they do: the two tabs (ライン and 更新履歴), the image row,
// the target row, the note, the filter, the table, the run row and the
// summary. LineWindow builds one and wires its controls; each control keeps
// the objectName in quotes below, by which tests find it.

#include <QHeaderView>

class HistoryPanel;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QWidget;

// The table's header, which fits its sections again on request: texts
// arrive while a run goes, and a section sized to its contents follows them.
class LineHeader : public QHeaderView {
public:
    explicit LineHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}
    void refit() { resizeSections(); }
};

struct LineWindowLayout {
    // Builds the controls into `window`; the table shows `tableModel` (the
    // filtered rows), the history tab the history at `historyLocation`.
    void setUp(QWidget *window, QAbstractItemModel *tableModel, const QString &historyLocation);

    QTabWidget *tabs = nullptr;        // "LineTabs": ライン and 更新履歴
    QWidget *linePage = nullptr;
    HistoryPanel *history = nullptr;   // "HistoryPanel", the history tab
    QLabel *imageLabel = nullptr;      // "ImageLabel"
    QPushButton *imageButton = nullptr;  // "BtnImage"
    QLineEdit *addressEdit = nullptr;  // "AddressEdit"
    QPushButton *addButton = nullptr;  // "BtnAdd"
    QPushButton *searchButton = nullptr; // "BtnSearch"
    QPushButton *targetsButton = nullptr; // "BtnTargets"
    QPushButton *removeButton = nullptr; // "BtnRemove"
    QLabel *noteLabel = nullptr;       // "NoteLabel"
    QComboBox *filterBox = nullptr;    // "LineFilter": すべて, NGのみ, 未完了
    QTableView *table = nullptr;       // "LineTable"
    LineHeader *header = nullptr;
    QSpinBox *jobsSpin = nullptr;      // "JobsSpin"
    QCheckBox *rewriteCheck = nullptr; // "RewriteCheck"
    QPushButton *runAllButton = nullptr; // "BtnRunAll"
    QPushButton *stopButton = nullptr; // "BtnStop"
    QPushButton *logButton = nullptr;  // "BtnLog"
    QPushButton *saveJsonButton = nullptr; // "BtnSaveJson"
    QPushButton *saveCsvButton = nullptr;  // "BtnSaveCsv"
    QPushButton *closeButton = nullptr; // "BtnClose"
    QLabel *summaryLabel = nullptr;    // "SummaryLabel"
};
