// The line view's table as a supervisor uses it, offscreen: the window's
// words for verdicts, phases and refused targets; ticking, sorting and
// filtering the rows by mouse and keys; a run against simulated modules
// in which the history stops storing halfway (each row says whether its
// record was stored, the summary counts the others), rows coloured by
// their verdict, a queued row and the running seconds, the row log's
// advice and face, and 再書込み行う cleared after the run; the history tab's
// words and colours; Ctrl+W from either tab; and texts that never widen
// the window.

#include "buildsim.h"
#include "devsim.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "fleet/historyentry.h"
#include "fleet/historyformat.h"
#include "gui/historypanel.h"
#include "history/historytesting.h"
#include "imagefiles.h"
#include "gui/linemodel.h"
#include "gui/linewindow.h"
#include "shorttiming.h"
#include "simfixture.h"
#include "history/updatehistory.h"
#include "gui/verdictlook.h"
#include "gui/widgetutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include "testfiles.h"
#include "testmain.h"

namespace {

// Addresses of this process's own, as the other simulator tests pick them.
QString hostAddress(int last)
{
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    return QStringLiteral("127.%1.%2.%3").arg(100 + pid % 100).arg(pid / 100 % 250 + 1).arg(last);
}

quint16 xportUdpPort() { return quint16(40000 + QCoreApplication::applicationPid() % 20000); }

QString cell(LineWindow &w, int row, int column) { return w.model()->index(row, column).data().toString(); }

// The model rows in the order the table shows them.
QStringList shownAddresses(LineWindow &w)
{
    QStringList list;
    for (int r = 0; r < w.filter()->rowCount(); ++r)
        list << w.filter()->index(r, LineModel::Address).data().toString();
    return list;
}

QList<bool> ticks(LineWindow &w)
{
    QList<bool> list;
    for (int r = 0; r < w.model()->rowCount(); ++r)
        list << w.model()->row(r).checked;
    return list;
}

void clickHeader(QTableView *table, int section)
{
    QHeaderView *header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

double luminance(const QColor &c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A cell as painted: its background (a pixel of its left edge, between the
// selection's frame lines) and whether some of its text is drawn in `ink`.
struct PaintedCell {
    QColor background;
    bool inkFound = false;
};

PaintedCell paintedCell(QTableView *table, const QModelIndex &index, const QColor &ink)
{
    const QImage image = table->viewport()->grab(table->visualRect(index)).toImage();
    PaintedCell painted;
    painted.background = image.pixelColor(2, image.height() / 2);
    for (int y = 0; y < image.height() && !painted.inkFound; ++y)
        for (int x = 0; x < image.width() && !painted.inkFound; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Antialiased glyphs: the core of a stroke comes close to its colour.
            painted.inkFound = std::abs(c.red() - ink.red()) < 70 && std::abs(c.green() - ink.green()) < 70
                && std::abs(c.blue() - ink.blue()) < 70 && c != painted.background;
        }
    return painted;
}

HistoryRecord record(const QString &verdict, const QString &failedPhase, int minutesAgo, const QString &frontEnd)
{
    HistoryRecord r;
    r.started = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    r.utcOffsetSeconds = 9 * 3600;
    r.host = "station";
    r.user = "line";
    r.frontEnd = frontEnd;
    r.address = "192.168.10.200";
    r.port = 10777;
    r.mac = "02-5A-50-34-00-01";
    r.model = "B460";
    r.versionBefore = "VER1.00";
    r.versionAfter = verdict == "OK" ? "VER2.00" : "";
    r.verdict = verdict;
    r.failedPhase = failedPhase;
    r.seconds = 12.5;
    r.imageName = frontEnd == "line" ? "built-in" : "rx231-v2.mot";
    r.programVersion = "1.0.8.4";
    return r;
}

} // namespace

class TstLineTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowWords_data();
    void windowWords();
    void reasonWords_data();
    void reasonWords();
    void tickSortFilterByMouseAndKeys();
    void runWithHistoryStoppingHalfway();
    void historyTabWordsAndColours();
    void ctrlWClosesFromEitherTab_data();
    void ctrlWClosesFromEitherTab();
    void statusTextsNeverWidenTheWindow();

private:
    std::unique_ptr<LineWindow> newWindow();
    GuiTest::SimThread *startSim(int last);

    std::vector<std::unique_ptr<GuiTest::SimThread>> sims_;
};

void TstLineTable::initTestCase()
{
    UseShortTiming();
    QStandardPaths::setTestModeEnabled(true); // the window's settings stay out of the user's
}

GuiTest::SimThread *TstLineTable::startSim(int last)
{
    devsim::SimConfig config = moduleForThisBuild();
    config.timeScale = 0;
    config.address = QHostAddress(hostAddress(last));
    config.udpPort = xportUdpPort();
    auto sim = std::make_unique<GuiTest::SimThread>(config);
    QString error;
    if (!sim->start(&error)) {
        qWarning("simulator: %s", qPrintable(error));
        return nullptr;
    }
    sims_.push_back(std::move(sim));
    return sims_.back().get();
}

std::unique_ptr<LineWindow> TstLineTable::newWindow()
{
    LineWindowConfig config;
    config.xportUdpPort = xportUdpPort();
    config.localUdpPort = 0;
    auto w = std::make_unique<LineWindow>(config);
    w->resize(1280, 800);
    w->show();
    // Shortcuts reach an active window only.
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("line view not active");
    return w;
}

void TstLineTable::windowWords_data()
{
    // What a user typed or which file was read, and the note's exact text.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("file"); // empty: typed into the address field
    QTest::addColumn<QString>("note");
    QTest::newRow("not an address") << "rack-7" << QByteArray() << "IPv4アドレスではありません: rack-7";
    QTest::newRow("bad port") << "10.0.0.2:65536" << QByteArray() << "ポート番号ではありません: 65536";
    QTest::newRow("unspecified") << "0.0.0.0" << QByteArray() << "0.0.0.0 は機器のアドレスではありません";
    QTest::newRow("broadcast") << "255.255.255.255" << QByteArray()
                               << "255.255.255.255 はブロードキャストアドレスです（機器のアドレスではありません）";
    QTest::newRow("multicast") << "224.0.0.251" << QByteArray()
                               << "224.0.0.251 はマルチキャストアドレスです（機器のアドレスではありません）";
    QTest::newRow("given twice") << "010.0.0.1:10800" << QByteArray() << "同じモジュールが二度指定されています: 10.0.0.1";
    QTest::newRow("file: bad line") << QString() << QByteArray("10.0.0.4\n10.0.0.300 rest\n")
                                    << "ターゲットファイルを読み込めませんでした: %1:2: IPv4アドレスではありません: 10.0.0.300";
    QTest::newRow("file: twice in it") << QString() << QByteArray("10.0.0.6\n10.0.0.7\n010.0.0.6:10800\n")
                                       << "ターゲットファイルを読み込めませんでした: %1:3: 同じモジュールが二度指定されています: "
                                          "10.0.0.6（1行目と3行目）";
}

void TstLineTable::windowWords()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, file);
    QFETCH(QString, note);
    auto w = newWindow();
    QVERIFY(w->addTypedTarget(QStringLiteral("10.0.0.1")));
    if (file.isEmpty()) {
        QVERIFY(!w->addTypedTarget(typed));
    } else {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rack.txt"));
        QVERIFY(writeFile(path, file));
        QVERIFY(!w->addTargetsFile(path));
        if (note.contains(QLatin1String("%1")))
            note = note.arg(path);
    }
    QCOMPARE(w->note(), note);
    QCOMPARE(w->model()->rowCount(), 1);
}

