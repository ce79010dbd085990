// The main window against the device simulator after a dropped file was
// refused: the image kept from before is written only after the user has
// agreed to it, on every update route; No sends nothing; a good drop or a
// Yes ends the question; a close asked for meanwhile waits for the answer.
#include "shorttiming.h"
#include "core/appcore.h"
#include "buildsim.h"
#include "devsim.h"
#include "guisimthread.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "imagefiles.h"
#include "core/image/firmwareimage.h"
#include "gui/mainwindow.h"
#include "gui/resultdialog.h"
#include "core/session/session.h"
#include "simfixture.h"
#include "gui/settings/tcpipdialog.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::ip;
using GuiTest::triggerUpdate;
using GuiTest::onSession;

namespace {
const char kQuestion[] = "ドロップしたファイル（%1）は読み込めませんでした。\n"
                         "前のＲＯＭデータ（%2  CRC: %3）を書き込みますか？";
const char kCancelled[] = "アップデートを中止しました。";
const char kUpdated[] = "アップデートが正常に終了しました。";
// A file that must be refused without a box of its own: its data record,
// inside the user area, has a wrong checksum.
const char kDamagedHex[] = ":02000004FFFCFF\n:0300000011223398\n";

// The built-in image with a version of its own: a file that is not it.
QByteArray versionThreeImage()
{
    QByteArray image = StandInImage();
    image.replace(0x100, 9, "VER3.00  ");
    return image;
}

QString crcText(std::uint16_t crc)
{
    return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

struct Rig {
    std::unique_ptr<GuiTest::SimThread> sim;
    std::unique_ptr<MainWindow> form;
    QTemporaryDir dir;

    Rig()
    {
        devsim::SimConfig config = moduleForThisBuild();
        config.tcpPort = 0;
        config.udpPort = 0;
        config.timeScale = 0;
        config.restartDelayMs = 0;
        sim = std::make_unique<GuiTest::SimThread>(config);
        form = std::make_unique<MainWindow>(MainWindow::StartUp::Search, GuiTest::withAdapters({{ip("127.0.0.9"), ip("255.0.0.0")}}));
    }
    // The simulator up, the search run to its verdict through the TCP/IP
    // dialog, and a short restart wait.
    bool ready()
    {
        if (!sim->start())
            return false;
        const std::uint16_t udpPort = sim->udpPort();
        const std::uint16_t tcpPort = sim->tcpPort();
        if (!onSession(form.get(), [udpPort](Session &s, Session::Done d) { s.setUdpPorts(udpPort, 0, d); }))
            return false;
        auto asked = answerModal<TcpIpDialog>([tcpPort](TcpIpDialog *d) {
            GuiTest::child<NumberEdit>(*d, "Ed_CIP4")->setValue(2);
            GuiTest::child<NumberEdit>(*d, "Ed_CPortNum")->setValue(tcpPort);
            GuiTest::child<QPushButton>(*d, "OKBtn")->click();
        });
        form->show();
        if (!QTest::qWaitFor([this] { return form->startUpSearchDone() && form->idle(); }, 30000))
            return false;
        return *asked && form->status().updateEnabled
               && GuiTest::editCoreSettings(form.get(), [](CoreSettings &s) { s.resWaitTime = 50; });
    }
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        return writeFile(path, text) ? path : QString();
    }
    // Drops `path` on the window as the desktop would; the load is a job
    // that may still be queued when this returns.
    void drop(const QString &path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    }
    void update(const QString &route)
    {
        // Window shortcuts need the window active; the result dialog had it.
        if (route == "ctrl+u" || route == "f9") {
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
        triggerUpdate(form.get(), route);
    }
    QStringList log() const { return GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().split(QLatin1Char('\n')); }
};

// Confirms the verdict of every update that opens the result dialog.
struct VerdictWatcher {
    QTimer timer;
    QStringList verdicts;
    bool opened = false;
    explicit VerdictWatcher(Rig &rig)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &rig] {
            ResultDialog *dlg = rig.form ? rig.form->view()->resultDialog() : nullptr;
            if (!dlg)
                return;
            opened = true;
            if (dlg->isEnabled() && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled()) {
                verdicts << GuiTest::child<QLabel>(*dlg, "Label1")->text();
                GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
            }
        });
        timer.start(10);
    }
};

// What the question showed and how it was set up.
struct Asked {
    QString text;
    QString title;
    bool defaultIsNo = false;
    bool escapeIsNo = false;
    int buttons = 0;
    QString clipped; // texts of the box cut off
};

std::shared_ptr<bool> answerQuestion(Asked &asked, const QString &answer)
{
    return answerModal<QMessageBox>([&asked, answer](QMessageBox *box) {
        asked.text = box->text();
        asked.title = box->windowTitle();
        asked.defaultIsNo = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
        asked.escapeIsNo = box->escapeButton() && box->escapeButton() == box->button(QMessageBox::No);
        asked.buttons = int(box->buttons().size());
        asked.clipped = GuiTest::clippedTexts(box).join(QStringLiteral(" | "));
        if (answer == "yes")
            box->button(QMessageBox::Yes)->click();
        else if (answer == "no")
            box->button(QMessageBox::No)->click();
        else if (answer == "return")
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
}

bool messageBoxShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    return false;
}
} // namespace

