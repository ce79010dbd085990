#include "cli/scanmain.h"

#include "core/xport/xportscanner.h"

#include <QCoreApplication>

#include <cstdio>

int runScan(bool json, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<ScanNetwork> networks = XPortScanner::networksOf(TcpIpModel::listAdapters());
    XPortScanner scanner(networks);
    QString error;
    const QList<XPortFound> found = scanner.run(XPortScanner::DefaultWaitMs, &error);
    if (json)
        std::fputs(XPortScanner::formatJson(found).constData(), stdout);
    else
        std::fputs(XPortScanner::formatLines(found).toUtf8().constData(), stdout);
    std::fflush(stdout);
    for (const QString &note : scanner.notes())
        std::fprintf(stderr, "zp4update: %s\n", note.toUtf8().constData());
    if (!found.isEmpty())
        return 0;
    if (!error.isEmpty())
        std::fprintf(stderr, "zp4update: nothing sent: %s\n", error.toUtf8().constData());
    std::fprintf(stderr, "zp4update: no X-Port answered on %lld network(s)\n", static_cast<long long>(networks.size()));
    return 1;
}
