#include "widgetutil.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WidgetUtil {

namespace {
QFont withFamilies(const QStringList &families, QFont::StyleHint hint, int pixelSize)
{
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(hint);
    f.setPixelSize(pixelSize);
    return f;
}
} // namespace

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
    return withFamilies({QStringLiteral("MS Mincho"), QStringLiteral("Noto Serif CJK JP"),
                         QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Noto Sans CJK JP")},
                        QFont::Serif, pixelSize);
}

void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace WidgetUtil
