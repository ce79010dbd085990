// The TCP/IP settings dialog with a handed-in adapter list, the rewrite
// dialog, and the environment settings dialog's round trip through the
// main window.
#include "core/appcore.h"
#include "buildconfig.h"
#include "gui/settings/rewritedialog.h"
#include "gui/settings/environmentdialog.h"
#include "guitesthelpers.h"
#include "gui/guiview.h"
#include "gui/mainwindow.h"
#include "gui/settings/tcpipdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>
#include "testmain.h"

using GuiTest::answerModal;
using GuiTest::ip;

namespace {
// Joins the four address fields into dotted form, reading the widgets themselves, so a test sees
// what the user sees. A disabled field counts like any other.
QString octets(const TcpIpDialog &d)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP1")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP2")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP3")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP4")->value());
}
// Gives one character per address field, left to right: E for a field that can be edited, a dash
// for a locked one. "---E" therefore means that only the last octet is open, and "--EE" the last
// two.
QString enabledOctets(const TcpIpDialog &d)
{
    QString s;
    for (QSpinBox *e : {GuiTest::child<NumberEdit>(d, "Ed_CIP1"), GuiTest::child<NumberEdit>(d, "Ed_CIP2"), GuiTest::child<NumberEdit>(d, "Ed_CIP3"), GuiTest::child<NumberEdit>(d, "Ed_CIP4")})
        s += e->isEnabled() ? QLatin1Char('E') : QLatin1Char('-');
    return s;
}
const QColor aqua(0x00, 0xFF, 0xFF);
// A row counts as marked only when both of its cells are aqua, so a negated call passes as soon as
// one cell has another colour. Both cells need an item: QTableWidget::item() gives null for a cell
// without one, and the result is used unchecked.
bool rowIsAqua(QTableWidget *grid, int row)
{
    return grid->item(row, 0)->background().color() == aqua && grid->item(row, 1)->background().color() == aqua;
}
// Clicks a grid cell the way a user does.
void clickCell(QTableWidget *grid, int row, int column)
{
    // visualRect() answers in the viewport's coordinates, so the click has to go to the viewport
    // and not to the grid. The dialog must be shown first, otherwise the cell may not have its
    // final place yet.
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

// The core's settings and what the module and the image made of them, copied on the
// session's thread.
struct CoreLook {
    CoreSettings settings;
    QByteArray deviceCode;
    std::uint32_t userAreaStart = 0;
    qint64 imageSize = 0;
};

// Fetches the settings and the status in two separate requests. The two halves belong to one state
// only while nothing is being changed, so tests that have just edited the settings wait for
// form.idle() before they call this.
CoreLook look(MainWindow &form)
{
    CoreLook l;
    // When the settings can't be fetched, the look holds default-constructed ones, and it is left
    // to the caller's comparisons to notice.
    l.settings = GuiTest::coreSettings(&form).value_or(CoreSettings());
    CoreStatus status;
    GuiTest::onSession(&form, [](Session &s, Session::Done d) { s.status(d); }, &status);
    l.deviceCode = status.deviceCode;
    l.userAreaStart = status.imageAreaStart;
    l.imageSize = status.imageSize;
    return l;
}
} // namespace

// Qt Test runs each private slot as a test of its own, and each builds its own dialog or window,
// so no state passes between them. Where a modal dialog is involved, answerModal() has to be armed
// before the call that opens it. The flag it returns is checked afterwards, because the other
// checks could pass even though no dialog ever came up.
class TstSettingsDialogs : public QObject {
    Q_OBJECT
private slots:
    void tcpIpGrid();
    void tcpIpMatchedTarget();
    void tcpIpRowClicks();
    void tcpIpPresetsAndOk();
    void tcpIpNoAdapters();
    void tcpIpModeAndNetworkButton();
    void rewriteDialog();
    void runTcpIpSettingsThroughTheView();
    void configDefaultsShown();
    void configOkStoresInOrder();
    void configCancelChangesNothing();
};

