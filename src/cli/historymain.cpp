#include "cli/historymain.h"

#include "fleet/historyentry.h"
#include "fleet/historyformat.h"
#include "history/updatehistory.h"
#include "core/text/displaytext.h"

#include <QCoreApplication>

#include <cstdio>

int runHistory(const HistoryQueryOptions &options, const QString &location, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString where = location.isEmpty() ? defaultHistoryLocation() : location;
    // The store's reasons name the location themselves (without secrets).
    QString error;
    // Nothing recorded yet: no records, and no file made for them.
    const bool missing = historyFileMissing(where);
    // Opened for reading: a look changes nothing there, and a file the user
    // may only read is read.
    std::unique_ptr<HistoryStore> store = missing ? nullptr : HistoryStore::openForReading(where, &error);
    if (!store && !missing) {
        std::fprintf(stderr, "zp4update: history: %s\n", DisplayText::sanitize(error).toUtf8().constData());
        return 2;
    }
    HistoryFilter filter;
    filter.since = options.since;
    filter.mac = options.mac;
    filter.address = options.address;
    filter.verdict = options.verdict;
    filter.latestPerMac = options.latestPerMac;
    QList<HistoryRecord> records;
    if (store && !store->query(filter, &records, &error)) {
        std::fprintf(stderr, "zp4update: history: %s\n", DisplayText::sanitize(error).toUtf8().constData());
        return 2;
    }
    switch (options.format) {
    case HistoryQueryOptions::Format::Json:
        std::fputs(HistoryFormat::json(records).constData(), stdout);
        break;
    case HistoryQueryOptions::Format::Csv:
    {
        const QByteArray text = HistoryFormat::csv(records);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    }
        break;
    case HistoryQueryOptions::Format::Table:
        if (!records.isEmpty())
            std::fputs(HistoryFormat::table(records).toUtf8().constData(), stdout);
        break;
    }
    std::fflush(stdout);
    if (records.isEmpty())
        std::fprintf(stderr, "zp4update: history: no records in %s\n",
                     DisplayText::sanitize(historyLocationText(where)).toUtf8().constData());
    return 0;
}
