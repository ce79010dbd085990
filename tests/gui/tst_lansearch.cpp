// The TCP/IP dialog's LAN search, offscreen, against two simulated X-Ports in
// a network of the test's own (10.77.2.0/24 behind a veth pair): the button
// sits beside the others without moving them, the search lists both X-Ports,
// and picking one fills the address and the first preset's port.

#include "buildconfig.h"
#include "guitesthelpers.h"
#include "gui/settings/lansearchdlg.h"
#include "scannetwork.h"
#include "gui/settings/tcpipdialog.h"

#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>
#include "testmain.h"

using GuiTest::ip;

namespace {

QString simExe() { return QString::fromLocal8Bit(qgetenv("ZP4_SIM_EXE")); }
QString ownNetworkProblem;

QString octets(const TcpIpDialog &d)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP1")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP2")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP3")->value())
        .arg(GuiTest::child<NumberEdit>(d, "Ed_CIP4")->value());
}

// Answers the next search dialog once its search has ended. The answer runs
// from a timer of its own, so the dialog's event loop (and the search in it)
// is never held up by the test.
std::shared_ptr<bool> whenSearched(std::function<void(LanSearchDlg *)> answer)
{
    auto done = std::make_shared<bool>(false);
    GuiTest::answerModal<LanSearchDlg>([done, answer](LanSearchDlg *search) {
        auto *poll = new QTimer(search);
        QObject::connect(poll, &QTimer::timeout, search, [search, poll, done, answer] {
            if (GuiTest::child<QLabel>(*search, "StatusLabel")->text() == QStringLiteral("X-Portを検索しています..."))
                return;
            poll->stop();
            *done = true;
            answer(search);
        });
        poll->start(20);
    });
    return done;
}

} // namespace

class TstLanSearch : public QObject {
    Q_OBJECT
    scannet::Network net{QStringLiteral("10.77.2")};
    const QList<AdapterEntry> adapters{{ip("10.77.2.1"), ip("255.255.255.0")}};

private slots:
    void cleanupTestCase() { net.tearDown(); }

    void buttonBesideTheOthers()
    {
        TcpIpDialog dlg(TcpIpParams(), false, adapters);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QPushButton *lan = dlg.findChild<QPushButton *>("LanSearchButton");
        QVERIFY(lan);
        QCOMPARE(lan->text(), QStringLiteral("LAN検索..."));
        QVERIFY(!lan->autoDefault());
        // In the target group, on the port's row, right of the port field.
        QCOMPARE(lan->parentWidget(), GuiTest::child<QGroupBox>(dlg, "GroupBox1"));
        QCOMPARE(lan->geometry().center().y(), GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->geometry().center().y());
        QVERIFY(lan->x() > GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->geometry().right());
        // The same dialog without the new button: nothing else moves or
        // grows, and the dialog keeps its size.
        QList<QWidget *> others;
        for (QWidget *w : dlg.findChildren<QWidget *>())
            if (w != lan && w->isVisibleTo(&dlg) && w->window() == &dlg)
                others << w;
        QList<QRect> with;
        for (QWidget *w : others) {
            with << QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size());
            if (w->parentWidget() == lan->parentWidget()) // its neighbours in the group
                QVERIFY2(!w->geometry().intersects(lan->geometry()), qPrintable(w->objectName()));
        }
        const QSize hint = dlg.sizeHint();
        lan->hide();
        dlg.layout()->activate();
        GuiTest::child<QGroupBox>(dlg, "GroupBox1")->layout()->activate();
        QCOMPARE(dlg.sizeHint(), hint);
        for (int i = 0; i < others.size(); ++i)
            QCOMPARE(QRect(others[i]->mapTo(&dlg, QPoint(0, 0)), others[i]->size()), with[i]);
        lan->show();
        QVERIFY(GuiTest::clippedTexts(&dlg).isEmpty());
    }

    void searchAndPick()
    {
        if (!ownNetworkProblem.isEmpty())
            QSKIP(qPrintable("no network namespace: " + ownNetworkProblem));
        QString why;
        if (!net.setUp({31, 32}, &why))
            QSKIP(qPrintable("no network namespace: " + why));
        QVERIFY2(net.startXPort(simExe(), 32, &why), qPrintable(why));
        QVERIFY2(net.startXPort(simExe(), 31, &why), qPrintable(why));

        TcpIpParams para;
        para.clientPort = 9004;
        para.ipMode = 1;
        TcpIpDialog dlg(para, false, adapters);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        QStringList rows;
        QString status;
        bool pickable = false;
        auto picked = whenSearched([&](LanSearchDlg *search) {
            status = GuiTest::child<QLabel>(*search, "StatusLabel")->text();
            for (int r = 0; r < GuiTest::child<QTableWidget>(*search, "FoundList")->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < 4; ++c)
                    cells << GuiTest::child<QTableWidget>(*search, "FoundList")->item(r, c)->text();
                rows << cells.join(' ');
            }
            GuiTest::child<QTableWidget>(*search, "FoundList")->selectRow(1);
            pickable = GuiTest::child<QPushButton>(*search, "PickBtn")->isEnabled();
            GuiTest::child<QPushButton>(*search, "PickBtn")->click();
        });
        GuiTest::child<QPushButton>(dlg, "LanSearchButton")->click(); // returns once the search dialog closed
        QVERIFY(*picked);
        QCOMPARE(rows, (QStringList{"10.77.2.31 02-5A-50-34-02-1F XP 6.8", "10.77.2.32 02-5A-50-34-02-20 XP 6.8"}));
        QCOMPARE(status, QStringLiteral("2台のX-Portが見つかりました。"));
        QVERIFY(pickable);
        QCOMPARE(octets(dlg), QString("10.77.2.32"));
        QCOMPARE(GuiTest::child<NumberEdit>(dlg, "Ed_CPortNum")->value(), BuildConfig::PresetPort1);
        QVERIFY(GuiTest::child<QRadioButton>(dlg, "RGIPModeClient")->isChecked());
        GuiTest::child<QPushButton>(dlg, "OKBtn")->click();
        QCOMPARE(dlg.params().ipAddress, QString("10.77.2.32"));
        QCOMPARE(dlg.params().clientPort, BuildConfig::PresetPort1);
        QCOMPARE(dlg.params().ipMode, 0);

        // Cancelled, or nothing found: the fields stay as they are.
        net.stopXPorts();
        auto none = whenSearched([&](LanSearchDlg *search) {
            status = GuiTest::child<QLabel>(*search, "StatusLabel")->text();
            pickable = GuiTest::child<QPushButton>(*search, "PickBtn")->isEnabled();
            GuiTest::child<QPushButton>(*search, "CancelBtn")->click();
        });
        GuiTest::child<QPushButton>(dlg, "LanSearchButton")->click();
        QVERIFY(*none);
        QCOMPARE(status, QStringLiteral("X-Portは見つかりませんでした。"));
        QVERIFY(!pickable);
        QCOMPARE(octets(dlg), QString("10.77.2.32"));
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    if (!scannet::EnterOwnNetwork(&ownNetworkProblem))
        std::fprintf(stderr, "lansearch: %s\n", qPrintable(ownNetworkProblem));
    QApplication app(argc, argv);
    TstLanSearch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lansearch.moc"