void TstLineTable::reasonWords_data()
{
    // Reasons of the targets' parser the window rarely meets: each said in
    // the window's words, the file's place and the quoted parts kept.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shown");
    QTest::newRow("twice in one file") << "t.txt:5: target given twice: 10.0.0.5 (lines 2 and 5)"
                                       << "t.txt:5: 同じモジュールが二度指定されています: 10.0.0.5（2行目と5行目）";
    QTest::newRow("the PC's broadcast") << "a.txt:1: 192.168.10.255 is the broadcast address of the PC's network 192.168.10.0/24, not a host"
                                        << "a.txt:1: 192.168.10.255 はPCのネットワーク 192.168.10.0/24 のブロードキャストアドレスです（機器のアドレスではありません）";
    QTest::newRow("multicast in a file") << "r.txt:12: 239.1.2.3 is a multicast address, not a host"
                                         << "r.txt:12: 239.1.2.3 はマルチキャストアドレスです（機器のアドレスではありません）";
    QTest::newRow("too large") << "/tmp/big%1.txt: larger than 1048576 bytes" << "/tmp/big%1.txt: 1048576バイトを超えるファイルです";
    QTest::newRow("link") << "/tmp/l.txt: a symbolic link; not followed" << "/tmp/l.txt: シンボリックリンクです（たどりません）";
    QTest::newRow("fifo") << "/tmp/f: not a regular file" << "/tmp/f: 通常のファイルではありません";
    QTest::newRow("quoted token kept") << "not an IPv4 address: not a TCP port: 1" << "IPv4アドレスではありません: not a TCP port: 1";
    QTest::newRow("system's reason as it is") << "/tmp/x: No such file or directory" << "/tmp/x: No such file or directory";
}

