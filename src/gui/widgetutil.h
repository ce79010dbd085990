#pragma once
// Small helpers shared by the windows: fonts close to the layout's, fitting
// a text into its label, and placement on the screen.

#include <QFont>
#include <QRect>

class QLabel;
class QString;
class QWidget;

namespace WidgetUtil {
// The face of every widget that names none (menus, buttons, tables, the
// line view), at the system's default size: named, so that the program
// looks the same everywhere instead of taking whatever the platform's
// default dialog face resolves to (on some systems a serif one).
QFont applicationFont();
QFont uiFont(int pixelSize);      // the dialogs' proportional Gothic face
QFont monoGothicFont(int pixelSize);
QFont minchoFont(int pixelSize);  // the phase title face
// The log's face: fixed pitch with full-width characters twice as wide as
// half-width ones, so the blank-padded phase lines line up.
QFont logFont(int pixelSize);

// `font`, made smaller step by step until `text` is at most `width` pixels
// wide. The layout's sizes were made for narrower Windows faces.
QFont fittedFont(const QFont &font, const QString &text, int width);
// Gives a single-line label `font` fitted to `width` and that width.
void fitLabel(QLabel *label, const QFont &font, int width);

void centerOnScreen(QWidget *window);
// Puts `dialog` where it covers nothing of `anchor`: centred on the screen
// when that is clear of it, otherwise beside, below or above it. When the
// screen has no such room, it at least stays off `keepVisible` (global
// coordinates), the part of `anchor` that must stay readable.
void placeClearOf(QWidget *dialog, const QWidget *anchor, const QRect &keepVisible);
} // namespace WidgetUtil
