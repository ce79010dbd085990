// The line view offscreen against simulated modules over loopback: targets
// typed in and read from a file, a run whose modules each end their own way
// (updated, refused, failed in the write, not found), stopping a run,
// closing the window during a run, the image drop rules, the saved
// reports, and a 64-row table at 1280 x 800 without horizontal scrolling.

#include "shorttiming.h"
#include "buildsim.h"
#include "devsim.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "imagefiles.h"
#include "gui/linemodel.h"
#include "gui/historypanel.h"
#include "gui/linewindow.h"
#include "simfixture.h"
#include "gui/guiview.h"
#include "gui/settings/tcpipdialog.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QCheckBox>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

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

// One UDP port for every simulated X-Port of this process (each on its own
// address), away from the fixed 30718.
quint16 xportUdpPort() { return quint16(40000 + QCoreApplication::applicationPid() % 20000); }

QString cell(LineWindow &w, int row, int column)
{
    return w.model()->index(row, column).data().toString();
}

int rowOf(LineWindow &w, const QString &address)
{
    for (int r = 0; r < w.model()->rowCount(); ++r)
        if (w.model()->row(r).target.address == address)
            return r;
    return -1;
}

// The module is in its update's write, past its first units.
bool writing(FleetRun *run, int index)
{
    return run->phase(index) == QStringLiteral("ライト中...") && run->percent(index) >= 3;
}

// Waits until the module writes; when it ends first (or never gets
// there), says how far it got and what its log said.
QString waitUntilWriting(FleetRun *run, int index)
{
    (void)QTest::qWaitFor(
        [run, index] { return writing(run, index) || run->outcome(index).verdict != ModuleVerdict::Pending; }, 60000);
    if (writing(run, index))
        return QString();
    const ModuleOutcome &o = run->outcome(index);
    return QStringLiteral("phase %1 %2%, verdict %3, failed in %4; log: %5")
        .arg(run->phase(index))
        .arg(run->percent(index))
        .arg(verdictName(o.verdict), o.failedPhase, run->log(index).mid(std::max(0, int(run->log(index).size()) - 12)).join(" | "));
}


void dropFile(QWidget *target, const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class TstLineView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void typedTargets_data();
    void typedTargets();
    void targetsFile();
    void runShowsEachVerdict();
    void stopDuringRunAndDropRefused();
    void closeDuringRunAsksAndStops();
    void badImageDropChangesNothing();
    void tcpIpDialogLeadsToLineView();

private:
    std::unique_ptr<LineWindow> newWindow(NetworkAccess network = {});
    GuiTest::SimThread *startSim(int last, const std::function<void(devsim::SimConfig &)> &edit = {});
    bool waitForImage(LineWindow &w) { return QTest::qWaitFor([&w] { return w.hasImage() && !w.imageLoading(); }, 20000); }

    std::vector<std::unique_ptr<GuiTest::SimThread>> sims_;
};

void TstLineView::initTestCase()
{
    // Short pauses: the simulated modules answer from threads of their own
    // (guisimthread.h), however late a loaded machine runs this one. The
    // time-outs stay as in production.
    UseShortTiming();
}

GuiTest::SimThread *TstLineView::startSim(int last, const std::function<void(devsim::SimConfig &)> &edit)
{
    devsim::SimConfig config = moduleForThisBuild();
    config.timeScale = 0;
    config.address = QHostAddress(hostAddress(last));
    config.udpPort = xportUdpPort();
    if (edit)
        edit(config);
    auto sim = std::make_unique<GuiTest::SimThread>(config);
    QString error;
    if (!sim->start(&error)) {
        qWarning("simulator: %s", qPrintable(error));
        return nullptr;
    }
    sims_.push_back(std::move(sim));
    return sims_.back().get();
}