class TstKeptImage : public QObject {
    Q_OBJECT
private slots:
    // Against a simulator at time-scale 0: short pauses (shorttiming.h).
    void initTestCase() { UseShortTiming(); }
    void askedBeforeTheKeptImageIsWritten_data();
    void askedBeforeTheKeptImageIsWritten();
    void goodDropOrYesEndsTheQuestion();
    void closeWhileAskedWaitsForTheAnswer();
};

void TstKeptImage::askedBeforeTheKeptImageIsWritten_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("keptFile"); // dropped first and loaded; empty = the built-in image stays
    QTest::addColumn<QString>("badFile");
    QTest::addColumn<QString>("shownKept"); // as the question must show them
    QTest::addColumn<QString>("shownBad");
    QTest::addColumn<QString>("answer");    // how the user says no

    QTest::newRow("tool button, built-in image, No")
        << "button" << QString() << "damaged.hex" << "内蔵データ" << "damaged.hex" << "no";
    QTest::newRow("Ctrl+U, built-in image, Return takes the default")
        << "ctrl+u" << QString() << "damaged.hex" << "内蔵データ" << "damaged.hex" << "return";
    QTest::newRow("F9, a file kept, Escape")
        << "f9" << "v3.mot" << "v4.HEX" << "v3.mot" << "v4.HEX" << "escape";
#ifdef Q_OS_WIN
    // No Windows name holds a control character: DEL, a direction override
    // and a line separator there.
    QTest::newRow("menu item, names with control characters")
        << "menu" << QStringLiteral("v3\x7F[2J\u202E.mot") << QStringLiteral("bad\u2028.hex")
        << QStringLiteral("v3\\x7F[2J\\u{202E}.mot") << QStringLiteral("bad\\u{2028}.hex") << "no";
#else
    QTest::newRow("menu item, names with control characters")
        << "menu" << QStringLiteral("v3\x1B[2J\u202E.mot") << QStringLiteral("bad\r\n.hex")
        << QStringLiteral("v3\\x1B[2J\\u{202E}.mot") << QStringLiteral("bad\\x0D\\x0A.hex") << "no";
#endif
}

void TstKeptImage::askedBeforeTheKeptImageIsWritten()
{
    QFETCH(QString, route);
    QFETCH(QString, keptFile);
    QFETCH(QString, badFile);
    QFETCH(QString, shownKept);
    QFETCH(QString, shownBad);
    QFETCH(QString, answer);

    Rig rig;
    QVERIFY(rig.ready());
    QByteArray kept = StandInImage();
    QCOMPARE(kept.size(), 0x40000);
    if (!keptFile.isEmpty()) {
        kept = versionThreeImage();
        rig.drop(rig.file(keptFile, sRecordFile(kept)));
        QTRY_VERIFY(rig.form->idle());
        QVERIFY2(!rig.form->status().lastLoadFailed, qPrintable(rig.log().join('\n')));
        QCOMPARE(rig.form->status().imageName, keptFile);
    }
    const devsim::ModuleState before = rig.sim->moduleState();
    const QByteArray keptApp = kept.left(before.application().size());
    QVERIFY(before.application() != keptApp); // the update has something to prove
    // CRC-16/X-25 of the application region, with its final inversion.
    const QString keptCrc = crcText(
        FirmwareImage::crc16(reinterpret_cast<const std::uint8_t *>(keptApp.constData()), int(keptApp.size()))
        ^ 0xFFFFu);
    const QString expected = QString::fromUtf8(kQuestion).arg(shownBad, shownKept, keptCrc);

    // The update command right behind the drop: its load is still queued.
    VerdictWatcher watcher(rig);
    const qint64 bytesBefore = rig.sim->counters().bytesToDevice;
    Asked asked;
    auto answered = answerQuestion(asked, answer);
    rig.drop(rig.file(badFile, kDamagedHex));
    rig.update(route);
    QTRY_VERIFY(*answered);
    QTRY_VERIFY(rig.form->idle());
    QCOMPARE(asked.text, expected);
    QCOMPARE(asked.title, QStringLiteral("確認"));
    QCOMPARE(asked.buttons, 2);
    QVERIFY(asked.defaultIsNo);
    QVERIFY(asked.escapeIsNo);
    QCOMPARE(asked.clipped, QString());
    // No: nothing went to the module, and the log says why nothing happened.
    QTest::qWait(100);
    QVERIFY(!watcher.opened);
    QCOMPARE(rig.sim->counters().bytesToDevice, bytesBefore);
    QVERIFY(rig.sim->moduleState().runsApplication());
    QCOMPARE(rig.sim->moduleState().flash, before.flash);
    QCOMPARE(rig.log().last(), QString::fromUtf8(kCancelled));
    QVERIFY(rig.form->status().lastLoadFailed);

    // The next update asks again; Yes writes the image the question named.
    Asked again;
    answered = answerQuestion(again, QStringLiteral("yes"));
    rig.update(route);
    QTRY_VERIFY(*answered);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.verdicts.size() == 1 && rig.form->idle(), 60000);
    QCOMPARE(again.text, expected);
    QCOMPARE(watcher.verdicts, QStringList{QStringLiteral("OK")});
    QVERIFY(rig.log().contains(QString::fromUtf8(kUpdated)));
    const devsim::ModuleState after = rig.sim->moduleState();
    QVERIFY(after.runsApplication());
    QCOMPARE(after.application(), keptApp);
    QCOMPARE(crcText(after.flashCrc), keptCrc);
}

