// The window and its dialogs as a user reads them on a 1280 x 800 screen:
// every text whole, the result dialog clear of the phase title and gauge
// and closable only once its button is, dialogs where they belong, the log
// wrapped, aligned and readable while disabled, Qt's standard buttons in
// Japanese, number fields that refuse out-of-range input visibly, and the
// adapter grid with more adapters than rows.
#include "gui/aboutbox.h"
#include "gui/resultdialog.h"
#include "gui/settings/rewritedialog.h"
#include "gui/pleasewaitdialog.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/settings/numberedit.h"
#include "gui/qttranslation.h"
#include "gui/mainwindow.h"
#include "gui/settings/tcpipdialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <cmath>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::ip;
using GuiTest::clippedTexts;


namespace {
// Gives the relative luminance that WCAG defines: each channel has its sRGB curve undone, then the
// three are summed by how bright the eye finds them. The weights add up to 1, so white gives 1 and
// black 0.
double luminance(const QColor &c)
{
    // Dark values lie on the straight part of the sRGB curve, the rest on the power part. A
    // channel of 0.5 gives (0.555 / 1.055) ^ 2.4, about 0.21, so half the stored value is far less
    // than half the light.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// WCAG contrast ratio: 4.5 is the least for body text.
double contrast(const QColor &a, const QColor &b)
{
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is never below 1. The 0.05 keeps the divisor off zero: white on black gives 1.05 / 0.05 =
    // 21, two equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Takes the frame and not the client area, so a title bar counts towards the centre. For a
// top-level window the point is in screen coordinates and can be compared with the centre of the
// screen's available area.
QPoint centreOf(const QWidget *w)
{
    return w->frameGeometry().center();
}

const QString kWarning = QStringLiteral("書き込み中は、電源を切らないでください");
// Long enough to need more than one row in the log. The log test adds it last, so that it can be
// found again as the document's last block.
const QString kAdvice = QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
} // namespace

// Each test drives the window through its GuiView, as an update would, and then measures the real
// widgets. init() builds a new window before each test and cleanup() destroys it, so a position, a
// disabled state or log lines left by one test do not reach the next.
class TstReadability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void textsFitTheirLabels();
    void resultDialogLeavesTitleAndGaugeInSight();
    void dialogsOpenCentredOnTheScreen();
    void resultDialogRefusesCloseWhileDisabled();
    void logWrapsLinesUpAndStaysReadable();
    void standardButtonsAreJapanese();
    void numberFieldsRefuseVisibly_data();
    void numberFieldsRefuseVisibly();
    void adapterGridScrollsOnlyDownwards();

private:
    std::unique_ptr<MainWindow> form;
};

void TstReadability::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 800));
    // The program loads Qt's Japanese texts at start-up; so does this test.
    QVERIFY(!QtTranslation::install().isEmpty());
}

void TstReadability::init()
{
    // The TCP/IP dialog reached through the view lists one adapter of the test's.
    form = std::make_unique<MainWindow>(MainWindow::StartUp::NoSearch,
                                        GuiTest::withAdapters({{ip("192.168.10.1"), ip("255.255.255.0")}}));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(form->startUpSearchDone());
    QTRY_VERIFY(form->idle());
}

// QtTest calls this after a failed test too, where a QVERIFY has returned early and perhaps left
// the window disabled or a dialog open.
void TstReadability::cleanup()
{
    form.reset();
}

