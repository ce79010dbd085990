// Writes the program icon, drawn by the window's own code so that the menu,
// the executable and the window show the same picture:
//   zp4_genicons DIR SIZE...        DIR/<size>x<size>/apps/zp4update.png each
//                                   (the hicolor theme files the package installs)
//   zp4_genicons --ico FILE SIZE... one Windows icon file holding every size
#include "gui/appicons.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace {

bool parseSizes(int argc, char **argv, int first, QList<int> &sizes)
{
    for (int i = first; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // An .ico entry stores its size in one byte (0 standing for 256).
        if (size < 16 || size > 256) {
            std::fprintf(stderr, "zp4_genicons: bad size %s\n", argv[i]);
            return false;
        }
        sizes.append(size);
    }
    return !sizes.isEmpty();
}

void putLe16(QByteArray &out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void putLe32(QByteArray &out, qint64 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xff));
}

// The .ico container with PNG-compressed entries (read by Windows Vista and
// later, and by the resource compiler as it is).
int writeIco(const QString &file, const QList<int> &sizes)
{
    QList<QByteArray> pngs;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!AppIcons::programImage(size).save(&buffer, "PNG")) {
            std::fprintf(stderr, "zp4_genicons: cannot draw the %d px icon\n", size);
            return 1;
        }
        pngs.append(png);
    }
    QByteArray out;
    putLe16(out, 0);             // reserved
    putLe16(out, 1);             // an icon, not a cursor
    putLe16(out, int(sizes.size()));
    qint64 offset = 6 + 16 * sizes.size();
    for (int i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i] == 256 ? 0 : sizes[i];
        out.append(char(size));  // width
        out.append(char(size));  // height
        out.append(char(0));     // no palette
        out.append(char(0));     // reserved
        putLe16(out, 1);         // colour planes
        putLe16(out, 32);        // bits per pixel
        putLe32(out, pngs[i].size());
        putLe32(out, offset);
        offset += pngs[i].size();
    }
    for (const QByteArray &png : pngs)
        out.append(png);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size() || !f.flush()) {
        std::fprintf(stderr, "zp4_genicons: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool ico = argc > 1 && QByteArray(argv[1]) == "--ico";
    const int first = ico ? 3 : 2;
    QList<int> sizes;
    if (argc <= first || !parseSizes(argc, argv, first, sizes)) {
        std::fprintf(stderr, "usage: zp4_genicons DIR SIZE...\n       zp4_genicons --ico FILE SIZE...\n");
        return 2;
    }
    if (ico)
        return writeIco(QString::fromLocal8Bit(argv[2]), sizes);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : sizes) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/zp4update.png");
        if (!QDir().mkpath(dir) || !AppIcons::programImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "zp4_genicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
