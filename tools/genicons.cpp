// Writes the program icon as <dir>/<size>x<size>/apps/zp4update.png for
// each size given: the hicolor theme files the package installs. Uses the
// window's own drawing, so the menu and the window show the same picture.
#include "appicons.h"

#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zp4_genicons DIR SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 512) {
            std::fprintf(stderr, "zp4_genicons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/zp4update.png");
        if (!QDir().mkpath(dir) || !AppIcons::programImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "zp4_genicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
