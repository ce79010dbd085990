// zp4update --scan in a network of the test's own (10.77.1.0/24 behind a veth
// pair): it finds exactly the two simulated X-Ports, prints them sorted by
// address in lines and as JSON, and exits 1 with a note when nothing answers.

#include "processrun.h"
#include "scannetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QString appExe() { return QString::fromLocal8Bit(qgetenv("ZP4_APP_EXE")); }
QString simExe() { return QString::fromLocal8Bit(qgetenv("ZP4_SIM_EXE")); }

using Run = ProcessRun;

Run scan(const QStringList &extra = {}) { return RunToEnd(appExe(), QStringList{"--scan"} + extra); }

QString ownNetworkProblem;

} // namespace

class ScanTest : public QObject {
    Q_OBJECT
    scannet::Network net{QStringLiteral("10.77.1")};

private slots:
    void initTestCase()
    {
        if (!ownNetworkProblem.isEmpty())
            QSKIP(qPrintable("no network namespace: " + ownNetworkProblem));
        QString why;
        if (!net.setUp({22, 21}, &why))
            QSKIP(qPrintable("no network namespace: " + why));
    }
    void cleanupTestCase() { net.tearDown(); }

    void findsExactlyTheSimulatedXPorts()
    {
        QString why;
        // Started in the opposite order of their addresses: the list is sorted.
        QVERIFY2(net.startXPort(simExe(), 22, &why), qPrintable(why));
        QVERIFY2(net.startXPort(simExe(), 21, &why), qPrintable(why));

        const Run r = scan();
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QString("10.77.1.21       02-5A-50-34-01-15  XP  6.8\n"
                                "10.77.1.22       02-5A-50-34-01-16  XP  6.8\n"));

        const Run j = scan({"--json"});
        QCOMPARE(j.exitCode, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(j.out.toUtf8(), &error);
        QVERIFY2(doc.isArray(), qPrintable(error.errorString()));
        const QJsonArray found = doc.array();
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].toObject(), (QJsonObject{{"address", "10.77.1.21"}, {"mac", "02-5A-50-34-01-15"},
                                                   {"id", "XP"}, {"firmware", "6.8"}}));
        QCOMPARE(found[1].toObject()["address"].toString(), QString("10.77.1.22"));
        QCOMPARE(found[1].toObject()["mac"].toString(), QString("02-5A-50-34-01-16"));
    }

    void nothingAnswers()
    {
        net.stopXPorts();
        const Run r = scan();
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, QString("zp4update: no X-Port answered on 1 network(s)\n"));
        const Run j = scan({"--json"});
        QCOMPARE(j.exitCode, 1);
        QCOMPARE(QJsonDocument::fromJson(j.out.toUtf8()).array().size(), 0);
    }
};

int main(int argc, char **argv)
{
    if (!scannet::EnterOwnNetwork(&ownNetworkProblem))
        std::fprintf(stderr, "scan: %s\n", qPrintable(ownNetworkProblem));
    QCoreApplication app(argc, argv);
    ScanTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_scan.moc"