std::unique_ptr<LineWindow> TstLineView::newWindow(NetworkAccess network)
{
    LineWindowConfig config;
    config.network = std::move(network);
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

void TstLineView::typedTargets_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("shown"); // the new row's address cell, or a part of the note
    QTest::newRow("address") << "10.0.0.2" << true << "10.0.0.2";
    QTest::newRow("address and port") << "10.0.0.2:10800" << true << "10.0.0.2:10800";
    QTest::newRow("zero-padded is decimal") << "010.000.000.010" << true << "10.0.0.10";
    QTest::newRow("same module, other spelling") << "010.0.0.1" << false << "10.0.0.1";
    QTest::newRow("same X-Port, other port") << "10.0.0.1:10800" << false << "10.0.0.1";
    QTest::newRow("port out of range") << "10.0.0.2:65536" << false << "65536";
    QTest::newRow("broadcast") << "255.255.255.255" << false << "255.255.255.255";
    QTest::newRow("not an address") << "rack-7" << false << "rack-7";
    QTest::newRow("control character shown escaped") << QStringLiteral("10.0.0.\x1b") << false << "\\x1B";
}

void TstLineView::typedTargets()
{
    QFETCH(QString, typed);
    QFETCH(bool, added);
    QFETCH(QString, shown);
    auto w = newWindow();
    QVERIFY(w->addTypedTarget(QStringLiteral("10.0.0.1")));
    // Typed and entered as a user does.
    GuiTest::child<QLineEdit>(*w, "AddressEdit")->setText(typed);
    QTest::keyClick(GuiTest::child<QLineEdit>(*w, "AddressEdit"), Qt::Key_Return);
    QCOMPARE(w->model()->rowCount(), added ? 2 : 1);
    if (added) {
        QCOMPARE(cell(*w, 1, LineModel::Address), shown);
        QVERIFY(GuiTest::child<QLineEdit>(*w, "AddressEdit")->text().isEmpty());
    } else {
        QVERIFY2(w->note().contains(shown), qPrintable(w->note()));
        QCOMPARE(GuiTest::child<QLineEdit>(*w, "AddressEdit")->text(), typed); // kept for mending
    }
}

void TstLineView::targetsFile()
{
    QTemporaryDir dir;
    auto w = newWindow();
    QVERIFY(w->addTypedTarget(QStringLiteral("10.0.0.1")));

    // The --scan output is a valid file; comments and blank lines are skipped.
    const QString good = dir.filePath(QStringLiteral("rack.txt"));
    QVERIFY(writeFile(good, "# rack 7\n10.0.0.2  02-5A-50-34-00-02  XP  6.8\n\n10.0.0.3:10800\n"));
    QVERIFY(w->addTargetsFile(good));
    QCOMPARE(w->model()->rowCount(), 3);
    QCOMPARE(cell(*w, 1, LineModel::Address), QStringLiteral("10.0.0.2"));
    QCOMPARE(cell(*w, 2, LineModel::Address), QStringLiteral("10.0.0.3:10800"));

    // A bad line: named by file and line, only its first field quoted, and
    // nothing of the file is taken.
    const QString bad = dir.filePath(QStringLiteral("bad.txt"));
    QVERIFY(writeFile(bad, "10.0.0.4\n10.0.0.300 secret-rest-of-line\n"));
    QVERIFY(!w->addTargetsFile(bad));
    QCOMPARE(w->model()->rowCount(), 3);
    QVERIFY2(w->note().contains(QStringLiteral("bad.txt:2:")), qPrintable(w->note()));
    QVERIFY2(w->note().contains(QStringLiteral("10.0.0.300")), qPrintable(w->note()));
    QVERIFY(!w->note().contains(QStringLiteral("secret")));

    // A module already listed, in another spelling or with another port,
    // is skipped and counted, as the LAN search does; the rest is taken.
    const QString again = dir.filePath(QStringLiteral("again.txt"));
    QVERIFY(writeFile(again, "10.0.0.5\n010.0.0.1\n10.0.0.3:10777\n"));
    QVERIFY(w->addTargetsFile(again));
    QCOMPARE(w->model()->rowCount(), 4);
    QCOMPARE(cell(*w, 3, LineModel::Address), QStringLiteral("10.0.0.5"));
    QCOMPARE(cell(*w, 2, LineModel::Address), QStringLiteral("10.0.0.3:10800")); // the row as it was
    QVERIFY2(w->note().contains(QStringLiteral("1 台を追加しました（既存 2 台）")), qPrintable(w->note()));
    // One module on two lines of the file: refused whole, both lines named.
    const QString twice = dir.filePath(QStringLiteral("twice.txt"));
    QVERIFY(writeFile(twice, "10.0.0.6\n10.0.0.7\n010.0.0.6:9004\n"));
    QVERIFY(!w->addTargetsFile(twice));
    QCOMPARE(w->model()->rowCount(), 4);
    QVERIFY2(w->note().contains(QStringLiteral("twice.txt:3:")) && w->note().contains(QStringLiteral("1行目と3行目")),
             qPrintable(w->note()));

    // Not a regular file: refused without waiting.
    QVERIFY(!w->addTargetsFile(dir.path()));
    QString why;
    const QString fifo = TestFiles::makeFifo(dir.path(), QStringLiteral("fifo"), &why);
    QVERIFY2(!fifo.isEmpty(), qPrintable(why));
    QVERIFY(!w->addTargetsFile(fifo));
    QCOMPARE(w->model()->rowCount(), 4);
}