void TstLineTable::reasonWords()
{
    QFETCH(QString, reason);
    QFETCH(QString, shown);
    QCOMPARE(VerdictLook::targetReason(reason), shown);
}

void TstLineTable::tickSortFilterByMouseAndKeys()
{
    auto w = newWindow();
    // Added out of order: 10.0.0.10 sorts after 10.0.0.9 as a number, before it as text.
    for (const char *a : {"10.0.0.10", "10.0.0.9", "10.0.1.1", "9.1.1.1:10800"})
        QVERIFY(w->addTypedTarget(QString::fromLatin1(a)));
    QTableView *table = GuiTest::child<QTableView>(*w, "LineTable");
    table->setFocus();
    const QList<bool> all{true, true, true, true}, none{false, false, false, false};
    QCOMPARE(ticks(*w), all);

    // The ✓ header: none when all are ticked, all otherwise; no sorting.
    clickHeader(table, LineModel::Check);
    QCOMPARE(ticks(*w), none);
    QVERIFY(w->model()->setData(w->model()->index(1, LineModel::Check), Qt::Checked, Qt::CheckStateRole));
    clickHeader(table, LineModel::Check);
    QCOMPARE(ticks(*w), all);
    QCOMPARE(shownAddresses(*w), (QStringList{"10.0.0.10", "10.0.0.9", "10.0.1.1", "9.1.1.1:10800"}));
    // The keys, from the table and from a button of the tab.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ticks(*w), none);
    GuiTest::child<QPushButton>(*w, "BtnRunAll")->setFocus();
    QTest::keyClick(GuiTest::child<QPushButton>(*w, "BtnRunAll"), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ticks(*w), all);
    // In the address field Ctrl+A is the field's own.
    QTest::keyClick(GuiTest::child<QPushButton>(*w, "BtnRunAll"), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    GuiTest::child<QLineEdit>(*w, "AddressEdit")->setText(QStringLiteral("10.0.0.77"));
    GuiTest::child<QLineEdit>(*w, "AddressEdit")->setFocus();
    QTest::keyClick(GuiTest::child<QLineEdit>(*w, "AddressEdit"), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ticks(*w), none);
    QCOMPARE(GuiTest::child<QLineEdit>(*w, "AddressEdit")->selectedText(), QStringLiteral("10.0.0.77"));
    QTest::keyClick(GuiTest::child<QPushButton>(*w, "BtnRunAll"), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ticks(*w), all);

    // Space ticks the current row, whichever of its cells is current.
    table->setFocus();
    table->setCurrentIndex(w->filter()->index(2, LineModel::Mac));
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(ticks(*w), (QList<bool>{true, true, false, true}));
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(ticks(*w), all);

    // A header click sorts by its column, the next the other way round.
    clickHeader(table, LineModel::Address);
    QCOMPARE(shownAddresses(*w), (QStringList{"9.1.1.1:10800", "10.0.0.9", "10.0.0.10", "10.0.1.1"}));
    clickHeader(table, LineModel::Address);
    QCOMPARE(shownAddresses(*w), (QStringList{"10.0.1.1", "10.0.0.10", "10.0.0.9", "9.1.1.1:10800"}));
    // The ✓ header still ticks, and leaves the order as it was.
    clickHeader(table, LineModel::Check);
    QCOMPARE(ticks(*w), none);
    QCOMPARE(shownAddresses(*w), (QStringList{"10.0.1.1", "10.0.0.10", "10.0.0.9", "9.1.1.1:10800"}));
    // A row sorted elsewhere is still the row ticked, removed and logged.
    table->setCurrentIndex(w->filter()->index(0, LineModel::Address));
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(ticks(*w), (QList<bool>{false, false, true, false}));
    table->selectRow(0);
    w->removeSelected();
    QCOMPARE(w->model()->rowCount(), 3);
    QCOMPARE(shownAddresses(*w), (QStringList{"10.0.0.10", "10.0.0.9", "9.1.1.1:10800"}));

    // Before any run every row is not done, and none failed.
    GuiTest::child<QComboBox>(*w, "LineFilter")->setCurrentIndex(GuiTest::child<QComboBox>(*w, "LineFilter")->findText(QStringLiteral("未完了")));
    QCOMPARE(w->filter()->rowCount(), 3);
    GuiTest::child<QComboBox>(*w, "LineFilter")->setCurrentIndex(GuiTest::child<QComboBox>(*w, "LineFilter")->findText(QStringLiteral("NGのみ")));
    QCOMPARE(w->filter()->rowCount(), 0);
    // Ticking all ticks only what is shown.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(ticks(*w), (QList<bool>{false, false, false}));
}

void TstLineTable::runWithHistoryStoppingHalfway()
{
    // Module 0 updates as usual; module 1 writes slowly until the test lets
    // it fail, so that the history can be taken away in between.
    GuiTest::SimThread *good = startSim(2);
    GuiTest::SimThread *held = startSim(3);
    QVERIFY(good && held);
    devsim::FaultRule slow;
    slow.event = devsim::EventKind::BootProgram;
    slow.nth = 3;
    slow.action = devsim::FaultAction::Delay;
    slow.delayMs = 300;
    slow.repeat = true;
    held->addFault(slow);

    auto w = newWindow();
    QVERIFY(QTest::qWaitFor([&w] { return w->hasImage() && !w->imageLoading(); }, 20000));
    QVERIFY(w->addTypedTarget(hostAddress(2)));
    QVERIFY(w->addTypedTarget(hostAddress(3)));
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    w->setHistoryLocation(db);
    // Another writer's lock is seen in a fraction of a second.
    HistoryTesting::setSqliteBusyTimeout(300);
    const auto restore = qScopeGuard([] { HistoryTesting::setSqliteBusyTimeout(0); });
    GuiTest::child<QSpinBox>(*w, "JobsSpin")->setValue(1);
    QSignalSpy finished(w.get(), &LineWindow::runFinished);
    QVERIFY(w->runAll());

    // Nothing has started yet: both wait for their turn, without a time.
    for (int row : {0, 1}) {
        QCOMPARE(cell(*w, row, LineModel::Progress), QStringLiteral("待機中"));
        QCOMPARE(cell(*w, row, LineModel::Seconds), QString());
    }
    // Module 0 stored, module 1 writing: its time goes on as it writes.
    QVERIFY2(QTest::qWaitFor(
                 [&w] {
                     return w->model()->index(0, LineModel::Record).data(LineModel::RecordingRole).toInt()
                         == int(ModuleOutcome::Recording::Stored)
                         && cell(*w, 1, LineModel::Progress).startsWith(QStringLiteral("ライト中..."));
                 },
                 60000),
             qPrintable(cell(*w, 0, LineModel::Record) + " / " + cell(*w, 1, LineModel::Progress)));
    QCOMPARE(cell(*w, 0, LineModel::Record), QStringLiteral("記録済"));
    const double before = cell(*w, 1, LineModel::Seconds).toDouble();
    QVERIFY(before > 0);
    QTRY_VERIFY(cell(*w, 1, LineModel::Seconds).toDouble() > before);
    QCOMPARE(w->run()->outcome(1).verdict, ModuleVerdict::Pending);

    // The history goes away (another writer holds it), then module 1 fails.
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(db);
        QVERIFY(lock.open());
        QSqlQuery begin(lock);
        QVERIFY(begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
        held->clearFaults();
        devsim::FaultRule drop;
        drop.event = devsim::EventKind::BootProgram;
        drop.action = devsim::FaultAction::CloseConnection;
        held->addFault(drop);
        QVERIFY(finished.wait(60000));
        QTRY_COMPARE(w->model()->index(1, LineModel::Record).data(LineModel::RecordingRole).toInt(),
                     int(ModuleOutcome::Recording::NotStored));
        QVERIFY(QSqlQuery(lock).exec(QStringLiteral("ROLLBACK")));
        lock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));

    // Each row says what became of its record, and the summary counts the
    // records missing beside the verdicts, in the window's words.
    QCOMPARE(cell(*w, 1, LineModel::Record), QStringLiteral("未記録"));
    const QString why = w->model()->index(1, LineModel::Record).data(Qt::ToolTipRole).toString();
    QVERIFY2(why.startsWith(QStringLiteral("履歴に記録できませんでした: ")) && why.contains(QStringLiteral("locked")),
             qPrintable(why));
    QCOMPARE(GuiTest::child<QLabel>(*w, "SummaryLabel")->text(), QStringLiteral("結果: 2台中 OK 1 / NG 1 / 未記録 1"));
    QCOMPARE(cell(*w, 1, LineModel::Verdict), QStringLiteral("NG"));
    QCOMPARE(cell(*w, 1, LineModel::Progress), QStringLiteral("NG (ライト)"));
    // The whole row in its verdict's colour.
    for (int column = 0; column < LineModel::ColumnCount; ++column)
        for (int row : {0, 1}) {
            const QColor colour = w->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
            QCOMPARE(colour, row == 0 ? QColor(Qt::blue) : QColor(Qt::red));
        }
    // ... also on a selected row, readable there.
    QTableView *table = GuiTest::child<QTableView>(*w, "LineTable");
    table->selectRow(1);
    QApplication::processEvents();
    for (int column : {int(LineModel::Address), int(LineModel::Verdict)}) {
        const PaintedCell painted = paintedCell(table, w->filter()->index(1, column), Qt::red);
        QVERIFY2(painted.inkFound, qPrintable(QStringLiteral("column %1 on %2").arg(column).arg(painted.background.name())));
        QVERIFY2(contrast(Qt::red, painted.background) >= 3.0, qPrintable(painted.background.name()));
    }

    // The filters: the failed row, then the rows not done (none now).
    GuiTest::child<QComboBox>(*w, "LineFilter")->setCurrentIndex(GuiTest::child<QComboBox>(*w, "LineFilter")->findText(QStringLiteral("NGのみ")));
    QCOMPARE(shownAddresses(*w), QStringList{hostAddress(3)});
    GuiTest::child<QComboBox>(*w, "LineFilter")->setCurrentIndex(GuiTest::child<QComboBox>(*w, "LineFilter")->findText(QStringLiteral("未完了")));
    QCOMPARE(w->filter()->rowCount(), 0);
    GuiTest::child<QComboBox>(*w, "LineFilter")->setCurrentIndex(0);
    QCOMPARE(w->filter()->rowCount(), 2);

    // The row's log: its advice a line each, in the main window's log face.
    table->setFocus();
    table->setCurrentIndex(w->filter()->index(1, LineModel::Address));
    QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
    QWidget *log = nullptr;
    QTRY_VERIFY((log = GuiTest::findTopLevel<QWidget>(QStringLiteral("LineLogDialog"))));
    QStringList advice{QStringLiteral("NG (ライト):")};
    advice << w->run()->outcome(1).advice;
    QVERIFY(advice.size() >= 3);
    QCOMPARE(log->findChild<QLabel *>(QStringLiteral("AdviceLabel"))->text(), advice.join(QLatin1Char('\n')));
    auto *logText = log->findChild<QPlainTextEdit *>(QStringLiteral("LogText"));
    QVERIFY(logText->toPlainText().contains(QStringLiteral("ライト     : NG")));
    QCOMPARE(logText->font(), WidgetUtil::logFont(14));
    log->close();

    // The module left in its boot program, after a power cycle, with
    // 再書込み行う: updated, and the box is clear for the next run.
    w->model()->setChecked({0}, false);
    held->powerCycle();
    GuiTest::child<QCheckBox>(*w, "RewriteCheck")->setChecked(true);
    QVERIFY(w->runAll());
    QVERIFY(finished.wait(120000));
    QCOMPARE(cell(*w, 1, LineModel::Verdict), QStringLiteral("OK"));
    QVERIFY(!GuiTest::child<QCheckBox>(*w, "RewriteCheck")->isChecked());
    QTRY_COMPARE(cell(*w, 1, LineModel::Record), QStringLiteral("記録済"));
    QCOMPARE(GuiTest::child<QLabel>(*w, "SummaryLabel")->text(), QStringLiteral("結果: 1台中 OK 1"));
    // The row not in this run keeps what it showed.
    QCOMPARE(cell(*w, 0, LineModel::Verdict), QStringLiteral("OK"));
}