void TstReadability::textsFitTheirLabels()
{
    GuiView *view = form->view();

    // The result dialog with every text an update puts into it.
    view->setMainWindowEnabled(false);
    view->resultOpen();
    ResultDialog *result = view->resultDialog();
    QVERIFY(result);
    for (const char *message : {"アップデートが正常に終了しました", "アップデートに失敗しました",
                                "書き込み中は、電源を切らないでください"}) {
        view->resultSetMessage(QString::fromUtf8(message));
        VERIFY_NOTHING_CLIPPED(result);
    }
    QCOMPARE(GuiTest::child<QLabel>(*result, "Label2")->text(), kWarning);
    for (const char *phase : {"書き込み開始...", "書込設定中...", "ID照合中...", "イレース中...", "ライト中...",
                              "ベリファイ中..."}) {
        view->resultSetStatus(QString::fromUtf8(phase));
        VERIFY_NOTHING_CLIPPED(result);
    }
    view->resultSetVerdict(false);
    for (const char *verdict : {"OK", "NG"}) {
        view->resultSetStatus(QString::fromLatin1(verdict));
        VERIFY_NOTHING_CLIPPED(result);
    }
    QCOMPARE(GuiTest::child<QLabel>(*result, "Label1")->font().pointSize(), 72); // the verdict keeps its size

    // The please-wait dialog with the speed being tried.
    const QString label = QStringLiteral("------- Check ZP4 R/W ----------");
    view->showPleaseWait(PleaseWaitId::Speed, QStringLiteral("しばらくお待ちください"), label, true);
    PleaseWaitDialog *wait = view->pleaseWait(PleaseWaitId::Speed);
    for (const char *speed : {" 19.2kbps", " 38.4kbps", " 9600bps", " 115.2kbps"}) {
        view->showSearchSpeed(label + QString::fromLatin1(speed));
        QCOMPARE(GuiTest::child<QLabel>(*wait, "Label1")->text(), label + QString::fromLatin1(speed));
        VERIFY_NOTHING_CLIPPED(wait);
    }
    view->closePleaseWait(PleaseWaitId::Speed);

    // The version dialog, the TCP/IP and rewrite dialogs, the main window.
    GuiTest::child<AboutBox>(*form, "TAboutBox")->show();
    VERIFY_NOTHING_CLIPPED(GuiTest::child<AboutBox>(*form, "TAboutBox"));
    GuiTest::child<AboutBox>(*form, "TAboutBox")->hide();

    TcpIpParams para;
    TcpIpDialog tcpip(para, false, {{ip("192.168.10.1"), ip("255.255.255.0")}});
    tcpip.setWindowTitle(TcpIpModel::caption(true));
    GuiTest::child<QLabel>(tcpip, "RangeHint")->setText(QStringLiteral("ポート番号は 0～64000 の範囲で入力してください"));
    tcpip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tcpip));
    VERIFY_NOTHING_CLIPPED(&tcpip);
    RewriteDialog rewrite;
    rewrite.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rewrite));
    VERIFY_NOTHING_CLIPPED(&rewrite);

    view->setMainWindowEnabled(true);
    for (const char *title : {"ID照合", "イレース", "ライト", "ベリファイ"}) {
        view->setPhaseTitle(QString::fromUtf8(title));
        QCOMPARE(clippedTexts(form.get()), QStringList());
    }
}

void TstReadability::resultDialogLeavesTitleAndGaugeInSight()
{
    GuiView *view = form->view();
    const QRect screen = form->screen()->availableGeometry();
    // Where the program puts the window, and where a user may drag it.
    for (const QPoint at : {form->pos(), QPoint(0, 0), QPoint(screen.right() - form->frameGeometry().width(), 0)}) {
        form->move(at);
        QTRY_COMPARE(form->pos(), at);
        view->setMainWindowEnabled(false);
        view->resultOpen();
        ResultDialog *dlg = view->resultDialog();
        QVERIFY(dlg->isVisible());
        QVERIFY2(screen.contains(dlg->frameGeometry()), qPrintable(QStringLiteral("window at %1,%2").arg(at.x()).arg(at.y())));
        QVERIFY2(!dlg->frameGeometry().intersects(form->frameGeometry()),
                 qPrintable(QStringLiteral("window at %1,%2").arg(at.x()).arg(at.y())));
        QTimer confirmer;
        connect(&confirmer, &QTimer::timeout, dlg, [dlg] {
            if (GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled())
                GuiTest::child<QPushButton>(*dlg, "OKBtn")->click();
        });
        confirmer.start(10);
        view->resultFinish();
        view->setMainWindowEnabled(true);
    }
}