void TstKeptImage::goodDropOrYesEndsTheQuestion()
{
    Rig rig;
    QVERIFY(rig.ready());
    VerdictWatcher watcher(rig);
    const QString damaged = rig.file(QStringLiteral("damaged.hex"), kDamagedHex);

    // Yes once: the user has accepted the kept image, later updates do not ask.
    Asked asked;
    auto answered = answerQuestion(asked, QStringLiteral("yes"));
    rig.drop(damaged);
    rig.update(QStringLiteral("f9"));
    QTRY_VERIFY(*answered);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.verdicts.size() == 1 && rig.form->idle(), 60000);
    QVERIFY(!rig.form->status().lastLoadFailed);
    bool boxSeen = false;
    QTimer boxWatch;
    connect(&boxWatch, &QTimer::timeout, this, [&] { boxSeen = boxSeen || messageBoxShown(); });
    boxWatch.start(5);
    rig.update(QStringLiteral("button"));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.verdicts.size() == 2 && rig.form->idle(), 60000);
    QVERIFY(!boxSeen);

    // A refused drop, then a good one: the good file is written unasked.
    const QByteArray v3 = versionThreeImage();
    rig.drop(damaged);
    rig.drop(rig.file(QStringLiteral("v3.mot"), sRecordFile(v3)));
    rig.update(QStringLiteral("ctrl+u"));
    QTRY_VERIFY2_WITH_TIMEOUT(watcher.verdicts.size() == 3 && rig.form->idle(),
                              qPrintable(watcher.verdicts.join(' ') + '\n' + rig.log().join('\n')), 60000);
    boxWatch.stop();
    QVERIFY(!boxSeen);
    QCOMPARE(watcher.verdicts, (QStringList{"OK", "OK", "OK"}));
    const devsim::ModuleState state = rig.sim->moduleState();
    QCOMPARE(state.application(), v3.left(state.application().size()));
    QVERIFY(rig.log().contains(QStringLiteral("ROM Verision : VER3.00  ")));
}

void TstKeptImage::closeWhileAskedWaitsForTheAnswer()
{
    Rig rig;
    QVERIFY(rig.ready());
    // A name too long for one line of the box.
    const QString longName = QStringLiteral("v4_") + QString(200, QLatin1Char('x')) + QStringLiteral("_end.hex");
    rig.drop(rig.file(longName, kDamagedHex));
    QTRY_VERIFY(rig.form->idle());
    const qint64 bytesBefore = rig.sim->counters().bytesToDevice;
    bool openWhileAsked = false;
    QString note;
    QString text;
    int boxWidth = 0;
    auto answered = answerModal<QMessageBox>([&](QMessageBox *box) {
        text = box->text();
        boxWidth = box->width();
        rig.form->close(); // the user closes the window instead of answering
        openWhileAsked = rig.form->isVisible() && rig.form->session() != nullptr;
        note = GuiTest::child<QLabel>(*rig.form, "StatusNote")->text();
        box->button(QMessageBox::Yes)->click();
    });
    rig.update(QStringLiteral("f9"));
    QTRY_VERIFY(*answered);
    QVERIFY(openWhileAsked);
    QCOMPARE(note, QStringLiteral("処理の終了後に終了します"));
    // Its middle gives way; both ends show and the box stays about as wide
    // as the window.
    QVERIFY2(text.contains(QStringLiteral("（v4_x")) && text.contains(QStringLiteral("x_end.hex）"))
                 && text.contains(QChar(0x2026)) && !text.contains(QString(200, QLatin1Char('x'))),
             qPrintable(text));
    QVERIFY2(boxWidth <= 600, qPrintable(QString::number(boxWidth)));
    // The close wins over the Yes: the window goes and nothing was sent.
    QTRY_VERIFY(!rig.form->isVisible());
    QVERIFY(rig.form->session() == nullptr);
    QCOMPARE(rig.sim->counters().bytesToDevice, bytesBefore);
    QVERIFY(rig.sim->moduleState().runsApplication());
}

ZP4_TEST_MAIN(TstKeptImage)
#include "tst_keptimage.moc"
