#include "gui/lineprogressdelegate.h"

#include "gui/linemodel.h"

#include <QApplication>
#include <QPainter>

void LineProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell's own background first (selection, focus), without its text.
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    paintSelectionFrame(painter, option);
    // A row not started has no bar, a module waiting for its turn no percent.
    if (text.isEmpty())
        return;
    const QVariant percentData = index.data(LineModel::PercentRole);
    const int percent = qBound(0, percentData.toInt(), 100);
    // A verdict needs no percent: the bar stays where the module ended.
    const bool finished = index.data(LineModel::VerdictRole).toInt() >= 0;
    const QString label = finished || !percentData.isValid() ? text : QStringLiteral("%1  %2%").arg(text).arg(percent);

    // Drawn plainly, not by the style: 64 styled bars a repaint cost the
    // GUI thread tens of milliseconds on a software raster.
    const QRect bar = option.rect.adjusted(2, 3, -3, -3);
    const QPalette &pal = option.palette; // the highlight itself, not a selection's tint
    painter->save();
    painter->setPen(pal.color(QPalette::Mid));
    painter->setBrush(pal.color(QPalette::Base));
    painter->drawRect(bar);
    const QRect inside = bar.adjusted(1, 1, 0, 0);
    const QRect done(inside.left(), inside.top(), inside.width() * percent / 100, inside.height());
    if (done.width() > 0)
        painter->fillRect(done, pal.color(QPalette::Highlight));
    // The row's own colour (its verdict's) where the bar is empty ...
    painter->setPen(cell.palette.color(QPalette::Text));
    painter->drawText(inside, Qt::AlignCenter, label);
    // ... and the highlight's text colour over the filled part.
    if (done.width() > 0) {
        painter->setClipRect(done);
        painter->setPen(pal.color(QPalette::HighlightedText));
        painter->drawText(inside, Qt::AlignCenter, label);
    }
    painter->restore();
}

QSize LineProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = VerdictRowDelegate::sizeHint(option, index);
    // Room for a long phase name and its percent, whatever the row shows now.
    size.setWidth(std::max(size.width(), option.fontMetrics.horizontalAdvance(QStringLiteral("NG (プログラムモード)  100%")) + 16));
    return size;
}