void TstLineTable::historyTabWordsAndColours()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("history.sqlite"));
    {
        QString error;
        auto store = HistoryStore::open(db, &error);
        QVERIFY2(store, qPrintable(error));
        // Oldest first.
        QList<HistoryRecord> records{record("interrupted", "search", 6, "fleet"),
                                           record("error", "search", 5, "batch"),
                                           record("refused", "model", 4, "window"),
                                           record("not found", "search", 3, "line"),
                                           record("NG", "write", 2, "line"),
                                           record("OK", "", 1, "line")};
        for (HistoryRecord &r : records)
            QVERIFY2(store->append(r, &error), qPrintable(error));
    }
    HistoryPanel panel(db);
    panel.resize(1200, 500);
    panel.show();
    QTRY_COMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(), 6);

    QStringList header;
    for (int c = 0; c < GuiTest::child<QTableWidget>(panel, "HistoryTable")->columnCount(); ++c)
        header << GuiTest::child<QTableWidget>(panel, "HistoryTable")->horizontalHeaderItem(c)->text();
    QCOMPARE(header, (QStringList{"開始", "アドレス", "MAC", "機種", "バージョン", "判定", "失敗工程", "秒", "ROMデータ",
                                  "CRC", "実行者"}));
    auto column = [&panel](int c) {
        QStringList cells;
        for (int r = 0; r < GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(); ++r)
            cells << GuiTest::child<QTableWidget>(panel, "HistoryTable")->item(r, c)->text();
        return cells;
    };
    QCOMPARE(column(5), (QStringList{"OK", "NG", "未検出", "拒否", "エラー", "中断"}));
    QCOMPARE(column(6), (QStringList{"-", "ライト", "検索", "機種", "検索", "検索"}));
    QCOMPARE(column(10).at(0), QStringLiteral("line@station (ライン一括)"));
    QCOMPARE(column(10).at(3), QStringLiteral("line@station (ウィンドウ)"));
    QCOMPARE(column(8).at(0), QStringLiteral("内蔵データ"));
    QCOMPARE(column(8).at(3), QStringLiteral("rx231-v2.mot"));
    // Every cell of a row in its verdict's colour.
    for (int r = 0; r < GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(); ++r)
        for (int c = 0; c < GuiTest::child<QTableWidget>(panel, "HistoryTable")->columnCount(); ++c)
            QCOMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->item(r, c)->foreground().color(), r == 0 ? QColor(Qt::blue) : QColor(Qt::red));
    // A selected row keeps its colour, readable on the selection.
    GuiTest::child<QTableWidget>(panel, "HistoryTable")->selectRow(1);
    QApplication::processEvents();
    const PaintedCell painted = paintedCell(GuiTest::child<QTableWidget>(panel, "HistoryTable"), GuiTest::child<QTableWidget>(panel, "HistoryTable")->model()->index(1, 5), Qt::red);
    QVERIFY(painted.inkFound);
    QVERIFY2(contrast(Qt::red, painted.background) >= 3.0, qPrintable(painted.background.name()));
    QVERIFY(painted.background != GuiTest::child<QTableWidget>(panel, "HistoryTable")->palette().color(QPalette::Base));

    // The verdict filter in the same words, filtering by the history's names.
    QStringList items;
    for (int i = 0; i < GuiTest::child<QComboBox>(panel, "HistoryVerdict")->count(); ++i)
        items << GuiTest::child<QComboBox>(panel, "HistoryVerdict")->itemText(i);
    QCOMPARE(items, (QStringList{"すべて", "OK", "NG", "未検出", "拒否", "中断", "エラー"}));
    QSignalSpy reloaded(&panel, &HistoryPanel::reloaded);
    GuiTest::child<QComboBox>(panel, "HistoryVerdict")->setCurrentIndex(GuiTest::child<QComboBox>(panel, "HistoryVerdict")->findText(QStringLiteral("未検出")));
    QVERIFY(reloaded.wait(10000));
    QCOMPARE(column(5), QStringList{"未検出"});
    // The file the panel saves keeps the history's own names.
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    QVERIFY2(panel.saveCsv(csv, &error), qPrintable(error));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("id,started,"));
    QVERIFY(text.contains(",not found,search,"));
}