void TstLineView::runShowsEachVerdict()
{
    GuiTest::SimThread *good = startSim(2);
    QVERIFY(good);
    QVERIFY(startSim(3, [](devsim::SimConfig &c) { c.modelName = "B999     "; }));
    GuiTest::SimThread *faulty = startSim(4);
    QVERIFY(faulty);
    devsim::FaultRule drop;
    drop.event = devsim::EventKind::BootProgram;
    drop.nth = 50;
    drop.action = devsim::FaultAction::CloseConnection;
    faulty->addFault(drop);
    const QByteArray faultyBefore = faulty->flash();

    // The LAN search lists what answered (at once: a search of the
    // test's own); the X-Port's texts are shown made safe, and a dead
    // address is typed in.
    NetworkAccess network;
    network.search = [](const QList<ScanNetwork> &, QObject *, XPortScanner::Done done) {
        QList<XPortFound> found;
        for (int last : {2, 3, 4}) {
            XPortFound f;
            f.address = GuiTest::ip(hostAddress(last).toLatin1().constData());
            f.identity.mac = QStringLiteral("02-5A-50-34-00-0%1").arg(last);
            f.identity.id = last == 3 ? QStringLiteral("X\x07") : QStringLiteral("XP");
            f.identity.firmware = QStringLiteral("6.8");
            f.identity.firmwareMajor = 6; // the bytes the text is shown from
            f.identity.firmwareMinor = 8;
            found << f;
        }
        done(found, QString());
    };
    auto w = newWindow(network);
    QVERIFY(waitForImage(*w));
    w->searchLan();
    QCOMPARE(w->model()->rowCount(), 3);
    QCOMPARE(cell(*w, 1, LineModel::XPort), QStringLiteral("X\\x07 6.8"));
    QVERIFY(w->addTypedTarget(hostAddress(5)));
    // A second search adds nothing twice.
    w->searchLan();
    QCOMPARE(w->model()->rowCount(), 4);

    // The run's attempts go to a history of the test's own.
    QTemporaryDir historyDir;
    w->setHistoryLocation(historyDir.filePath(QStringLiteral("history.sqlite")));
    QSignalSpy finished(w.get(), &LineWindow::runFinished);
    // The line view's one run at the production pauses: the dead address's
    // time-outs make the run about as long anyway. Its link time-out is
    // short: nothing ever answers there.
    ModuleTiming production;
    production.linkTimeout = ShortTimingToADeadPort().linkTimeout;
    ModuleTiming::setProcessDefault(production);
    const auto restore = qScopeGuard([] { UseShortTiming(); });
    QTest::keyClick(w.get(), Qt::Key_F5);
    // A button's shortcut clicks it after its pressed look has shown.
    QTRY_VERIFY(w->running());
    QVERIFY(!GuiTest::child<QPushButton>(*w, "BtnRunAll")->isEnabled());
    QVERIFY(!GuiTest::child<QPushButton>(*w, "BtnRemove")->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY(!w->running());
    UseShortTiming(); // the rewrite run below

    struct Expect {
        int last;
        const char *verdict, *model, *after;
        bool blue;
    };
    for (const Expect &e : {Expect{2, "OK", "B460", "VER2.00", true}, Expect{3, "拒否", "B999", "-", false},
                            Expect{4, "NG", "B460", "-", false}, Expect{5, "未検出", "-", "-", false}}) {
        const int row = rowOf(*w, hostAddress(e.last));
        QVERIFY(row >= 0);
        QCOMPARE(cell(*w, row, LineModel::Verdict), QString::fromUtf8(e.verdict));
        QCOMPARE(cell(*w, row, LineModel::Model), QString::fromLatin1(e.model));
        QCOMPARE(cell(*w, row, LineModel::VersionAfter), QString::fromLatin1(e.after));
        const QColor colour = w->model()->index(row, LineModel::Verdict).data(Qt::ForegroundRole).value<QBrush>().color();
        QCOMPARE(colour, e.blue ? QColor(Qt::blue) : QColor(Qt::red));
        QVERIFY(!cell(*w, row, LineModel::Seconds).isEmpty());
    }
    QCOMPARE(cell(*w, rowOf(*w, hostAddress(2)), LineModel::VersionBefore), QStringLiteral("VER1.00"));
    const QString summary = GuiTest::child<QLabel>(*w, "SummaryLabel")->text();
    QVERIFY2(summary.contains(QStringLiteral("4台中")) && summary.contains(QStringLiteral("OK 1"))
                 && summary.contains(QStringLiteral("NG 1")) && summary.contains(QStringLiteral("拒否 1"))
                 && summary.contains(QStringLiteral("未検出 1")),
             qPrintable(summary));
    // Every attempt is in the history, and its tab shows them.
    QTRY_COMPARE_WITH_TIMEOUT(GuiTest::child<HistoryPanel>(*w, "HistoryPanel")->records().size(), 4, 20000);
    QCOMPARE(w->historyNotStored(), 0);
    QStringList recorded;
    for (const HistoryRecord &r : GuiTest::child<HistoryPanel>(*w, "HistoryPanel")->records()) {
        QCOMPARE(r.frontEnd, QStringLiteral("line"));
        recorded << r.address + QLatin1Char(' ') + r.verdict;
    }
    recorded.sort();
    QStringList expected{hostAddress(2) + QStringLiteral(" OK"), hostAddress(3) + QStringLiteral(" refused"),
                         hostAddress(4) + QStringLiteral(" NG"), hostAddress(5) + QStringLiteral(" not found")};
    expected.sort();
    QCOMPARE(recorded, expected);
    QTest::keyClick(w.get(), Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(GuiTest::child<QTabWidget>(*w, "LineTabs")->currentWidget(), static_cast<QWidget *>(GuiTest::child<HistoryPanel>(*w, "HistoryPanel")));
    QTest::keyClick(w.get(), Qt::Key_1, Qt::ControlModifier);

    // Only the module that said OK has the image.
    const FirmwareImage &image = w->image();
    const int window = int(image.appAreaEnd() - image.areaStart() + 1);
    QCOMPARE(good->flash().left(window), image.bytes().left(window));
    QVERIFY(faulty->flash() != good->flash());
    QVERIFY(faultyBefore != good->flash());

    // The failed module's log and advice.
    w->showLog(rowOf(*w, hostAddress(4)));
    auto *log = GuiTest::findTopLevel<QWidget>(QStringLiteral("LineLogDialog"));
    QVERIFY(log);
    const QString logText = log->findChild<QPlainTextEdit *>(QStringLiteral("LogText"))->toPlainText();
    QVERIFY2(logText.contains(QStringLiteral("NG")), qPrintable(logText));
    QVERIFY(!log->findChild<QLabel *>(QStringLiteral("AdviceLabel"))->text().isEmpty());
    log->close();

    // The reports: JSON in the --report schema, CSV one line a module.
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("line.json"));
    const QString csv = dir.filePath(QStringLiteral("line.csv"));
    QVERIFY(writeFile(json, "old"));
    QVERIFY(w->saveReport(json, false));
    QVERIFY(w->saveReport(csv, true));
    QFile jf(json);
    QVERIFY(jf.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(jf.readAll()).object();
    const QJsonArray modules = report.value(QStringLiteral("modules")).toArray();
    QCOMPARE(modules.size(), 4);
    QStringList verdicts;
    for (const QJsonValue &m : modules)
        verdicts << m.toObject().value(QStringLiteral("address")).toString() + QLatin1Char(' ')
                        + m.toObject().value(QStringLiteral("verdict")).toString();
    QVERIFY2(verdicts.contains(hostAddress(2) + QStringLiteral(" OK")), qPrintable(verdicts.join(',')));
    QVERIFY2(verdicts.contains(hostAddress(4) + QStringLiteral(" NG")), qPrintable(verdicts.join(',')));
    QFile cf(csv);
    QVERIFY(cf.open(QIODevice::ReadOnly));
    QByteArray csvText = cf.readAll();
    if (csvText.startsWith("\xEF\xBB\xBF"))
        csvText.remove(0, 3);
    const QList<QByteArray> lines = csvText.trimmed().split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(0).startsWith("address,"));
    bool okLine = false;
    for (const QByteArray &l : lines)
        okLine |= l.startsWith(hostAddress(2).toLatin1() + ",10777,") && l.contains(",OK,") && l.contains("VER2.00");
    QVERIFY2(okLine, lines.join('|').constData());

    // The failed module was left in its boot program: after a power cycle,
    // with 再書込み行う ticked, a run of that row alone writes it, as the
    // advice says.
    for (int row = 0; row < w->model()->rowCount(); ++row)
        QVERIFY(w->model()->setData(w->model()->index(row, LineModel::Check),
                                    row == rowOf(*w, hostAddress(4)) ? Qt::Checked : Qt::Unchecked,
                                    Qt::CheckStateRole));
    faulty->powerCycle();
    GuiTest::child<QCheckBox>(*w, "RewriteCheck")->setChecked(true);
    QVERIFY(w->runAll());
    QVERIFY(!GuiTest::child<QCheckBox>(*w, "RewriteCheck")->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY2(cell(*w, rowOf(*w, hostAddress(4)), LineModel::Verdict) == QStringLiteral("OK"),
             qPrintable(w->run()->log(0).join('\n')));
    QCOMPARE(faulty->flash().left(window), image.bytes().left(window));
    GuiTest::child<QCheckBox>(*w, "RewriteCheck")->setChecked(false);

    // 64 rows after a run, at 1280 x 800: every column readable without
    // scrolling sideways.
    QList<BatchTarget> more;
    for (int i = 0; i < 60; ++i)
        more << BatchTarget{QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1), 10777};
    QString why;
    QVERIFY(w->model()->addTargets(more, &why));
    QCOMPARE(w->model()->rowCount(), 64);
    w->resize(1280, 800);
    // Once the table has laid out the new rows, they scroll.
    QTRY_VERIFY_WITH_TIMEOUT(GuiTest::child<QTableView>(*w, "LineTable")->verticalScrollBar()->isVisible(), 20000);
    QVERIFY(!GuiTest::child<QTableView>(*w, "LineTable")->horizontalScrollBar()->isVisible());
    QVERIFY(GuiTest::child<QTableView>(*w, "LineTable")->horizontalHeader()->sectionSize(LineModel::Progress) >= 120);

    // A link planted at the report's name is not written through (last: a
    // system that makes no links skips only this).
    const QString link = dir.filePath(QStringLiteral("link.json"));
    if (!TestFiles::makeSymlink(dir.filePath(QStringLiteral("elsewhere")), link, &why))
        QSKIP(qPrintable(why));
    QVERIFY(!w->saveReport(link, false));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

void TstLineView::stopDuringRunAndDropRefused()
{
    // Slow writes: every programming unit answered 20 ms late.
    devsim::FaultRule slow;
    slow.event = devsim::EventKind::BootProgram;
    slow.action = devsim::FaultAction::Delay;
    slow.delayMs = 20;
    slow.repeat = true;
    for (int last : {6, 7}) {
        GuiTest::SimThread *sim = startSim(last);
        QVERIFY(sim);
        sim->addFault(slow);
    }
    auto w = newWindow();
    QVERIFY(waitForImage(*w));
    QVERIFY(w->addTypedTarget(hostAddress(6)));
    QVERIFY(w->addTypedTarget(hostAddress(7)));
    QVERIFY(w->addTypedTarget(hostAddress(8))); // not ticked: not part of the run
    w->model()->setData(w->model()->index(2, LineModel::Check), Qt::Unchecked, Qt::CheckStateRole);
    GuiTest::child<QSpinBox>(*w, "JobsSpin")->setValue(1); // one at a time: the second never starts
    QSignalSpy finished(w.get(), &LineWindow::runFinished);
    QVERIFY(w->runAll());
    QCOMPARE(w->run()->moduleCount(), 2);
    const QString notWriting = waitUntilWriting(w->run(), 0);
    QVERIFY2(notWriting.isEmpty(), qPrintable(notWriting));

    // The image cannot change under a run.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.mot"));
    QByteArray raw = StandInImage();
    raw[0x200] = char(raw.at(0x200) ^ 0x5A);
    QVERIFY(writeFile(file, sRecordFile(raw)));
    const quint16 crc = w->image().crc();
    const QString label = GuiTest::child<QLabel>(*w, "ImageLabel")->text();
    dropFile(w.get(), file);
    QVERIFY(!w->imageLoading());
    QVERIFY2(w->note().contains(QStringLiteral("アップデート中")), qPrintable(w->note()));
    QCOMPARE(w->image().crc(), crc);
    QCOMPARE(GuiTest::child<QLabel>(*w, "ImageLabel")->text(), label);
    // Nor the rows.
    GuiTest::child<QTableView>(*w, "LineTable")->selectRow(0);
    QTest::keyClick(w.get(), Qt::Key_Delete);
    QCOMPARE(w->model()->rowCount(), 3);

    QTest::keyClick(w.get(), Qt::Key_Escape); // 停止
    QVERIFY(finished.wait(60000));
    QVERIFY(w->run()->isStopped());
    QCOMPARE(cell(*w, 0, LineModel::Verdict), QStringLiteral("NG"));
    QVERIFY(!w->run()->outcome(0).advice.isEmpty());
    QCOMPARE(cell(*w, 1, LineModel::Verdict), QString()); // never started
    QCOMPARE(cell(*w, 2, LineModel::Verdict), QString());
    QVERIFY2(GuiTest::child<QLabel>(*w, "SummaryLabel")->text().contains(QStringLiteral("NG 1")), qPrintable(GuiTest::child<QLabel>(*w, "SummaryLabel")->text()));
    QVERIFY(GuiTest::child<QPushButton>(*w, "BtnRunAll")->isEnabled());
    QVERIFY(!GuiTest::child<QPushButton>(*w, "BtnStop")->isEnabled());

    // After the run the file is taken, and rows can go again.
    dropFile(w.get(), file);
    QVERIFY(QTest::qWaitFor([&w] { return !w->imageLoading(); }, 20000));
    QVERIFY(w->image().crc() != crc);
    QVERIFY(GuiTest::child<QLabel>(*w, "ImageLabel")->text().contains(QStringLiteral("new.mot")));
    GuiTest::child<QTableView>(*w, "LineTable")->selectRow(2);
    w->removeSelected();
    QCOMPARE(w->model()->rowCount(), 2);
}

void TstLineView::closeDuringRunAsksAndStops()
{
    devsim::FaultRule slow;
    slow.event = devsim::EventKind::BootProgram;
    slow.action = devsim::FaultAction::Delay;
    slow.delayMs = 20;
    slow.repeat = true;
    GuiTest::SimThread *sim = startSim(9);
    QVERIFY(sim);
    sim->addFault(slow);
    LineWindowConfig config;
    config.xportUdpPort = xportUdpPort();
    config.localUdpPort = 0;
    auto *w = new LineWindow(config);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LineWindow> alive(w);
    w->show();
    QVERIFY(waitForImage(*w));
    QVERIFY(w->addTypedTarget(hostAddress(9)));
    QVERIFY(w->runAll());
    const QString notWriting = waitUntilWriting(w->run(), 0);
    QVERIFY2(notWriting.isEmpty(), qPrintable(notWriting));

    // No: the run goes on and the window stays.
    auto asked = GuiTest::answerModal<QMessageBox>([](QMessageBox *box) {
        QVERIFY(box->text().contains(QStringLiteral("停止して閉じますか")));
        box->button(QMessageBox::No)->click();
    });
    w->close();
    QVERIFY(*asked);
    QVERIFY(alive);
    QVERIFY(w->isVisible());
    QVERIFY(w->running());
    QVERIFY(!w->run()->isStopped());

    // Yes: stopped as 停止 stops it, and closed once the run has ended.
    QPointer<FleetRun> run = w->run();
    QSignalSpy finished(run.data(), &FleetRun::finished);
    asked = GuiTest::answerModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    w->close();
    QVERIFY(*asked);
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
}

void TstLineView::badImageDropChangesNothing()
{
    auto w = newWindow();
    QVERIFY(waitForImage(*w));
    const quint16 crc = w->image().crc();
    const QString label = GuiTest::child<QLabel>(*w, "ImageLabel")->text();
    QVERIFY(label.contains(QStringLiteral("内蔵データ")));
    QVERIFY(label.contains(w->image().crcText()));

    QTemporaryDir dir;
    QByteArray raw = StandInImage();
    QVERIFY(!raw.isEmpty());
    QByteArray text = sRecordFile(raw);
    // One bad checksum in the middle of an otherwise good file.
    const qsizetype at = text.indexOf("\r\n", text.size() / 2) + 2;
    const qsizetype end = text.indexOf("\r\n", at);
    text[end - 1] = text.at(end - 1) == '0' ? '1' : '0';
    // A control character in its name (none is allowed in a Windows name: DEL there).
#ifdef Q_OS_WIN
    const QString bad = dir.filePath(QStringLiteral("bad\x7Fname.mot")), shown = QStringLiteral("bad\\x7Fname.mot");
#else
    const QString bad = dir.filePath(QStringLiteral("bad\x01name.mot")), shown = QStringLiteral("bad\\x01name.mot");
#endif
    QVERIFY(writeFile(bad, text));
    dropFile(w.get(), bad);
    QVERIFY(QTest::qWaitFor([&w] { return !w->imageLoading(); }, 20000));
    QCOMPARE(w->image().crc(), crc);
    QCOMPARE(GuiTest::child<QLabel>(*w, "ImageLabel")->text(), label);
    QVERIFY2(w->note().contains(QStringLiteral("読み込めませんでした")), qPrintable(w->note()));
    QVERIFY2(w->note().contains(shown), qPrintable(w->note()));

    // Not a firmware file at all.
    const QString junk = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(junk, "hello\n"));
    dropFile(w.get(), junk);
    QVERIFY(QTest::qWaitFor([&w] { return !w->imageLoading(); }, 20000));
    QCOMPARE(w->image().crc(), crc);
    QVERIFY(w->note().contains(QStringLiteral("読み込めませんでした")));
}

void TstLineView::tcpIpDialogLeadsToLineView()
{
    auto form = std::make_unique<MainWindow>(MainWindow::StartUp::Search,
                                             GuiTest::withAdapters({{GuiTest::ip("127.0.0.9"), GuiTest::ip("255.0.0.0")}}));
    auto left = GuiTest::answerModal<TcpIpDialog>([](TcpIpDialog *d) {
        QCOMPARE(GuiTest::child<QPushButton>(*d, "BtnLine")->text(), QStringLiteral("ライン一括..."));
        GuiTest::child<QPushButton>(*d, "BtnLine")->click();
    });
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(*left, 20000);
    // The single-module start-up ends as after a cancel; the line view
    // stays, and with it the program.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 20000);
    LineWindow *line = nullptr;
    QTRY_VERIFY((line = GuiTest::findTopLevel<LineWindow>(QStringLiteral("LineWindow"))));
    QVERIFY(line->testAttribute(Qt::WA_DeleteOnClose));
    QPointer<LineWindow> alive(line);
    line->close();
    QTRY_VERIFY(!alive);
}

ZP4_TEST_MAIN(TstLineView)
#include "tst_lineview.moc"
