#include "lineprogressdelegate.h"

#include "linemodel.h"

#include <QPainter>

void LineProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell's own background first (selection, focus).
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    cell.text.clear();
    QStyledItemDelegate::paint(painter, cell, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    // A row not started has no bar.
    if (text.isEmpty())
        return;
    const int percent = qBound(0, index.data(LineModel::PercentRole).toInt(), 100);
    // A verdict needs no percent: the bar stays where the module ended.
    const bool finished = index.data(LineModel::VerdictRole).toInt() >= 0;
    const QString label = finished ? text : QStringLiteral("%1  %2%").arg(text).arg(percent);

    // Drawn plainly, not by the style: 64 styled bars a repaint cost the
    // GUI thread tens of milliseconds on a software raster.
    const QRect bar = option.rect.adjusted(2, 3, -3, -3);
    const QPalette &pal = option.palette;
    painter->save();
    painter->setPen(pal.color(QPalette::Mid));
    painter->setBrush(pal.color(QPalette::Base));
    painter->drawRect(bar);
    const QRect inside = bar.adjusted(1, 1, 0, 0);
    const QRect done(inside.left(), inside.top(), inside.width() * percent / 100, inside.height());
    if (done.width() > 0)
        painter->fillRect(done, pal.color(QPalette::Highlight));
    painter->setPen(pal.color(QPalette::Text));
    painter->drawText(inside, Qt::AlignCenter, label);
    // The text over the filled part in the highlight's own text colour.
    if (done.width() > 0) {
        painter->setClipRect(done);
        painter->setPen(pal.color(QPalette::HighlightedText));
        painter->drawText(inside, Qt::AlignCenter, label);
    }
    painter->restore();
}

QSize LineProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for a long phase name and its percent, whatever the row shows now.
    size.setWidth(std::max(size.width(), option.fontMetrics.horizontalAdvance(QStringLiteral("program-mode  100%")) + 16));
    return size;
}