void TstSettingsDialogs::tcpIpGrid()
{
    TcpIpParams para;
    // The loopback adapter comes first on purpose. It is left out of the grid, so list positions
    // and row numbers differ: entry 1 lands in row 0 and entry 2 in row 1.
    const QList<AdapterEntry> adapters{{ip("127.0.0.1"), ip("255.0.0.0")},
                                       {ip("192.168.10.5"), ip("255.255.255.0")},
                                       {ip("10.10.1.7"), ip("255.255.0.0")}};
    TcpIpDialog dlg(para, false, adapters);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定"));
    QTableWidget *grid = GuiTest::child<QTableWidget>(dlg, "StringGrid1");
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("IP Address"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("NET MASK"));
    QCOMPARE(grid->columnWidth(0), 225);
    QCOMPARE(grid->columnWidth(1), 175);
    QCOMPARE(grid->rowCount(), 4); // always four adapter rows
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("192.168.10.5"));
    QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(grid->item(1, 0)->text(), QStringLiteral("10.10.1.7"));
    QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("255.255.0.0"));
    // Runs over the padding rows too, which means that they must hold items even though they have
    // no adapter.
    for (int r = 0; r < 4; ++r)
        QVERIFY(grid->item(r, 0)->text() != QStringLiteral("127.0.0.1"));
    // Two of the three adapters are shown, so rows 2 and 3 are blank padding up to the minimum of
    // four rows.
    QVERIFY(grid->item(2, 0)->text().isEmpty());
    // Empty target: row 1 in aqua, the first adapter's own address.
    QVERIFY(rowIsAqua(grid, 0));
    QVERIFY(!rowIsAqua(grid, 1));
    QCOMPARE(octets(dlg), QStringLiteral("192.168.10.5"));
    QCOMPARE(enabledOctets(dlg), QStringLiteral("---E"));
    QCOMPARE(GuiTest::child<QLabel>(dlg, "Label10")->text(), QStringLiteral("ＰＣのTCP/IPの設定"));
    // The address in the label follows the build's preset, while the port beside it is the same
    // text in every build.
    QCOMPARE(GuiTest::child<QLabel>(dlg, "Label2")->text(),
             QStringLiteral("Default1:  %1(10777)").arg(QString::fromLatin1(BuildConfig::PresetAddress1)));
    QCOMPARE(GuiTest::child<QLabel>(dlg, "Label3")->text(),
             QStringLiteral("Default2:  %1(9004)").arg(QString::fromLatin1(BuildConfig::PresetAddress2)));
    QCOMPARE(GuiTest::child<QPushButton>(dlg, "OKBtn")->text(), QStringLiteral("接続"));
    QVERIFY(GuiTest::child<QPushButton>(dlg, "OKBtn")->isDefault());
    QCOMPARE(GuiTest::child<QPushButton>(dlg, "CancelBtn")->text(), QStringLiteral("キャンセル"));
    QCOMPARE(GuiTest::child<QPushButton>(dlg, "BtNetwork")->text(), QStringLiteral("ネットワーク接続..."));
    QCOMPARE(GuiTest::child<QPushButton>(dlg, "MnBtErr")->text(), QStringLiteral("再書込み設定..."));
    for (QSpinBox *e : {GuiTest::child<NumberEdit>(dlg, "Ed_CIP1"), GuiTest::child<NumberEdit>(dlg, "Ed_CIP2"), GuiTest::child<NumberEdit>(dlg, "Ed_CIP3"), GuiTest::child<NumberEdit>(dlg, "Ed_CIP4")})
        QVERIFY(e->minimum() == 0 && e->maximum() == 255);
    // The upper limit is 64000 and not 65535, so the highest port numbers can't be entered.
    for (QSpinBox *e : {GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum"), GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")})
        QVERIFY(e->minimum() == 0 && e->maximum() == 64000);

    // A longer list grows the grid.
    QList<AdapterEntry> many;
    for (int i = 1; i <= 6; ++i)
        many.append({ip("172.16.0.0") + std::uint32_t(i), ip("255.255.0.0")});
    TcpIpDialog big(para, false, many);
    QCOMPARE(GuiTest::child<QTableWidget>(big, "StringGrid1")->rowCount(), 6);
    QCOMPARE(GuiTest::child<QTableWidget>(big, "StringGrid1")->item(5, 0)->text(), QStringLiteral("172.16.0.6"));
}

