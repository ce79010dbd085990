// Targets file benchmark: writes a file of N distinct addresses (some of
// them zero-padded, as production lists often are), then reads, parses and
// checks it for duplicates as --targets does. Prints the time and the size.
//
// usage: bench_targetsbench [lines]   (default 100000; more than fit in the
// 1 MiB cap are cut to what fits)

#include "fleet/targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int wanted = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QByteArray text;
    int lines = 0;
    for (int i = 0; i < wanted; ++i) {
        // Short lines ("1.23.45.6"), so that 100,000 fit in the size cap;
        // every tenth zero-padded.
        char line[32];
        const int b = (i / 1000) % 100, c = (i / 10) % 100, d = i % 10 + 1, a = 1 + i / 100000;
        const int n = std::snprintf(line, sizeof line, i % 10 ? "%d.%d.%d.%d\n" : "%d.%03d.%d.%d\n", a, b, c, d);
        if (text.size() + n > MaxTargetsFileSize)
            break;
        text.append(line, n);
        ++lines;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("targets.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return 1;
    f.close();

    QElapsedTimer clock;
    clock.start();
    QList<BatchTarget> listed, all;
    QString why;
    if (!readTargetsFile(path, 10777, &listed, &why)) {
        std::fprintf(stderr, "targetsbench: %s\n", qPrintable(why));
        return 1;
    }
    const qint64 readMs = clock.restart();
    if (!addTargets(&all, listed, &why)) {
        std::fprintf(stderr, "targetsbench: %s\n", qPrintable(why));
        return 1;
    }
    const qint64 checkMs = clock.elapsed();
    std::printf("targets file: %d lines, %lld bytes: read and parsed in %lld ms, duplicates checked in %lld ms "
                "(%lld targets)\n",
                lines, static_cast<long long>(text.size()), static_cast<long long>(readMs),
                static_cast<long long>(checkMs), static_cast<long long>(all.size()));
    return 0;
}
