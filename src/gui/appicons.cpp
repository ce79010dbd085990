#include "gui/appicons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace AppIcons {

namespace {

// A chip body with pins on two sides, drawn in a 32x32 design grid.
void drawChip(QPainter &p, const QRectF &body, const QColor &fill)
{
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    for (int i = 0; i < 4; ++i) {
        const qreal y = body.top() + 3 + i * (body.height() - 6) / 3.0;
        p.drawLine(QPointF(body.left() - 3, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + 3, y));
    }
    p.setBrush(fill);
    p.drawRoundedRect(body, 2, 2);
}

void drawArrow(QPainter &p, const QPointF &tip, qreal length, const QColor &color)
{
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip.x() - 6, tip.y() - 7);
    arrow.lineTo(tip.x() - 2.5, tip.y() - 7);
    arrow.lineTo(tip.x() - 2.5, tip.y() - length);
    arrow.lineTo(tip.x() + 2.5, tip.y() - length);
    arrow.lineTo(tip.x() + 2.5, tip.y() - 7);
    arrow.lineTo(tip.x() + 6, tip.y() - 7);
    arrow.closeSubpath();
    p.setPen(QPen(color.darker(150), 1));
    p.setBrush(color);
    p.drawPath(arrow);
}

// Painted on a QImage so the build can render the installed icon files
// without a display.
QImage render(int size, bool withFrame)
{
    QImage pm(size, size, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    if (withFrame) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 240, 255));
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    }
    drawChip(p, QRectF(8, 15, 16, 14), QColor(60, 60, 70));
    p.setPen(QColor(220, 220, 220));
    p.drawEllipse(QPointF(11, 18), 1.2, 1.2);
    drawArrow(p, QPointF(16, 14), 13, QColor(30, 110, 230));
    return pm;
}

} // namespace

QIcon updateIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32})
        icon.addPixmap(QPixmap::fromImage(render(size, false)));
    return icon;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 41, 48, 64})
        icon.addPixmap(QPixmap::fromImage(render(size, true)));
    return icon;
}

QImage programImage(int size)
{
    return render(size, true);
}

} // namespace AppIcons