void TstSettingsDialogs::tcpIpMatchedTarget()
{
    TcpIpParams para;
    para.ipAddress = QStringLiteral("172.16.5.20");
    para.clientPort = 4321;
    const QList<AdapterEntry> adapters{{ip("10.0.0.2"), ip("255.0.0.0")},
                                       {ip("172.16.5.7"), ip("255.255.255.0")},
                                       {ip("172.16.9.1"), ip("0.0.0.0")}};
    TcpIpDialog dlg(para, false, adapters);
    QVERIFY(rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 1));
    QVERIFY(!rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 0) && !rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 2));
    // The fields keep the stored target, ending in 20. The adapter's own address, ending in 7, is
    // proposed only when the target is empty.
    QCOMPARE(octets(dlg), QStringLiteral("172.16.5.20"));
    QCOMPARE(enabledOctets(dlg), QStringLiteral("---E"));
    QCOMPARE(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->value(), 4321);
    // The mode was left at its default, which is client, so the client port can be edited and the
    // server port can't.
    QVERIFY(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->isEnabled());
    QVERIFY(!GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")->isEnabled());
}

void TstSettingsDialogs::tcpIpRowClicks()
{
    TcpIpParams para;
    para.clientPort = 777;
    const QList<AdapterEntry> adapters{{ip("192.168.3.4"), ip("255.255.255.0")},
                                       {ip("10.20.30.40"), ip("255.255.0.0")}};
    TcpIpDialog dlg(para, false, adapters);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The click goes to the mask column, to show that a row can be picked by either of its cells.
    clickCell(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 1, 1);
    QVERIFY(rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 1));
    QVERIFY(!rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 0));
    QCOMPARE(octets(dlg), QStringLiteral("10.20.30.40"));
    QCOMPARE(enabledOctets(dlg), QStringLiteral("--EE"));
    QCOMPARE(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->value(), 777);

    // A row with no adapter behind it leaves everything as it is.
    GuiTest::child<NumberEdit>(dlg, "Ed_CIP4")->setValue(99);
    // Row 3 is padding, since the two adapters fill rows 0 and 1. The 99 typed just before is the
    // probe: if the click chose an adapter again, the field would go back to 40.
    clickCell(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 3, 0);
    QVERIFY(rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), 1));
    QCOMPARE(octets(dlg), QStringLiteral("10.20.30.99"));
    QCOMPARE(enabledOctets(dlg), QStringLiteral("--EE"));
    // params() reports the fields as they stand now, without OK having been pressed.
    QCOMPARE(dlg.params().ipAddress, QStringLiteral("10.20.30.99"));
}