void TstReadability::dialogsOpenCentredOnTheScreen()
{
    // Before the window manager has placed the main window it may sit in a
    // corner; the first dialog must not follow it there.
    form->move(0, 0);
    QTRY_COMPARE(form->pos(), QPoint(0, 0));
    const QPoint centre = form->screen()->availableGeometry().center();
    auto near = [&](const QPoint &p) { return (p - centre).manhattanLength() <= 6; };

    GuiView *view = form->view();
    QPoint tcpipAt;
    auto answered = answerModal<TcpIpDialog>([&](TcpIpDialog *d) {
        tcpipAt = centreOf(d);
        GuiTest::child<QPushButton>(*d, "CancelBtn")->click();
    });
    TcpIpParams para;
    bool rewrite = false;
    view->runTcpIpSettings(para, rewrite);
    QVERIFY(*answered);
    QVERIFY2(near(tcpipAt), qPrintable(QStringLiteral("%1,%2").arg(tcpipAt.x()).arg(tcpipAt.y())));

    view->showPleaseWait(PleaseWaitId::Search, QStringLiteral("しばらくお待ちください"), QStringLiteral("x"), false);
    QVERIFY(near(centreOf(view->pleaseWait(PleaseWaitId::Search))));
    view->closePleaseWait(PleaseWaitId::Search);

    QPoint aboutAt;
    auto shown = answerModal<AboutBox>([&](AboutBox *box) {
        aboutAt = centreOf(box);
        GuiTest::child<QPushButton>(*box, "OKButton")->click();
    });
    GuiTest::child<QAction>(*form, "HelpAbout1")->trigger();
    QVERIFY(*shown);
    QVERIFY(near(aboutAt));
}

void TstReadability::resultDialogRefusesCloseWhileDisabled()
{
    GuiView *view = form->view();
    view->setMainWindowEnabled(false);
    view->resultOpen();
    QPointer<ResultDialog> dlg = view->resultDialog();
    view->resultSetMessage(kWarning);
    view->resultSetStatus(QStringLiteral("ライト中..."));

    dlg->close();                 // the close box
    dlg->windowHandle()->close(); // the window manager's close
    QTest::keyClick(dlg, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(dlg && dlg->isVisible());
    QCOMPARE(dlg->waiting(), true);
    QCOMPARE(GuiTest::child<QLabel>(*dlg, "Label2")->text(), kWarning);

    // Once the verdict is up and "確認" enabled, the close box ends the wait.
    view->resultSetStatus(QStringLiteral("NG"));
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (dlg && GuiTest::child<QPushButton>(*dlg, "OKBtn")->isEnabled())
            dlg->windowHandle()->close();
    });
    closer.start(10);
    view->resultFinish();
    QVERIFY(dlg.isNull());
}

void TstReadability::logWrapsLinesUpAndStaysReadable()
{
    QPlainTextEdit *memo = GuiTest::child<QPlainTextEdit>(*form, "SPTMemo");
    form->clearLog();
    const QStringList phases{"書込設定   : OK", "ID照合     : OK", "イレース   : OK", "ライト     : OK",
                             "ベリファイ : OK"};
    for (const QString &line : phases)
        form->addLog(line, true);
    form->addLog(QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。"), true);
    form->addLog(kAdvice, true);
    QTRY_VERIFY(form->idle());
    QCoreApplication::processEvents();

    // The blank-padded phase lines put their colons in one column.
    QList<qreal> colons;
    for (int i = 0; i < phases.size(); ++i) {
        const QTextBlock block = memo->document()->findBlockByNumber(i);
        QVERIFY(block.layout() && block.layout()->lineCount() == 1);
        colons << block.layout()->lineAt(0).cursorToX(phases[i].indexOf(QLatin1Char(':')));
    }
    for (qreal x : colons)
        QCOMPARE(x, colons.first());

    // The advice wraps inside the log: nothing to scroll sideways to.
    const QTextBlock advice = memo->document()->lastBlock();
    QCOMPARE(advice.text(), kAdvice);
    QVERIFY(advice.layout()->lineCount() > 1);
    for (int i = 0; i < advice.layout()->lineCount(); ++i)
        QVERIFY(advice.layout()->lineAt(i).naturalTextWidth() <= memo->viewport()->width());
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(form->view()->logLineCount(), phases.size() + 2); // lines, not screen rows

    // While the update disables the window the log and the status note keep
    // their contrast.
    form->view()->setMainWindowEnabled(false);
    QVERIFY(!memo->isEnabled());
    const QPalette p = memo->palette();
    QVERIFY(contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)) >= 4.5);
    const QPalette note = GuiTest::child<QLabel>(*form, "StatusNote")->palette();
    QVERIFY(contrast(note.color(QPalette::Disabled, QPalette::WindowText),
                     GuiTest::child<QStatusBar>(*form, "StatusBar")->palette().color(QPalette::Disabled, QPalette::Window))
            >= 4.5);
    form->view()->setMainWindowEnabled(true);
}

