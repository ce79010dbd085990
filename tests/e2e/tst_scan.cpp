// zp4update --scan in a network of the test's own (10.77.1.0/24 behind a veth
// pair): it finds exactly the two simulated X-Ports, prints them sorted by
// address in lines and as JSON, and exits 1 with a note when nothing answers.
// A host that answers from hundreds of made-up addresses gets a bounded list
// and notes on stderr.

#include "processrun.h"
#include "scannetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "testmain.h"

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

    // One host answering from 1,600 made-up addresses, with a terminal
    // escape as its ID: at most 1,024 lines, each a clean targets-file line,
    // and stderr says what was left out and that one MAC answered for all.
    void floodIsBounded()
    {
        net.stopXPorts();
        QString why;
        QVERIFY2(scannet::ip({"addr", "add", "10.78.0.1/20", "dev", "scan0"}, &why), qPrintable(why));
        QVERIFY2(scannet::ip({"-n", net.name(), "addr", "add", "10.78.0.2/20", "dev", "scan1"}, &why), qPrintable(why));
        const qint64 flood = net.startFlood(QStringLiteral("10.78.0.1"), QStringLiteral("10.78.1.1"), 1600, "\x1b[");
        QVERIFY(flood > 0);
        const Run r = scan();
        const Run j = scan({"--json"});
        net.stopFlood(flood);
        scannet::ip({"addr", "del", "10.78.0.1/20", "dev", "scan0"});

        QCOMPARE(r.exitCode, 0);
        QStringList lines = r.out.split('\n');
        QCOMPARE(lines.takeLast(), QString());
        QVERIFY2(lines.size() <= 1024, qPrintable(QString::number(lines.size())));
        static const QRegularExpression line(R"(^10\.78\.([0-9]+)\.([0-9]+) +02-5A-50-34-01-15  \\x1B\[  6\.8$)");
        int previous = -1;
        for (const QString &l : lines) {
            const QRegularExpressionMatch m = line.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            const int host = m.captured(1).toInt() * 256 + m.captured(2).toInt();
            QVERIFY(host > previous); // sorted, each once
            previous = host;
        }
        // The bound shows only when more than 1,024 answers arrive inside
        // the scan's one-second window, which a loaded machine's flooder
        // may not manage: then nothing may be said to be left out.
        if (lines.size() < 1024) {
            QVERIFY2(!r.err.contains(QLatin1String("more X-Port")), qPrintable(r.err));
            QSKIP(qPrintable(QStringLiteral("only %1 answers arrived inside the scan's window on this machine, "
                                            "so the 1,024-line bound was not reached")
                                 .arg(lines.size())));
        }
        // How many answered depends on what the socket kept; that some were
        // left out and why does not.
        static const QRegularExpression notes(
            R"(^zp4update: [0-9]+ more X-Port\(s\) answered; only the 1024 lowest addresses are listed\n)"
            R"(zp4update: MAC 02-5A-50-34-01-15 answered from [0-9]+ addresses \(one X-Port under several )"
            R"(addresses, or a copied MAC\)\n$)");
        QVERIFY2(notes.match(r.err).hasMatch(), qPrintable(r.err));

        QCOMPARE(j.exitCode, 0);
        const QJsonArray found = QJsonDocument::fromJson(j.out.toUtf8()).array();
        QVERIFY2(found.size() <= 1024, qPrintable(QString::number(found.size())));
        if (found.size() < 1024)
            QSKIP(qPrintable(QStringLiteral("only %1 answers arrived inside the second scan's window on this machine")
                                 .arg(found.size())));
        QCOMPARE(found[0].toObject()["id"].toString(), QString("\x1b[")); // the true text
    }
};

ZP4_TEST_CUSTOM_MAIN(argc, argv)
{
    if (!scannet::EnterOwnNetwork(&ownNetworkProblem))
        std::fprintf(stderr, "scan: %s\n", qPrintable(ownNetworkProblem));
    QCoreApplication app(argc, argv);
    ScanTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_scan.moc"
