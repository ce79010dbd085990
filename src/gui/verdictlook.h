#pragma once
// How the line view and the history tab show an update's outcome: the
// verdict and the phase it failed in as Japanese words, the verdict's
// colour (OK blue, every other verdict red, as the result dialog shows
// them), and a delegate that colours a whole row by it. The reports, the
// CSV files and the command line keep their English names: programs read
// those. The words here are for the eye only.

#include "fleet/fleetresult.h"

#include <QColor>
#include <QStyledItemDelegate>

namespace VerdictLook {

// "OK", "NG", "未検出", "拒否", "エラー", "中断"; "待機中" for a module not
// started yet.
QString word(ModuleVerdict verdict);
// The same for a verdict as the history stores it ("not found" ...); a
// name this program does not know is shown as it is.
QString word(const QString &verdictName);
// Where an update stopped, by the name the reports use ("write", "search"):
// the update table's own phase names ("ライト", "書込設定", ...); an unknown
// name is shown as it is.
QString phaseWord(const QString &failedPhase);
// The history's front ends ("window", "batch", "fleet", "line").
QString frontEndWord(const QString &frontEnd);
// A reason given by the targets' parser (parseTarget, addTargets,
// readTargetsFile) in the window's words; a file's name and line number
// and the quoted token stay as they are.
QString targetReason(const QString &reason);

QColor colour(bool ok);
inline QColor colour(ModuleVerdict verdict) { return colour(verdict == ModuleVerdict::Updated); }
// A verdict stored in the history; no colour for an empty or unknown one.
QColor colour(const QString &verdictName);

} // namespace VerdictLook

// A table's cells with rows coloured by their ForegroundRole. A selected
// row keeps that colour: the selection is a pale tint of the highlight,
// framed above and below in the highlight itself, so blue and red text
// stay readable on it (the standard white on the highlight would hide
// which row failed).
class VerdictRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The tint a selected row has under `palette`.
    static QColor selectionTint(const QPalette &palette);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    // The highlight's lines above and below a selected cell.
    static void paintSelectionFrame(QPainter *painter, const QStyleOptionViewItem &option);
};
