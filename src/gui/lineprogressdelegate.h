#pragma once
// The line view's cells: rows coloured by their verdict (VerdictRowDelegate),
// and in the progress column a bar for the phase's percent with the phase's
// name on it, painted in the cell (no widget per row).

#include "gui/verdictlook.h"

class LineProgressDelegate : public VerdictRowDelegate {
    Q_OBJECT
public:
    using VerdictRowDelegate::VerdictRowDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