void TstLineTable::ctrlWClosesFromEitherTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("line") << 0;
    QTest::newRow("history") << 1;
}

void TstLineTable::ctrlWClosesFromEitherTab()
{
    QFETCH(int, tab);
    auto w = newWindow();
    GuiTest::child<QTabWidget>(*w, "LineTabs")->setCurrentIndex(tab);
    QWidget *focus = tab == 0 ? static_cast<QWidget *>(GuiTest::child<QTableView>(*w, "LineTable")) : static_cast<QWidget *>(GuiTest::child<QTableWidget>(*GuiTest::child<HistoryPanel>(*w, "HistoryPanel"), "HistoryTable"));
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!w->isVisible());
}

void TstLineTable::statusTextsNeverWidenTheWindow()
{
    auto w = newWindow();
    w->resize(1200, 720);
    QTRY_COMPARE(w->width(), 1200);
    const int least = w->minimumSizeHint().width();
    QVERIFY(least <= 1200);
    // A server's long reason, and a path without a blank to wrap at.
    const QString reason = QStringLiteral("could not connect to server: Connection refused. Is the server running on "
                                          "host \"db.line.example\" and accepting TCP/IP connections on port 5432? ")
                               .repeated(3);
    const QString path = QStringLiteral("/srv/line/").append(QString(300, QLatin1Char('x'))).append(QStringLiteral(".json"));
    GuiTest::child<QTabWidget>(*w, "LineTabs")->setCurrentIndex(1);
    for (const QString &text : {reason, path}) {
        GuiTest::child<QLabel>(*GuiTest::child<HistoryPanel>(*w, "HistoryPanel"), "HistoryStatus")->setText(text);
        GuiTest::child<QLabel>(*GuiTest::child<HistoryPanel>(*w, "HistoryPanel"), "HistoryLocation")->setText(text);
        QApplication::processEvents();
        QCOMPARE(w->width(), 1200);
        QCOMPARE(w->minimumSizeHint().width(), least);
    }
    // The line tab's note, with a report that cannot be written there.
    GuiTest::child<QTabWidget>(*w, "LineTabs")->setCurrentIndex(0);
    QVERIFY(!w->saveReport(path, false)); // no run yet: refused
    QVERIFY(!w->addTargetsFile(path));
    QVERIFY2(w->note().size() > 300, qPrintable(w->note()));
    QApplication::processEvents();
    QCOMPARE(w->width(), 1200);
    QCOMPARE(w->minimumSizeHint().width(), least);
}

ZP4_TEST_MAIN(TstLineTable)
#include "tst_linetable.moc"
