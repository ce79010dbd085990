#pragma once
// The line view's progress cell: a bar for the phase's percent with the
// phase's name on it, painted in the cell (no widget per row).

#include <QStyledItemDelegate>

class LineProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
