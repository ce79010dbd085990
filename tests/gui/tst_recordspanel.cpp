// The history panel (objectName "HistoryPanel"): the records of a prepared
// SQLite history, newest first, its filters, the CSV it saves, a history it
// cannot open, and the main window's 更新履歴... opening it on the window's
// location. And the window's own update against the simulator, recorded
// there.

#include "buildsim.h"
#include "devsim.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/resultdialog.h"
#include "shorttiming.h"
#include "simfixture.h"
#include "gui/settings/tcpipdialog.h"
#include "fleet/historyformat.h"
#include "gui/historypanel.h"
#include "history/updatehistory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include "testmain.h"

namespace {

// Drives HistoryPanel, and the main window that opens it, against SQLite histories in a temporary
// directory. initTestCase stores three made-up records once, and the panel tests read them back
// through the table, the status label and the saved CSV. Queries are answered by signal, so
// reloaded() starts one and waits for its result, and column() then reads the table by header
// name. The last test runs a real update against the simulator and looks for the record it leaves,
// or for the log line when the history cannot take it.
HistoryRecord record(const QString &mac, const QString &verdict, int daysAgo, const QString &address)
{
    HistoryRecord r;
    // Age is counted back from now, so the order of the records and their side of a date filter
    // stay the same whenever the test runs.
    r.started = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
    r.utcOffsetSeconds = 9 * 3600;
    r.host = "station";
    r.user = "line";
    r.frontEnd = "fleet";
    r.address = address;
    r.port = 10777;
    r.mac = mac;
    r.model = "B460";
    r.versionBefore = "VER1.00";
    // Only an OK record has a version after the update; any other verdict leaves it empty and
    // names "write" as the failed phase below.
    r.versionAfter = verdict == "OK" ? "VER2.00" : "";
    r.imageName = "built-in";
    r.imageCrc = 0x1234;
    r.imageSha256 = QByteArray(32, '\x01');
    r.verdict = verdict;
    r.failedPhase = verdict == "OK" ? "" : "write";
    r.seconds = 12.5;
    r.programVersion = "1.0.8.4";
    return r;
}

// Runs a query and waits for its answer to be shown.
bool reloaded(HistoryPanel &panel, bool *ok = nullptr)
{
    // The spy has to exist before reload(), because a refused filter emits the signal inside that
    // call and a later spy would miss it.
    QSignalSpy spy(&panel, &HistoryPanel::reloaded);
    panel.reload();
    // A filter refused is answered at once, a query from its thread.
    if (spy.isEmpty() && !spy.wait(10000))
        return false;
    // The signal's first argument tells whether the query succeeded. The return value only says
    // that an answer came, so a caller expecting a failure checks both.
    if (ok)
        *ok = spy.constLast().at(0).toBool();
    return true;
}

// Reads one column from top to bottom, so the result also shows the row order. The name must be
// one of HistoryFormat::tableHeader(): for another, indexOf gives -1 and item() returns a null
// pointer that is dereferenced here.
QStringList column(const QTableWidget *table, const QString &name)
{
    const int col = HistoryFormat::tableHeader().indexOf(name);
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, col)->text();
    return cells;
}

} // namespace

class TstRecordsPanel : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The history filled in initTestCase and read by the tests after it. They rely on its exactly
    // three records, so a test that writes uses a file of its own.
    QString db_;

