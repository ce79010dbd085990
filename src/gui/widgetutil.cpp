/*
 * Builds fonts from lists of preferred faces, shrinks a font until its text fits, and places
 * windows on the screen. The font functions differ in their face lists and hints and share one
 * helper that drops the faces not installed. The two placement functions share the helpers for the
 * screen's free area and a window's outer size, and leave the window where it is when no screen
 * area is known.
 */
#include "gui/widgetutil.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace WidgetUtil {

namespace {
QFont withFamilies(const QStringList &families, QFont::StyleHint hint, int pixelSize)
{
    // Only faces that are there: a missing first face (the layout's Windows
    // faces elsewhere) leaves the choice for Japanese text to the system's
    // fallback, which may take a different face from one line to the next.
    QStringList present;
    for (const QString &family : families)
        if (QFontDatabase::hasFamily(family))
            present << family;
    QFont f;
    // The order of the list is the order of preference. With none of the faces installed the full
    // list is kept, and the style hint guides the system's substitute.
    f.setFamilies(present.isEmpty() ? families : present);
    f.setStyleHint(hint);
    // A size of 0 keeps the default size, for applicationFont(), which sets its own afterwards.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}

QRect availableArea(const QWidget *window)
{
    // Falls back to the primary screen; without any screen the result is an empty rectangle, which
    // callers must check for.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The window's outer size: before it is first shown the frame is unknown,
// so the anchor's frame stands in for it.
QSize outerSize(const QWidget *window, const QWidget *like)
{
    if (window->isVisible())
        return window->frameGeometry().size();
    // The difference between the anchor's outer and inner size is its frame: 816 x 639 outside and
    // 800 x 600 inside give 16 x 39 to add to the window.
    const QSize frame = like ? like->frameGeometry().size() - like->geometry().size() : QSize();
    return window->size() + frame;
}
} // namespace

QFont applicationFont()
{
    const QFont system = QGuiApplication::font();
    QFont f = withFamilies({QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic"),
                            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                            QStringLiteral("IPAGothic")},
                           QFont::SansSerif, 0);
    // A font sized in pixels reports a point size of -1, so the size is copied in whichever unit
    // the system font uses.
    if (system.pointSizeF() > 0)
        f.setPointSizeF(system.pointSizeF());
    else
        f.setPixelSize(system.pixelSize());
    return f;
}

QFont uiFont(int pixelSize)
{
    return withFamilies({QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                         QStringLiteral("Noto Sans JP")},
                        QFont::SansSerif, pixelSize);
}

QFont monoGothicFont(int pixelSize)
{
    return withFamilies({QStringLiteral("MS Gothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                         QStringLiteral("Noto Sans CJK JP")},
                        QFont::SansSerif, pixelSize);
}

QFont minchoFont(int pixelSize)
{
    return withFamilies({QStringLiteral("MS Mincho"), QStringLiteral("IPAMincho"), QStringLiteral("Noto Serif CJK JP"),
                         QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Noto Sans CJK JP")},
                        QFont::Serif, pixelSize);
}

QFont logFont(int pixelSize)
{
    QFont f = withFamilies({QStringLiteral("MS Mincho"), QStringLiteral("IPAMincho"),
                            QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic")},
                           QFont::TypeWriter, pixelSize);
    // The style hint only matters when a face is substituted; this asks for fixed pitch in the
    // font request itself.
    f.setFixedPitch(true);
    return f;
}

QFont fittedFont(const QFont &font, const QString &text, int width)
{
    QFont f = font;
    // The size is lowered in the unit the font was given in, since pixelSize() is -1 for a font
    // sized in points.
    const bool pixels = f.pixelSize() > 0;
    int size = pixels ? f.pixelSize() : f.pointSize();
    // Stops at 6 even if the text is still too wide, so the result may not fit. A font that starts
    // at 6 or less is returned unchanged.
    while (size > 6 && QFontMetrics(f).horizontalAdvance(text) > width) {
        --size;
        if (pixels)
            f.setPixelSize(size);
        else
            f.setPointSize(size);
    }
    return f;
}

void fitLabel(QLabel *label, const QFont &font, int width)
{
    // The text gets only what the label's own borders leave: a margin of 2 and a frame of 1 take 6
    // pixels off the width, besides the contents margins.
    const int margins = label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin()
        + (label->frameWidth() * 2);
    label->setFont(fittedFont(font, label->text(), width - margins));
    // Read after setFont(), so the size hint belongs to the fitted font. The height can grow here
    // but does not shrink.
    label->resize(width, qMax(label->height(), label->sizeHint().height()));
}

void centerOnScreen(QWidget *window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    const QSize size = outerSize(window, nullptr);
    // QRect::center() rounds down on an even size, which the added point makes up for: on an area
    // 1920 wide starting at 0 the centre is 959, so an outer width of 400 lands at 960 - 200 =
    // 760, with 760 left on both sides.
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1));
}

void placeClearOf(QWidget *dialog, const QWidget *anchor, const QRect &keepVisible)
{
    const QRect area = availableArea(anchor);
    if (area.isEmpty())
        return;
    const QSize size = outerSize(dialog, anchor);
    const QRect occupied = anchor->frameGeometry();
    constexpr int gap = 8;

    const QRect centred(area.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1), size);
    // bottom() is the last row inside the area, hence the + 1: with rows 0 to 1039 and a height of
    // 300 the lowest y is 740.
    auto clampY = [&](int y) { return qBound(area.top(), y, area.bottom() - size.height() + 1); };
    auto clampX = [&](int x) { return qBound(area.left(), x, area.right() - size.width() + 1); };
    const int besideY = clampY(occupied.center().y() - size.height() / 2);
    const int aboveBelowX = clampX(occupied.center().x() - size.width() / 2);
    // In order of preference: centred, right, left, below, above. Each side position is clamped
    // along one axis only, as the other is fixed by the gap to the anchor. An anchor at x 100 and
    // 800 wide has right() 899, so the dialog goes to 908.
    const QRect candidates[] = {
        centred,
        QRect(QPoint(occupied.right() + 1 + gap, besideY), size),
        QRect(QPoint(occupied.left() - gap - size.width(), besideY), size),
        QRect(QPoint(aboveBelowX, occupied.bottom() + 1 + gap), size),
        QRect(QPoint(aboveBelowX, occupied.top() - gap - size.height()), size),
    };
    for (const QRect &r : candidates) {
        // Both tests are needed: a side position may run off the screen, and the centred one may
        // cover the anchor.
        if (area.contains(r) && !r.intersects(occupied)) {
            dialog->move(r.topLeft());
            return;
        }
    }
    // No clear room: cover the anchor's lower part, never what must stay readable.
    int y = keepVisible.bottom() + 1 + gap;
    // Below keepVisible is tried first, then above. With a screen bottom of 1039 and a height of
    // 300, a y of 808 would end at 1108, past 1040, so a keepVisible top of 700 gives 700 - 8 -
    // 300 = 392.
    if (y + size.height() > area.bottom() + 1)
        y = keepVisible.top() - gap - size.height();
    dialog->move(QPoint(clampX(centred.x()), clampY(y)));
}

} // namespace WidgetUtil