void TstReadability::standardButtonsAreJapanese()
{
    QStringList texts;
    auto answered = answerModal<QMessageBox>([&](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            texts << b->text();
        box->button(QMessageBox::Yes)->click();
    });
    form->view()->showMessage(MessageKind::Error, QStringLiteral("R/Wモジュールが見つかりませんでした。"));
    QVERIFY(*answered);
    QCOMPARE(texts, QStringList{QStringLiteral("はい(&Y)")});
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
}

// The expected value is what was typed up to the refused key: "300" passes 3 and 30, then 300
// exceeds 255 and the field stays at 30. In each row it is the last key that is refused, so the
// mark is still up when the test looks for it.
void TstReadability::numberFieldsRefuseVisibly_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("range");
    QTest::newRow("octet 300") << "Ed_CIP4" << "300" << 30 << "0～255";
    QTest::newRow("octet 256") << "Ed_CIP4" << "256" << 25 << "0～255";
    QTest::newRow("port 99999") << "Ed_CPortNum" << "99999" << 9999 << "0～64000";
    QTest::newRow("port 64001") << "Ed_CPortNum" << "64001" << 6400 << "0～64000";
    QTest::newRow("letter") << "Ed_CIP4" << "12a" << 12 << "0～255";
}

void TstReadability::numberFieldsRefuseVisibly()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, range);
    TcpIpParams para;
    TcpIpDialog dlg(para, false, {{ip("192.168.3.4"), ip("255.255.255.0")}});
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto *edit = dlg.findChild<NumberEdit *>(field);
    QVERIFY(edit && edit->isEnabled());
    const QColor normal = edit->palette().color(QPalette::Base);
    QVERIFY(GuiTest::child<QLabel>(dlg, "RangeHint")->text().isEmpty());

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->value(), value);
    QTRY_VERIFY(edit->refused());
    QVERIFY(GuiTest::child<QLabel>(dlg, "RangeHint")->isVisible());
    QVERIFY2(GuiTest::child<QLabel>(dlg, "RangeHint")->text().contains(range), qPrintable(GuiTest::child<QLabel>(dlg, "RangeHint")->text()));
    QVERIFY(edit->palette().color(QPalette::Base) != normal);

    // The next accepted keystroke takes the mark and the note away.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTRY_VERIFY(!edit->refused());
    QVERIFY(GuiTest::child<QLabel>(dlg, "RangeHint")->text().isEmpty());
    QCOMPARE(edit->palette().color(QPalette::Base), normal);
}

void TstReadability::adapterGridScrollsOnlyDownwards()
{
    TcpIpParams para;
    for (int count : {4, 5, 7}) {
        QList<AdapterEntry> adapters;
        for (int i = 1; i <= count; ++i)
            adapters.append({ip("172.16.0.0") + std::uint32_t(i), ip("255.255.0.0")});
        TcpIpDialog dlg(para, false, adapters);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTableWidget *grid = GuiTest::child<QTableWidget>(dlg, "StringGrid1");
        QCOMPARE(grid->columnWidth(0), 225);
        QCOMPARE(grid->columnWidth(1), 175);
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        QCOMPARE(grid->verticalScrollBar()->isVisible(), count > 4);
        // Four whole rows in sight, both columns.
        const QRect viewport = grid->viewport()->rect();
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 2; ++column)
                QVERIFY2(viewport.contains(grid->visualRect(grid->model()->index(row, column))),
                         qPrintable(QStringLiteral("%1 adapters, row %2").arg(count).arg(row + 1)));
        // The last adapter can be scrolled to and clicked.
        grid->scrollToBottom();
        const QRect last = grid->visualRect(grid->model()->index(count - 1, 0));
        QVERIFY(viewport.contains(last));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
        QCOMPARE(dlg.model().selectedRow, count);
    }
}

// The tests need a screen of the size the window is made for.
ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
#ifdef Q_OS_WIN
    // The platform's arguments are split at colons, so the file's name has
    // no drive: it is made in the working folder.
    QTemporaryFile config(QStringLiteral("readability-screens-XXXXXX.json"));
#else
    QTemporaryFile config;
#endif
    if (!config.open())
        return 2;
    config.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280, "height": 800,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.flush();
#ifdef Q_OS_WIN
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QDir::current().relativeFilePath(config.fileName()).toLocal8Bit());
#else
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
#endif
    QApplication app(argc, argv);
    TstReadability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readability.moc"