private slots:
    // QtTest runs this once before the other slots; if a check fails here, they are not run.
    void initTestCase()
    {
        UseShortTiming();
        QStandardPaths::setTestModeEnabled(true); // the settings stay out of the user's
        QVERIFY(dir_.isValid());
        db_ = dir_.filePath("history.sqlite");
        QString error;
        auto store = HistoryStore::open(db_, &error);
        QVERIFY2(store, qPrintable(error));
        // Oldest first; the last holds a terminal escape in its version.
        QList<HistoryRecord> records{record("02-5A-50-34-00-01", "OK", 10, "192.168.10.200"),
                                     record("02-5A-50-34-00-01", "NG", 5, "192.168.10.200"),
                                     record("02-5A-50-34-00-02", "OK", 1, "192.168.10.201")};
        // The hex escape ends at '[', which is no hex digit, so the string is V, the ESC byte,
        // then [2J. The table must show the ESC byte as the four characters \x1B.
        records[2].versionBefore = QString::fromLatin1("V\x1b[2J");
        for (HistoryRecord &r : records)
            QVERIFY2(store->append(r, &error), qPrintable(error));
    }

    void showsRecordsNewestFirst()
    {
        HistoryPanel panel(db_);
        QCOMPARE(panel.objectName(), QString("HistoryPanel"));
        QVERIFY(reloaded(panel));
        QCOMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(), 3);
        QCOMPARE(column(GuiTest::child<QTableWidget>(panel, "HistoryTable"), "address"),
                 (QStringList{"192.168.10.201:10777", "192.168.10.200:10777", "192.168.10.200:10777"}));
        QCOMPARE(column(GuiTest::child<QTableWidget>(panel, "HistoryTable"), "verdict"), (QStringList{"OK", "NG", "OK"}));
        // A device's bytes are shown, never obeyed.
        QCOMPARE(column(GuiTest::child<QTableWidget>(panel, "HistoryTable"), "version")[0], QString("V\\x1B[2J -> VER2.00"));
        QCOMPARE(GuiTest::child<QLabel>(panel, "HistoryStatus")->text(), QString("3件"));
        QVERIFY(GuiTest::child<QLabel>(panel, "HistoryLocation")->text().contains("history.sqlite"));
    }

    // Each row sets one filter and lists the MAC column expected, newest first. A MAC appears once
    // per matching record, so duplicates in the list are meant.
    void filters_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("latest");
        QTest::addColumn<int>("sinceDaysAgo"); // -1: no date
        QTest::addColumn<QStringList>("macs");
        QTest::newRow("verdict NG") << "" << "" << "NG" << false << -1 << QStringList{"02-5A-50-34-00-01"};
        // Twelve digits without dashes must match the stored 02-5A-50-34-00-01, which has two
        // records, 5 and 10 days old.
        QTest::newRow("MAC typed bare") << "025a50340001" << "" << "" << false << -1
                                        << QStringList{"02-5A-50-34-00-01", "02-5A-50-34-00-01"};
        // The octet 010 has to be read as decimal 10 to match the stored 192.168.10.201.
        QTest::newRow("address zero-padded") << "" << "192.168.010.201" << "" << false << -1
                                             << QStringList{"02-5A-50-34-00-02"};
        // Three records shrink to one per MAC: the 5-day-old NG record stands for the first
        // module, and its 10-day-old one is dropped.
        QTest::newRow("latest per MAC") << "" << "" << "" << true << -1
                                        << QStringList{"02-5A-50-34-00-02", "02-5A-50-34-00-01"};
        // Seven days back keeps the records of 1 and 5 days and drops the one of 10. All are at
        // least two days from the limit, so the shift between UTC and the local date cannot change
        // the result.
        QTest::newRow("since a week ago") << "" << "" << "" << false << 7
                                          << QStringList{"02-5A-50-34-00-02", "02-5A-50-34-00-01"};
        QTest::newRow("nothing") << "02-5A-50-34-00-09" << "" << "" << false << -1 << QStringList{};
    }

    void filters()
    {
        QFETCH(QString, mac);
        QFETCH(QString, address);
        QFETCH(QString, verdict);
        QFETCH(bool, latest);
        QFETCH(int, sinceDaysAgo);
        QFETCH(QStringList, macs);
        HistoryPanel panel(db_);
        GuiTest::child<QLineEdit>(panel, "HistoryMac")->setText(mac);
        GuiTest::child<QLineEdit>(panel, "HistoryAddress")->setText(address);
        // Index 0 is the entry that filters nothing; a verdict is found by its item data, not by
        // the text shown.
        GuiTest::child<QComboBox>(panel, "HistoryVerdict")->setCurrentIndex(verdict.isEmpty() ? 0 : GuiTest::child<QComboBox>(panel, "HistoryVerdict")->findData(verdict));
        GuiTest::child<QCheckBox>(panel, "HistoryLatest")->setChecked(latest);
        // The date counts only with its box ticked, so -1 leaves the box clear and the date field
        // untouched.
        GuiTest::child<QCheckBox>(panel, "HistorySinceCheck")->setChecked(sinceDaysAgo >= 0);
        if (sinceDaysAgo >= 0)
            GuiTest::child<QDateEdit>(panel, "HistorySince")->setDate(QDate::currentDate().addDays(-sinceDaysAgo));
        bool ok = false;
        QVERIFY(reloaded(panel, &ok));
        QVERIFY(ok);
        QCOMPARE(column(GuiTest::child<QTableWidget>(panel, "HistoryTable"), "MAC"), macs);
        QCOMPARE(panel.records().size(), macs.size());
    }

    void badFilterIsSaid()
    {
        HistoryPanel panel(db_);
        // A good query first fills the table, so the zero rows below prove that a refused filter
        // clears the old records.
        QVERIFY(reloaded(panel));
        GuiTest::child<QLineEdit>(panel, "HistoryMac")->setText("02-5A");
        // Starts as the opposite of the expected answer, so the check below passes only if the
        // signal really brought false.
        bool ok = true;
        QVERIFY(reloaded(panel, &ok));
        QVERIFY(!ok);
        QCOMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(), 0);
        QCOMPARE(GuiTest::child<QLabel>(panel, "HistoryStatus")->text(), QString("MACアドレスが正しくありません: 02-5A"));
    }

    void savesCsv()
    {
        HistoryPanel panel(db_);
        // With OK chosen, two of the three records are shown, so the file must follow the filter
        // and not the whole history.
        GuiTest::child<QComboBox>(panel, "HistoryVerdict")->setCurrentIndex(GuiTest::child<QComboBox>(panel, "HistoryVerdict")->findData(QString("OK")));
        QVERIFY(reloaded(panel));
        const QString path = dir_.filePath("export.csv");
        QString error;
        QVERIFY2(panel.saveCsv(path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The shown records, as --history --csv prints them.
        QCOMPARE(bytes, HistoryFormat::csv(panel.records()));
        const QList<QByteArray> lines = bytes.split('\n');
        // Each line ends in a newline, so splitting header and two records gives a fourth, empty
        // part.
        QCOMPARE(lines.size(), 4); // header, two records, the empty rest
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBFid,started,")); // UTF-8 with a byte-order mark, as the line view's CSV
        QVERIFY(lines[1].contains(",02-5A-50-34-00-02,"));
        QVERIFY(lines[2].contains(",02-5A-50-34-00-01,"));
        QVERIFY(!bytes.contains(",NG,"));
        // The directory does not exist, so the save must fail and also give a reason.
        QVERIFY(!panel.saveCsv(dir_.filePath("no/such/dir/x.csv"), &error));
        QVERIFY(!error.isEmpty());
    }

    void historyThatCannotBeOpened()
    {
        const QString garbage = dir_.filePath("garbage.sqlite");
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of x lack the header of an SQLite file, so the file exists and can be read
        // but is no database.
        f.write(QByteArray(4096, 'x'));
        f.close();
        HistoryPanel panel(garbage);
        bool ok = true;
        QVERIFY(reloaded(panel, &ok));
        QVERIFY(!ok);
        QCOMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(), 0);
        QVERIFY(!GuiTest::child<QLabel>(panel, "HistoryStatus")->text().isEmpty());
        QVERIFY(!GuiTest::child<QPushButton>(panel, "HistorySaveCsv")->isEnabled());
        // Pointing it at a good history shows that one.
        QSignalSpy spy(&panel, &HistoryPanel::reloaded);
        // Setting the location starts a query by itself, so reload() is not called; the spy is
        // made first to catch its answer.
        panel.setLocation(db_);
        QVERIFY(spy.wait(10000));
        QCOMPARE(GuiTest::child<QTableWidget>(panel, "HistoryTable")->rowCount(), 3);
        QVERIFY(GuiTest::child<QPushButton>(panel, "HistorySaveCsv")->isEnabled());
    }

    void windowOpensIt()
    {
        MainWindow window(MainWindow::StartUp::NoSearch);
        window.setHistoryLocation(db_);
        QCOMPARE(window.historyLocation(), db_);
        int rows = -1;
        QString location;
        bool seen = false;
        // Queued before the action is triggered, because trigger() does not return while the modal
        // dialog is open. The lambda runs in the dialog's event loop, and the locals it captures
        // by reference are still alive then.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *panel = dialog ? dialog->findChild<HistoryPanel *>("HistoryPanel") : nullptr;
            if (panel) {
                seen = dialog->objectName() == "HistoryDialog";
                location = panel->location();
                QSignalSpy spy(panel, &HistoryPanel::reloaded);
                // The dialog's first query may already have been answered before this spy existed;
                // waiting for another signal would then only run into the time-out.
                if (panel->records().isEmpty())
                    spy.wait(10000);
                rows = GuiTest::child<QTableWidget>(*panel, "HistoryTable")->rowCount();
            }
            // Closed even if the panel was not found, since otherwise trigger() would never return
            // and the test would hang instead of failing.
            if (dialog)
                dialog->reject();
        });
        GuiTest::child<QAction>(window, "MnHistory")->trigger();
        QVERIFY(seen);
        QCOMPARE(location, db_);
        QCOMPARE(rows, 3);
    }

    void windowRecordsItsUpdate_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("stored") << true;
        // The window's log says so; the update's verdict stays the module's.
        QTest::newRow("not stored") << false;
    }

    void windowRecordsItsUpdate()
    {
        QFETCH(bool, writable);
        using GuiTest::ip;
        // Each data row has its own file, so neither sees what the other left in the shared
        // directory.
        const QString db = dir_.filePath(writable ? "window.sqlite" : "garbage2.sqlite");
        if (!writable) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        devsim::SimConfig config = moduleForThisBuild();
        // Port 0 leaves the choice of a free port to the system; the real numbers are read from
        // the simulator once it has started.
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        config.restartDelayMs = 0;
        GuiTest::SimThread sim(config);
        QVERIFY(sim.start());
        MainWindow form(MainWindow::StartUp::Search, GuiTest::withAdapters({{ip("127.0.0.9"), ip("255.0.0.0")}}));
        form.setHistoryLocation(db);
        const std::uint16_t udpPort = sim.udpPort();
        const std::uint16_t tcpPort = sim.tcpPort();
        // The simulator's port must be known to the session, and the answer to the TCP/IP dialog
        // prepared, before show() lets the start-up search run.
        QVERIFY(GuiTest::onSession(&form, [udpPort](Session &s, Session::Done d) { s.setUdpPorts(udpPort, 0, d); }));
        auto asked = GuiTest::answerModal<TcpIpDialog>([tcpPort](TcpIpDialog *d) {
            GuiTest::child<NumberEdit>(*d, "Ed_CIP4")->setValue(2);
            GuiTest::child<NumberEdit>(*d, "Ed_CPortNum")->setValue(tcpPort);
            GuiTest::child<QPushButton>(*d, "OKBtn")->click();
        });
        form.show();
        QVERIFY(QTest::qWaitFor([&form] { return form.startUpSearchDone() && form.idle(); }, 30000));
        QVERIFY(*asked && form.status().updateEnabled);
        QVERIFY(GuiTest::editCoreSettings(&form, [](CoreSettings &s) { s.resWaitTime = 50; }));
        QString error;
        QList<HistoryRecord> found;
        if (writable) {
            // Nothing is recorded for a search alone.
            auto store = HistoryStore::open(db, &error);
            QVERIFY2(store && store->query(HistoryFilter(), &found, &error), qPrintable(error));
            QCOMPARE(found.size(), 0);
        }
        // The update waits for its result dialog to be confirmed. The timer looks every 10 ms and
        // clicks only once the dialog and its button are both enabled.
        QTimer confirm;
        QObject::connect(&confirm, &QTimer::timeout, [&form] {
            ResultDialog *dlg = form.view()->resultDialog();
            if (dlg && dlg->isEnabled() && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled())
                GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        });
        confirm.start(10);
        GuiTest::child<QAction>(form, "N2")->trigger();
        // idle() alone already held before the update began, so updateRan is needed to tell that
        // it has finished.
        QVERIFY(QTest::qWaitFor([&form] { return form.idle() && form.status().updateRan; }, 60000));
        // Checked for both rows: a history that cannot be written must not turn a good update into
        // a failed one.
        QVERIFY(form.status().lastUpdateOk);
        QVERIFY(GuiTest::child<QPlainTextEdit>(form, "SPTMemo")->toPlainText().contains(QString::fromUtf8("アップデートが正常に終了しました。")));
        if (!writable) {
            QVERIFY(QTest::qWaitFor([&form] {
                return GuiTest::child<QPlainTextEdit>(form, "SPTMemo")->toPlainText().contains("zp4update: history: record not stored: ");
            }, 10000));
            return;
        }
        // The record is written on the recorder's thread.
        QVERIFY(QTest::qWaitFor([&] {
            // Each poll opens the store anew and starts from an empty list, so the count below is
            // that of a single query.
            found.clear();
            auto store = HistoryStore::open(db, &error);
            return store && store->query(HistoryFilter(), &found, &error) && !found.isEmpty();
        }, 10000));
        QCOMPARE(found.size(), 1);
        const HistoryRecord &r = found[0];
        QCOMPARE(r.frontEnd, QString("window"));
        QCOMPARE(r.verdict, QString("OK"));
        QCOMPARE(r.failedPhase, QString());
        QCOMPARE(r.address, QString("127.0.0.2"));
        QCOMPARE(r.port, int(tcpPort));
        QCOMPARE(r.versionBefore, QString("VER1.00"));
        QCOMPARE(r.versionAfter, QString("VER2.00"));
        QVERIFY(!r.model.isEmpty());
        QCOMPARE(r.mac, QString("02-5A-50-34-00-02"));
        QCOMPARE(r.imageName, QString("built-in"));
        // The cast gives both sides the same type, as QCOMPARE requires.
        QCOMPARE(r.imageCrc, quint16(form.status().imageCrc));
        QCOMPARE(r.imageSha256.size(), 32);
        QVERIFY(r.seconds > 0);
        QVERIFY(!GuiTest::child<QPlainTextEdit>(form, "SPTMemo")->toPlainText().contains("record not stored"));
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    // Must exist before any widget is created and outlive the test object, so it is declared
    // first.
    QApplication app(argc, argv);
    TstRecordsPanel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recordspanel.moc"
