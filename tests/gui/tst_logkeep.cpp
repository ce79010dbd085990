// The window's log under its 1,000-line bound: wherever the bound's clear
// falls in an update's last lines (the debug display gives an update more
// than 1,000), the verdict and its advice stay in the memo, and a later
// clear keeps them at its top until the next update or クリア (F4).
// ファイル → ログを保存... writes every line since the start as UTF-8,
// cleared ones included.
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/mainwindow.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include "testmain.h"

using GuiTest::answerModal;

namespace {
const QString kFlashGood = QStringLiteral("ファームの書き込みとベリファイは正常に終了しています。");
const QString kFailed = QStringLiteral("アップデートに失敗しました。");
const QString kDone = QStringLiteral("アップデートが正常に終了しました。");
const QStringList kAdvice{QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。"),
                          QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。")};
} // namespace

class TstLogKeep : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void verdictOutlivesTheBound_data();
    void verdictOutlivesTheBound();
    void savedLogHoldsEverything();

private:
    // The lines of an update's end as the core tells them, with `filler`
    // debug lines before; the verdict's own lines come before its event and
    // the advice after it.
    void update(int filler, bool ok, bool flashProved);
    void fill(int lines, const QString &prefix = QStringLiteral("RX: 06"));
    QStringList memo() const { return GuiTest::child<QPlainTextEdit>(*form, "SPTMemo")->toPlainText().split(QLatin1Char('\n')); }

    std::unique_ptr<MainWindow> form;
    std::unique_ptr<CoreEvents> core; // stands in for the session's core
};

void TstLogKeep::init()
{
    form = std::make_unique<MainWindow>(MainWindow::StartUp::NoSearch);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(form->startUpSearchDone() && form->idle());
    core = std::make_unique<CoreEvents>();
    form->view()->attach(*core);
    form->view()->clearLog();
}

void TstLogKeep::cleanup()
{
    form.reset();
    core.reset();
}

void TstLogKeep::fill(int lines, const QString &prefix)
{
    for (int i = 0; i < lines; ++i)
        core->log(QStringLiteral("%1 %2").arg(prefix).arg(i), LogKind::Debug);
}

void TstLogKeep::update(int filler, bool ok, bool flashProved)
{
    emit core->updateEvent(UpdateEvent{UpdateEvent::Started, false});
    fill(filler);
    core->log(ok ? QStringLiteral("ベリファイ : OK") : QStringLiteral("ライト     : NG"), LogKind::Forced);
    if (flashProved && !ok)
        core->log(kFlashGood, LogKind::Forced);
    core->log(ok ? kDone : kFailed, LogKind::Forced);
    core->log(QString(), LogKind::Forced);
    Verdict v;
    v.ok = ok;
    v.flashProved = flashProved;
    v.advice = ok ? QStringList() : kAdvice;
    emit core->verdict(v);
    for (const QString &line : v.advice)
        core->log(line, LogKind::Forced);
    emit core->updateEvent(UpdateEvent{UpdateEvent::Finished, false});
}

void TstLogKeep::verdictOutlivesTheBound_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("flashProved");
    QTest::addColumn<int>("clearAt"); // the block's line (0 = its first) that finds 1,000 lines in the memo
    QTest::newRow("NG: clear at the blank") << false << false << 1;
    QTest::newRow("NG: clear at the first advice") << false << false << 2;
    QTest::newRow("NG: clear at the second advice") << false << false << 3;
    QTest::newRow("NG, flash proved: clear at the verdict") << false << true << 1;
    QTest::newRow("NG, flash proved: clear at the first advice") << false << true << 3;
    QTest::newRow("OK: clear at the blank") << true << false << 1;
}

void TstLogKeep::verdictOutlivesTheBound()
{
    QFETCH(bool, ok);
    QFETCH(bool, flashProved);
    QFETCH(int, clearAt);
    QStringList block;
    if (!ok && flashProved)
        block << kFlashGood;
    block << (ok ? kDone : kFailed) << QString();
    if (!ok)
        block << kAdvice;

    // 1,000 lines in the memo when the block's line `clearAt` comes: the
    // phase line before the block is line 1,000 - clearAt.
    update(LogMemoBound::MaxLines - 1 - clearAt, ok, flashProved);
    QStringList lines = memo();
    QCOMPARE(lines.mid(lines.size() - block.size()), block);
    QVERIFY(form->view()->logLineCount() <= LogMemoBound::MaxLines);

    // A later clear of the bound keeps the verdict at the memo's top.
    fill(LogMemoBound::MaxLines, QStringLiteral("after"));
    lines = memo();
    QCOMPARE(lines.mid(0, block.size()), block);
    QVERIFY(lines.size() <= LogMemoBound::MaxLines);
    QCOMPARE(lines.last(), QStringLiteral("after %1").arg(LogMemoBound::MaxLines - 1));

    // クリア takes it away: the user's own clear.
    GuiTest::child<QAction>(*form, "MnClear")->trigger();
    fill(LogMemoBound::MaxLines + 1, QStringLiteral("later"));
    QCOMPARE(memo(), QStringList{QStringLiteral("later %1").arg(LogMemoBound::MaxLines)});

    // The next update's verdict replaces it.
    update(10, true, false);
    fill(LogMemoBound::MaxLines, QStringLiteral("next"));
    QCOMPARE(memo().mid(0, 2), (QStringList{kDone, QString()}));
}

void TstLogKeep::savedLogHoldsEverything()
{
    // Lines the bound and クリア cleared, Japanese and all, and the ones shown.
    const QByteArray before = form->view()->fullLog();
    QStringList all;
    for (int i = 0; i < 1200; ++i)
        all << QStringLiteral("行 %1 ＲＯＭ").arg(i);
    for (int i = 0; i < 600; ++i)
        core->log(all[i], LogKind::Forced);
    GuiTest::child<QAction>(*form, "MnClear")->trigger();
    for (int i = 600; i < all.size(); ++i)
        core->log(all[i], LogKind::Forced);
    QCOMPARE(form->view()->logLineCount(), 600);

    QVERIFY(GuiTest::child<QMenu>(*form, "File1")->actions().contains(GuiTest::child<QAction>(*form, "MnSaveLog")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    auto chosen = answerModal<QFileDialog>([path](QFileDialog *d) {
        d->selectFile(path);
        static_cast<QDialog *>(d)->accept(); // QFileDialog::accept, which takes the name
    });
    GuiTest::child<QAction>(*form, "MnSaveLog")->trigger();
    QVERIFY(*chosen);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), before + (all.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    QVERIFY(GuiTest::child<QLabel>(*form, "StatusNote")->text().contains(QStringLiteral("log.txt")));

    // A name that cannot take it is refused with the reason.
    QString error;
    QVERIFY(!form->saveLogTo(dir.path(), &error));
    QVERIFY(!error.isEmpty());
}

ZP4_TEST_MAIN(TstLogKeep)
#include "tst_logkeep.moc"