void TstSettingsDialogs::tcpIpPresetsAndOk()
{
    TcpIpParams para;
    // Mode 1 is server and mode 0 is client, as the radio buttons here and the ipMode check at the
    // end show.
    para.ipMode = 1;
    para.serverPort = 5000;
    const std::uint32_t p1 = ip(BuildConfig::PresetAddress1);
    const AdapterEntry pc{(p1 & 0xFF000000u) | 0x00636201u, ip("255.255.255.0")}; // same first octet only
    TcpIpDialog dlg(para, false, {pc});
    QVERIFY(GuiTest::child<QRadioButton>(dlg, "RGIPModeServer")->isChecked());
    QVERIFY(GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")->isEnabled() && !GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->isEnabled());
    // Applying the presets forces client mode even though the dialog was opened as server, locks
    // the mode group and sets the client port to 10777.
    dlg.applyPresets();
    QVERIFY(GuiTest::child<QRadioButton>(dlg, "RGIPModeClient")->isChecked());
    QVERIFY(!GuiTest::child<QGroupBox>(dlg, "RGIPMode")->isEnabled());
    QVERIFY(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->isEnabled() && !GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")->isEnabled());
    QCOMPARE(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->value(), 10777);
    // The network part comes from the PC and the host octet from the preset: octet 0 is the top
    // byte, 99.98 is the PC's, and octet 3 replaces the PC's final 1.
    const QString expected =
        QStringLiteral("%1.99.98.%2").arg(TcpIpModel::octet(p1, 0)).arg(TcpIpModel::octet(p1, 3));
    QCOMPARE(octets(dlg), expected);

    // The presets lock the mode but not the port. A port typed after them must be the one that is
    // handed back.
    GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->setValue(12345);
    GuiTest::child<QPushButton>(dlg, "OKBtn")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    const TcpIpParams r = dlg.params();
    QCOMPARE(r.ipAddress, expected);
    QCOMPARE(r.clientPort, 12345);
    QCOMPARE(r.ipMode, 0);
    // The server port comes back unchanged, although its field was disabled by the switch to
    // client mode.
    QCOMPARE(r.serverPort, 5000);
}

void TstSettingsDialogs::tcpIpNoAdapters()
{
    TcpIpParams para;
    para.ipAddress = QStringLiteral("192.168.10.200");
    para.clientPort = 10777;
    TcpIpDialog dlg(para, false, {});
    QCOMPARE(octets(dlg), QStringLiteral("192.168.10.200"));
    // Without an adapter there is no mask to fix any octet, so all four stay open.
    QCOMPARE(enabledOctets(dlg), QStringLiteral("EEEE"));
    for (int r = 0; r < GuiTest::child<QTableWidget>(dlg, "StringGrid1")->rowCount(); ++r)
        QVERIFY(!rowIsAqua(GuiTest::child<QTableWidget>(dlg, "StringGrid1"), r));
    // The presets need a PC network to build an address from. With an empty adapter list they
    // leave the stored target alone.
    dlg.applyPresets();
    QCOMPARE(dlg.params().ipAddress, QStringLiteral("192.168.10.200"));
}

void TstSettingsDialogs::tcpIpModeAndNetworkButton()
{
    TcpIpParams para;
    int launched = 0;
    NetworkAccess network;
    // Replaces the action behind the network button with a counter, so the test doesn't depend on
    // the system's own settings window. The lambda holds a reference to launched, which is
    // declared before the dialog and so outlives it.
    network.openSettings = [&] { ++launched; };
    TcpIpDialog dlg(para, false, {{ip("192.168.3.4"), ip("255.255.255.0")}}, nullptr, network);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    GuiTest::child<QRadioButton>(dlg, "RGIPModeServer")->click();
    QVERIFY(GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")->isEnabled() && !GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->isEnabled());
    GuiTest::child<QRadioButton>(dlg, "RGIPModeClient")->click();
    QVERIFY(!GuiTest::child<NumberEdit>(dlg, "Ed_SPortNum")->isEnabled() && GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->isEnabled());

    const QString before = octets(dlg);
    GuiTest::child<QPushButton>(dlg, "BtNetwork")->click();
    QCOMPARE(launched, 1);
    // The button must leave the dialog open, with its fields and its adapter list as they were.
    QVERIFY(dlg.isVisible());
    QCOMPARE(octets(dlg), before);
    QCOMPARE(GuiTest::child<QTableWidget>(dlg, "StringGrid1")->item(0, 0)->text(), QStringLiteral("192.168.3.4"));
}

void TstSettingsDialogs::rewriteDialog()
{
    RewriteDialog err;
    QCOMPARE(err.windowTitle(), QStringLiteral("書き込みエラー時の設定"));
    QCOMPARE(GuiTest::child<QCheckBox>(err, "CBReWrite")->text(), QStringLiteral("再書き込みを行う"));
    QCOMPARE(GuiTest::child<QCheckBox>(err, "CBReWrite")->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(GuiTest::child<QPushButton>(err, "OKBtn")->text(), QStringLiteral("設定"));
    QCOMPARE(GuiTest::child<QPushButton>(err, "CancelBtn")->text(), QStringLiteral("キャンセル"));
    // split() keeps empty parts by default, so the blank line between the two sections counts as
    // an entry and the expected list needs its empty string.
    const QStringList memo = GuiTest::child<QPlainTextEdit>(err, "Memo1")->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected{
        QStringLiteral("書き込みに失敗した場合"),
        QStringLiteral("\u3000・上のチェックボックスにチェックをいれる"),
        QStringLiteral("\u3000・R/Wの電源を入れ直す"),
        QStringLiteral("\u3000・再度書き込みを行う"),
        QString(),
        QStringLiteral("ベリファイに失敗した場合"),
        QStringLiteral("\u3000・上のチェックボックスにチェックをいれない"),
        QStringLiteral("\u3000・R/Wの電源を入れ直す"),
        QStringLiteral("\u3000・再度書き込みを行う"),
    };
    QCOMPARE(memo, expected);

    TcpIpParams para;
    TcpIpDialog dlg(para, false, {});
    // Cancel with the box ticked: nothing changes.
    auto cancelled = answerModal<RewriteDialog>([](RewriteDialog *d) {
        GuiTest::child<QCheckBox>(*d, "CBReWrite")->setChecked(true);
        GuiTest::child<QPushButton>(*d, "CancelBtn")->click();
    });
    // This click doesn't return until the rewrite dialog has closed. The answer armed above runs
    // inside that wait, so without it the test would hang here.
    GuiTest::child<QPushButton>(dlg, "MnBtErr")->click();
    QVERIFY(*cancelled);
    QVERIFY(!dlg.rewriteMode());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定"));

    // OK with the box ticked: rewrite mode and the caption.
    bool startedUnchecked = false;
    auto confirmed = answerModal<RewriteDialog>([&](RewriteDialog *d) {
        // Read before the box is ticked: it shows that the tick from the cancelled dialog was not
        // carried over to this opening.
        startedUnchecked = !GuiTest::child<QCheckBox>(*d, "CBReWrite")->isChecked();
        GuiTest::child<QCheckBox>(*d, "CBReWrite")->setChecked(true);
        GuiTest::child<QPushButton>(*d, "OKBtn")->click();
    });
    GuiTest::child<QPushButton>(dlg, "MnBtErr")->click();
    QVERIFY(*confirmed);
    QVERIFY(startedUnchecked);
    QVERIFY(dlg.rewriteMode());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）"));

    // OK with the box cleared again: back to the plain caption.
    bool startedChecked = false;
    auto cleared = answerModal<RewriteDialog>([&](RewriteDialog *d) {
        // The dialog must open from the mode that the previous OK left behind, so the box starts
        // ticked this time.
        startedChecked = GuiTest::child<QCheckBox>(*d, "CBReWrite")->isChecked();
        GuiTest::child<QCheckBox>(*d, "CBReWrite")->setChecked(false);
        GuiTest::child<QPushButton>(*d, "OKBtn")->click();
    });
    GuiTest::child<QPushButton>(dlg, "MnBtErr")->click();
    QVERIFY(*cleared);
    QVERIFY(startedChecked);
    QVERIFY(!dlg.rewriteMode());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定"));
}

void TstSettingsDialogs::runTcpIpSettingsThroughTheView()
{
    // The handed-in adapter makes the proposed address the same on every machine, whatever network
    // the PC running the test has.
    MainWindow form(MainWindow::StartUp::NoSearch, GuiTest::withAdapters({{ip("203.0.113.9"), ip("255.255.255.0")}}));
    GuiView *view = form.view();

    // Rewrite mode switched inside, then the TCP/IP dialog cancelled: the
    // switch stays, the target does not change.
    TcpIpParams para;
    para.ipAddress = QStringLiteral("1.2.3.4");
    bool rewrite = false;
    auto answered = answerModal<TcpIpDialog>([](TcpIpDialog *d) {
        // The inner answer has to be armed before MnBtErr is clicked, because that click blocks
        // until the rewrite dialog is gone.
        answerModal<RewriteDialog>([d](RewriteDialog *e) {
            GuiTest::child<QCheckBox>(*e, "CBReWrite")->setChecked(true);
            GuiTest::child<QPushButton>(*e, "OKBtn")->click();
            // Cancel is queued and not clicked directly, so that the rewrite dialog can finish
            // closing and the outer dialog can take over the mode first. With d as the context,
            // the call is dropped if that dialog no longer exists.
            QTimer::singleShot(0, d, [d] { GuiTest::child<QPushButton>(*d, "CancelBtn")->click(); });
        });
        GuiTest::child<QPushButton>(*d, "MnBtErr")->click();
    });
    // The two results are separate: false means that the target was not confirmed and para is
    // untouched, yet rewrite is still written back.
    QVERIFY(!view->runTcpIpSettings(para, rewrite));
    QVERIFY(*answered);
    QVERIFY(rewrite);
    QCOMPARE(para.ipAddress, QStringLiteral("1.2.3.4"));

    // OK hands back the proposal: PC network, the host octet kept (no preset network), port 10777.
    para = TcpIpParams{};
    // The first half left this true. It has to be cleared, or the dialog would open in rewrite
    // mode with the longer caption.
    rewrite = false;
    QString caption;
    auto ok = answerModal<TcpIpDialog>([&](TcpIpDialog *d) {
        caption = d->windowTitle();
        GuiTest::child<QPushButton>(*d, "OKBtn")->click();
    });
    QVERIFY(view->runTcpIpSettings(para, rewrite));
    QVERIFY(*ok);
    QCOMPARE(caption, QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定"));
    QCOMPARE(para.ipAddress, QStringLiteral("203.0.113.9"));
    QCOMPARE(para.clientPort, 10777);
    QCOMPARE(para.ipMode, 0);
    QVERIFY(!rewrite);
}

void TstSettingsDialogs::configDefaultsShown()
{
    MainWindow form(MainWindow::StartUp::NoSearch);
    EnvironmentDialog dlg;
    // Fills the dialog from a copy of the settings of a new window, so the checks below cover both
    // the core's defaults and the way the dialog shows them.
    dlg.loadFrom(look(form).settings);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("環境設定"));
    QCOMPARE(GuiTest::child<QTabWidget>(dlg, "PageControl1")->count(), 2);
    QCOMPARE(GuiTest::child<QTabWidget>(dlg, "PageControl1")->tabText(0), QStringLiteral("マイコン設定"));
    QCOMPARE(GuiTest::child<QTabWidget>(dlg, "PageControl1")->tabText(1), QStringLiteral("プログラム設定"));
    QStringList cpuItems;
    for (int i = 0; i < GuiTest::child<QComboBox>(dlg, "CBSelCPU")->count(); ++i)
        cpuItems << GuiTest::child<QComboBox>(dlg, "CBSelCPU")->itemText(i);
    QCOMPARE(cpuItems, (QStringList{"RX630", "RX63T", "RX231"}));
    QStringList romItems;
    for (int i = 0; i < GuiTest::child<QComboBox>(dlg, "CBRomSize")->count(); ++i)
        romItems << GuiTest::child<QComboBox>(dlg, "CBRomSize")->itemText(i);
    // The order matters as much as the names, because the ROM size is stored as the position in
    // this list: 256K is 11 and 512K is 14.
    QCOMPARE(romItems, (QStringList{"4K", "8K", "12K", "16K", "24K", "32K", "48K", "64K", "96K", "128K", "192K",
                                    "256K", "320K", "384K", "512K", "768K", "1M", "1.5M", "2M"}));
    QStringList speeds;
    for (QRadioButton *b : GuiTest::child<QGroupBox>(dlg, "RGProgSpeed")->findChildren<QRadioButton *>())
        speeds << b->text();
    QCOMPARE(speeds, (QStringList{"9600bps", "19.2kbps", "38.4kbps", "56.7kbps", "115.2kbps"}));
    QCOMPARE(GuiTest::child<QGroupBox>(dlg, "RGProgSpeed")->title(), QStringLiteral("R/Wスピード"));
    QCOMPARE(GuiTest::child<QCheckBox>(dlg, "CBInitScanMode")->text(), QStringLiteral("初期化（ScanMode\u3000G480WT）"));
    // The box must sit directly in its group box. With another widget in between, the cast would
    // give null and the title call would crash.
    QCOMPARE(qobject_cast<QGroupBox *>(GuiTest::child<QCheckBox>(dlg, "CBInit")->parentWidget())->title(), QStringLiteral("User\u3000Bootモード時"));

    // The defaults.
    QCOMPARE(GuiTest::child<QComboBox>(dlg, "CBSelCPU")->currentText(), QStringLiteral("RX231"));
    QCOMPARE(GuiTest::child<QComboBox>(dlg, "CBRomSize")->currentText(), QStringLiteral("256K"));
    QCOMPARE(GuiTest::child<QDoubleSpinBox>(dlg, "EdFreq")->text(), QStringLiteral("13.56"));
    QCOMPARE(GuiTest::child<QDoubleSpinBox>(dlg, "EdFreq")->decimals(), 2);
    QCOMPARE(GuiTest::child<QSpinBox>(dlg, "EdTeibai1")->value(), 4);
    QCOMPARE(GuiTest::child<QSpinBox>(dlg, "EdTeibai2")->value(), 2);
    QCOMPARE(GuiTest::child<QSpinBox>(dlg, "EdSpeed")->value(), 115200);
    QCOMPARE(GuiTest::child<QSpinBox>(dlg, "EdResTime")->value(), 1000);
    QCOMPARE(dlg.progSpeedIndex(), 4);
    for (QCheckBox *c : {GuiTest::child<QCheckBox>(dlg, "CBDispDebugInfo"), GuiTest::child<QCheckBox>(dlg, "CBDispTxInfo"), GuiTest::child<QCheckBox>(dlg, "CBDispRecInfo"), GuiTest::child<QCheckBox>(dlg, "CBInit"), GuiTest::child<QCheckBox>(dlg, "CBInitScanMode")})
        QVERIFY(!c->isChecked());
}

void TstSettingsDialogs::configOkStoresInOrder()
{
    MainWindow form(MainWindow::StartUp::NoSearch);
    const CoreLook before = look(form);

    // Confirming unchanged keeps 13.56 exactly.
    auto unchanged = answerModal<EnvironmentDialog>([](EnvironmentDialog *d) { d->accept(); });
    form.editSettings();
    // The answer may still be pending when editSettings() returns, so the test polls for it. It
    // then waits for idle(), so that the settings are read only after the confirmed values have
    // been stored.
    QTRY_VERIFY(*unchanged);
    QTRY_VERIFY(form.idle());
    CoreLook now = look(form);
    // The record is packed: read its fields by value, never by reference.
    QCOMPARE(float(now.settings.env.freq), 1356 / 100.0f);

    auto changed = answerModal<EnvironmentDialog>([](EnvironmentDialog *d) {
        d->setProgSpeedIndex(1);
        GuiTest::child<QCheckBox>(*d, "CBDispDebugInfo")->setChecked(true);
        GuiTest::child<QCheckBox>(*d, "CBDispRecInfo")->setChecked(true);
        GuiTest::child<QDoubleSpinBox>(*d, "EdFreq")->setValue(12.5);
        // The field is stored in 8 bits, so 260 - 256 = 4 is what the check of teibai1 expects.
        GuiTest::child<QSpinBox>(*d, "EdTeibai1")->setValue(260); // truncated to 8 bits
        GuiTest::child<QSpinBox>(*d, "EdTeibai2")->setValue(8);
        // This speed is stored apart from the speed button chosen above: bpsSpeed becomes 57600
        // while bpsMode becomes 1.
        GuiTest::child<QSpinBox>(*d, "EdSpeed")->setValue(57600);
        GuiTest::child<QSpinBox>(*d, "EdResTime")->setValue(250);
        GuiTest::child<QCheckBox>(*d, "CBInit")->setChecked(true);
        GuiTest::child<QComboBox>(*d, "CBSelCPU")->setCurrentIndex(0); // RX630
        GuiTest::child<QComboBox>(*d, "CBRomSize")->setCurrentIndex(14); // 512K
        d->accept();
    });
    form.editSettings();
    QTRY_VERIFY(*changed);
    QTRY_VERIFY(form.idle());
    now = look(form);
    const EnvironmentSettings &s = now.settings.env;
    // The casts here and below copy the packed fields, because QCOMPARE takes its arguments by
    // reference.
    QCOMPARE(int(s.bpsMode), 1);
    QCOMPARE(float(s.freq), 12.5f);
    QCOMPARE(int(s.teibai1), 4);
    QCOMPARE(int(s.teibai2), 8);
    QCOMPARE(int(s.bpsSpeed), 57600);
    QCOMPARE(int(s.cpuType), int(CpuRX630));
    QCOMPARE(int(s.romSize), 14);
    QCOMPARE(now.settings.resWaitTime, 250);
    QVERIFY(now.settings.init);
    QVERIFY(!now.settings.initScanMode);
    // The transmit box was not touched, so its flag must stay off between the two that were set. A
    // mix-up of the three boxes would show here.
    QVERIFY(now.settings.display.debug && !now.settings.display.transmit && now.settings.display.receive);
    // The module reads the core's flags and record: its device follows the
    // new MCU, and the image the new ROM size.
    QCOMPARE(now.deviceCode, QByteArray(deviceCodeFor(CpuRX630)));
    QCOMPARE(now.userAreaStart, userAreaStartFor(14));
    QVERIFY(now.userAreaStart != before.userAreaStart);
    // The buffer follows the ROM size (new bytes 0xFF), so nothing reads past it.
    QCOMPARE(now.imageSize, qint64(0x100000000LL - now.userAreaStart));
    // The user area reaches up to the 4 GiB mark, so the image size is 0x100000000 minus its
    // start. A start of 0xFFF80000, for example, gives 0x80000 bytes, or 512K. This last check
    // makes sure that the buffer really changed its size.
    QVERIFY(now.imageSize != before.imageSize);

    // The dialog opens with what was stored.
    QString freqShown;
    // Starts at -1 because 0 is the expected answer; otherwise the final check would pass without
    // the combo box having been read.
    int cpuShown = -1;
    auto reopened = answerModal<EnvironmentDialog>([&](EnvironmentDialog *d) {
        freqShown = GuiTest::child<QDoubleSpinBox>(*d, "EdFreq")->text();
        cpuShown = GuiTest::child<QComboBox>(*d, "CBSelCPU")->currentIndex();
        d->reject();
    });
    form.editSettings();
    QTRY_VERIFY(*reopened);
    QTRY_VERIFY(form.idle());
    QCOMPARE(freqShown, QStringLiteral("12.50"));
    QCOMPARE(cpuShown, 0);
}

void TstSettingsDialogs::configCancelChangesNothing()
{
    MainWindow form(MainWindow::StartUp::NoSearch);
    const CoreLook before = look(form);
    auto cancelled = answerModal<EnvironmentDialog>([](EnvironmentDialog *d) {
        // Each value entered here differs from its default, so anything that slipped through on
        // Cancel would show up below.
        d->setProgSpeedIndex(0);
        GuiTest::child<QCheckBox>(*d, "CBDispDebugInfo")->setChecked(true);
        GuiTest::child<QDoubleSpinBox>(*d, "EdFreq")->setValue(20);
        GuiTest::child<QSpinBox>(*d, "EdResTime")->setValue(5);
        GuiTest::child<QComboBox>(*d, "CBSelCPU")->setCurrentIndex(1);
        GuiTest::child<QComboBox>(*d, "CBRomSize")->setCurrentIndex(0);
        d->reject();
    });
    form.editSettings();
    QTRY_VERIFY(*cancelled);
    QTRY_VERIFY(form.idle());
    const CoreLook after = look(form);
    // The record is packed and so has no padding, which makes a comparison byte by byte
    // meaningful.
    QVERIFY(std::memcmp(&after.settings.env, &before.settings.env, sizeof(EnvironmentSettings)) == 0);
    // The wait time and the display flags lie outside the record compared above, so they need
    // checks of their own.
    QCOMPARE(after.settings.resWaitTime, 1000);
    QVERIFY(!after.settings.display.debug);
    // Had ROM size 0 been applied, the user area would start elsewhere. The same start shows that
    // the cancelled choice did not reach the image.
    QCOMPARE(after.userAreaStart, before.userAreaStart);
}

// The test class with its Q_OBJECT is defined in this .cpp, so the moc output has to be included
// here, after the class.
ZP4_TEST_MAIN(TstSettingsDialogs)
#include "tst_settingsdialogs.moc"
