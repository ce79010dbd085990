#include "lineprogressdelegate.h"

#include "linemodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

void LineProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // A row not started has no bar, only its (empty) cell.
    if (text.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = qBound(0, index.data(LineModel::PercentRole).toInt(), 100);
    // A verdict needs no percent: the bar stays where the module ended.
    const bool finished = index.data(LineModel::VerdictRole).toInt() >= 0;
    bar.text = finished ? text : QStringLiteral("%1  %2%").arg(text).arg(bar.progress);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

QSize LineProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for the longest phase name and its percent, whatever the row shows now.
    size.setWidth(std::max(size.width(), option.fontMetrics.horizontalAdvance(QStringLiteral("program-mode  100%")) + 16));
    return size;
}
